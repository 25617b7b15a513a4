/*
 * Tests the splash screen plugin under a manual clock: show settings, launch configuration, the
 * launch splash and its timer, when show and hide answer, fitting the splash to a window, the
 * launch storyboard, the spinner and calls with no host. SplashEnvironment resets the shared
 * application, scenes and main bundle around each test and gives it its own bundle folder.
 * SplashTest::start builds a TestHost with the SplashScreen settings, connects a scene holding the
 * host window and loads the plugin, so it must run before invoke or splash(). Timing checks step
 * the clock to one millisecond before a deadline and then onto it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowGeometry.h"
#include "plugins/shell/splashscreen/SplashScreenPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;

// A clean application (no delegate, no scenes) and a bundle folder of the test's own.
struct SplashEnvironment {
    // The process id and test name keep the folders of separate tests and processes apart.
    std::filesystem::path bundleFolder =
        std::filesystem::temp_directory_path() /
        ("splash-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Resets state an earlier test may have left, then points the main bundle at this folder,
    // where storyboards and the info dictionary are looked up.
    SplashEnvironment() {
        ConnectedScenes::shared().reset();
        Application::shared().setDelegate(nullptr);
        std::filesystem::create_directories(bundleFolder);
        Bundle::setMain(std::make_shared<Bundle>(bundleFolder));
    }
    // Undoes the constructor, dropping the bundle before the folder it reads is removed.
    ~SplashEnvironment() {
        Bundle::setMain(nullptr);
        Application::shared().setDelegate(nullptr);
        ConnectedScenes::shared().reset();
        std::filesystem::remove_all(bundleFolder);
    }
    // The name gets .storyboard appended, so writeStoryboard(".storyboard", …) writes
    // .storyboard.storyboard; the file holds only an initial view controller whose view has the
    // given colour.
    void writeStoryboard(const std::string& name, const std::string& color) {
        std::ofstream(bundleFolder / (name + ".storyboard"))
            << R"({"initialViewController": {"view": {"backgroundColor": ")" << color << R"("}}})";
    }
};

class SplashTest : public ::testing::Test {
protected:
    // Declared first, so it is set up before and torn down after the host and plugin below.
    SplashEnvironment environment;
    ManualClockScope clock;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<SplashScreenPlugin> plugin;

    // No launch splash unless a test asks for one.
    void start(BridgeObject settings = {{"launchShowDuration", 0}}) {
        // start may run several times in one test: each run replaces host and plugin and leaves
        // only the new host window in the connected scenes.
        host = std::make_unique<TestHost>(BridgeObject{{"SplashScreen", std::move(settings)}});
        ConnectedScenes::shared().reset();
        auto scene = std::make_shared<WindowScene>();
        scene->addWindow(host->window);
        ConnectedScenes::shared().connect(scene);
        plugin = std::make_unique<SplashScreenPlugin>(host->host.get(), "SplashScreenPlugin", "SplashScreen");
        plugin->load();
    }

    // invokeMethod must report the method as known; the drain runs the queued work but no timer
    // that lies ahead.
    std::pair<CallPtr, std::shared_ptr<RecordingSink>> invoke(const std::string& method, BridgeObject options = {}) {
        auto made = host->makeCall(method, std::move(options));
        EXPECT_TRUE(plugin->invokeMethod(method, made.first));
        clock.drain();  // the main queue takes the work up at once
        return made;
    }

    // Dereferences without a check, so only for tests whose plugin has a host.
    SplashScreen& splash() { return *plugin->splashScreenObject(); }
    std::shared_ptr<View> parent() const { return host->viewController->view(); }
    bool onScreen() { return splash().splashView()->superview() == parent(); }
};

// Options of the wrong type fall back to 3000, 200, 200 and true rather than being converted: "10"
// is no number and 0 is no Boolean. A number is taken whole, 0 included, and 5.9 becomes 5.
TEST(SplashSettings, OptionsOfTheWrongTypeTakeTheDefaults) {
    auto sink = std::make_shared<RecordingSink>();
    auto read = [&](BridgeObject options) { return readSplashSettings(BridgeCall("1", "show", std::move(options), sink)); };
    auto defaults = read({});
    EXPECT_EQ(defaults.showDuration, 3000);
    EXPECT_EQ(defaults.fadeInDuration, 200);
    EXPECT_EQ(defaults.fadeOutDuration, 200);
    EXPECT_TRUE(defaults.autoHide);
    auto mistyped = read({{"showDuration", "10"}, {"fadeInDuration", true}, {"fadeOutDuration", BridgeArray{}}, {"autoHide", 0}});
    EXPECT_EQ(mistyped.showDuration, 3000);
    EXPECT_EQ(mistyped.fadeInDuration, 200);
    EXPECT_EQ(mistyped.fadeOutDuration, 200);
    EXPECT_TRUE(mistyped.autoHide);
    auto given = read({{"showDuration", 10}, {"fadeInDuration", 0}, {"fadeOutDuration", 5.9}, {"autoHide", false}});
    EXPECT_EQ(given.showDuration, 10);
    EXPECT_EQ(given.fadeInDuration, 0);
    EXPECT_EQ(given.fadeOutDuration, 5);
    EXPECT_FALSE(given.autoHide);
}

// SMALL and small both give the medium indicator, while medium and large both give the large one.
TEST_F(SplashTest, ConfigurationKeys) {
    struct Case {
        const char* style;
        ActivityIndicatorStyle expected;
    } cases[] = {{"SMALL", ActivityIndicatorStyle::medium}, {"small", ActivityIndicatorStyle::medium},
                 {"medium", ActivityIndicatorStyle::large}, {"large", ActivityIndicatorStyle::large}};
    for (const auto& c : cases) {
        start({{"iosSpinnerStyle", c.style}, {"launchShowDuration", 0}});
        EXPECT_EQ(plugin->readSplashConfig().spinnerStyle, c.expected) << c.style;
    }
    // Unusable values: a bad colour leaves backgroundColor unset, the string "7" leaves
    // launchShowDuration at its default of 500, and the absent style leaves spinnerStyle unset;
    // launchFadeInDuration comes out 0.
    start({{"backgroundColor", "not a colour"}, {"spinnerColor", "#FF0000"}, {"launchShowDuration", "7"},
           {"launchAutoHide", false}, {"showSpinner", true}});
    auto config = plugin->readSplashConfig();
    EXPECT_FALSE(config.backgroundColor);
    EXPECT_FALSE(config.spinnerStyle);
    EXPECT_EQ(config.spinnerColor, Color(1, 0, 0, 1));
    EXPECT_EQ(config.launchShowDuration, 500);
    EXPECT_FALSE(config.launchAutoHide);
    EXPECT_TRUE(config.showSpinner);
    EXPECT_EQ(config.launchFadeInDuration, 0);
}

// A launch duration of 0 shows nothing at load but still builds the views: the spinner animates,
// the storyboard colour is on the splash view and the host view is observed. A later show puts the
// splash up at once at its target alpha, blocks touches on the host view and adds the spinner with
// two constraints; the call resolves and visible() turns true only when the 200 ms fade-in ends.
TEST_F(SplashTest, NoLaunchSplashPreparesTheViewsAndALaterShowIsUpAtOnce) {
    environment.writeStoryboard("LaunchScreen", "#123456");
    start({{"launchShowDuration", 0}, {"showSpinner", true}});
    clock.drain();
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(parent()->observerCount(), 2u);  // frame and bounds
    EXPECT_TRUE(splash().spinnerView()->isAnimating());
    EXPECT_FALSE(splash().spinnerView()->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(splash().splashView()->backgroundColor(), colorFromHex("#123456"));

    auto [call, sink] = invoke("show", {{"autoHide", false}, {"fadeInDuration", 200}});
    clock.drain();
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(splash().splashView()->alpha(), 1.0);
    EXPECT_FALSE(parent()->isUserInteractionEnabled());
    EXPECT_EQ(splash().spinnerView()->superview(), parent());
    EXPECT_EQ(splash().spinnerView()->constraints().size(), 2u);
    EXPECT_EQ(splash().splashView()->lastTransition()->options, 0x30000u);
    clock.advance(199ms);
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_FALSE(splash().visible());
    clock.advance(1ms);
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(splash().visible());
}

// Timeline: show at 0, fade-in ends at 100, the 1000 ms show ends at 1100, where the call resolves
// and a 300 ms fade-out begins; the splash leaves at 1400 and touches are enabled again.
TEST_F(SplashTest, ShowWithAutoHideAnswersWhenTheHideStartsThenFadesOut) {
    start();
    auto [call, sink] = invoke("show", {{"showDuration", 1000}, {"fadeInDuration", 100}, {"fadeOutDuration", 300}});
    clock.advance(100ms);  // the fade-in ends; the show duration starts
    EXPECT_TRUE(splash().visible());
    clock.advance(999ms);
    EXPECT_EQ(sink->count(), 0u);
    clock.advance(1ms);
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_TRUE(onScreen());
    // Alpha reads the fade-out's target while the view is still in the tree.
    EXPECT_EQ(splash().splashView()->alpha(), 0.0);  // fading out
    clock.advance(299ms);
    EXPECT_TRUE(splash().visible());
    clock.advance(1ms);
    EXPECT_FALSE(splash().visible());
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(parent()->isUserInteractionEnabled());
    // The next show fades in from the alpha the fade-out left.
    invoke("show", {{"autoHide", false}});
    clock.drain();
    EXPECT_EQ(splash().splashView()->alpha(), 1.0);
}

TEST_F(SplashTest, LaunchSplashTimerLogsTheNoticeOnlyWhenItFindsTheSplashUp) {
    // Empty settings drop the fixture's 0, so the launch splash runs its 500 ms default and hides
    // itself.
    start({});  // 500 ms, hides by itself
    testing::internal::CaptureStderr();
    clock.drain();
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(splash().visible());  // no fade-in at launch
    // The launch timer fires at 500 and logs the notice; the 200 ms fade-out then ends at 700.
    clock.advance(500ms);
    clock.advance(200ms);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSplashAutoHiddenMessage + "\n");

    // Second run: a hide before the timer means the timer finds nothing up and logs nothing.
    start({});
    testing::internal::CaptureStderr();
    clock.drain();
    auto [call, sink] = invoke("hide", {{"fadeOutDuration", 50}});
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    clock.advance(50ms);
    EXPECT_FALSE(onScreen());
    clock.advance(1000ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Timeline: hide at 400 with a 200 ms fade-out; at 500 the launch timer finds the splash still up,
// logs and fades it out again; at 600 the first fade ends but the splash stays; at 700 the second
// ends and it leaves.
TEST_F(SplashTest, LaunchTimerDuringAFadeOutLogsAndFadesOutAgain) {
    start({});
    clock.drain();
    clock.advance(400ms);
    testing::internal::CaptureStderr();
    invoke("hide", {{"fadeOutDuration", 200}});
    clock.advance(100ms);  // the launch timer, half-way through the fade-out
    clock.advance(100ms);  // the first fade-out ends, overtaken by the second
    EXPECT_TRUE(onScreen());
    clock.advance(100ms);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSplashAutoHiddenMessage + "\n");
}

// A hide with nothing shown resolves, changes nothing and is not remembered for a later show.
TEST_F(SplashTest, HideWithNothingShownResolvesWithoutEffect) {
    start();
    auto [call, sink] = invoke("hide");
    clock.advance(1s);
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(parent()->isUserInteractionEnabled());
    // Nor is it kept for a later show.
    invoke("show", {{"fadeInDuration", 0}, {"autoHide", false}});
    clock.advance(1s);
    EXPECT_TRUE(onScreen());
}

TEST_F(SplashTest, LaunchSplashWithoutAutoHideStaysUntilHidden) {
    // Without launchAutoHide the launch splash stays until a hide.
    start({{"launchAutoHide", false}});
    clock.advance(10s);
    EXPECT_TRUE(onScreen());
    invoke("hide", {{"fadeOutDuration", 0}});
    clock.drain();
    // The second drain runs whatever the first one queued.
    clock.drain();
    EXPECT_FALSE(onScreen());
}

// A hide during a fade-in resolves on the call thread but waits for the fade-in: at 200 the show
// resolves and the 50 ms fade-out starts, ending at 250.
TEST_F(SplashTest, HideDuringTheFadeInTakesEffectWhenItEnds) {
    start();
    auto [show, shown] = invoke("show", {{"fadeInDuration", 200}, {"autoHide", false}});
    clock.advance(100ms);
    auto [hide, hidden] = invoke("hide", {{"fadeOutDuration", 50}});
    EXPECT_EQ(hidden->single().kind, BridgeCallAnswer::Kind::resolved);  // at once, on the call thread
    clock.advance(99ms);
    EXPECT_TRUE(onScreen());
    clock.advance(1ms);
    EXPECT_EQ(shown->count(), 1u);
    EXPECT_EQ(splash().splashView()->alpha(), 0.0);
    clock.advance(50ms);
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(splash().visible());
}

// A show after the pending hide overrides it, so the splash stays and the new show is answered
// once.
TEST_F(SplashTest, AShowAfterAHideDuringTheFadeInWins) {
    start();
    invoke("show", {{"fadeInDuration", 200}, {"autoHide", false}});
    clock.advance(100ms);
    invoke("hide");
    auto [again, answered] = invoke("show", {{"fadeInDuration", 200}, {"autoHide", false}});
    clock.advance(1s);
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(splash().visible());
    EXPECT_EQ(answered->count(), 1u);
}

// Timeline: a show at 0 with no fade-in arms a timer for 1000; a hide at 100 removes the splash by
// 200; a second show at 200 resolves at once. At 1000 the first timer answers the first call but
// leaves the second splash up.
TEST_F(SplashTest, AnEarlierTimerDoesNotHideALaterSplashButStillAnswersItsCall) {
    start();
    auto [first, firstSink] = invoke("show", {{"showDuration", 1000}, {"fadeInDuration", 0}});
    clock.advance(100ms);
    invoke("hide", {{"fadeOutDuration", 100}});
    clock.advance(100ms);
    ASSERT_FALSE(onScreen());
    auto [second, secondSink] = invoke("show", {{"fadeInDuration", 0}, {"autoHide", false}});
    clock.advance(1ms);
    EXPECT_EQ(secondSink->count(), 1u);
    clock.advance(798ms);
    EXPECT_EQ(firstSink->count(), 0u);
    clock.advance(1ms);  // the first show's timer
    EXPECT_EQ(firstSink->count(), 1u);
    clock.advance(1s);
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(splash().visible());
}

// A show while shown adds no second view; it resolves after its own 300 ms fade-in.
TEST_F(SplashTest, ShowWhileShownAnswersAfterItsFadeInAndStaysUp) {
    start();
    invoke("show", {{"fadeInDuration", 0}, {"autoHide", false}});
    clock.drain();
    clock.drain();
    auto [call, sink] = invoke("show", {{"fadeInDuration", 300}, {"autoHide", false}});
    clock.advance(299ms);
    EXPECT_EQ(sink->count(), 0u);
    clock.advance(1ms);
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(parent()->subviews().size(), 2u);  // the web view and one splash view
}

// The plugin is destroyed at 50 ms: the show timer still resolves its call at 150, and the frame
// and bounds observers are gone.
TEST_F(SplashTest, ASplashGoneMeanwhileStillAnswersItsCalls) {
    start();
    auto [call, sink] = invoke("show", {{"showDuration", 100}, {"fadeInDuration", 50}});
    clock.advance(50ms);
    plugin.reset();
    clock.advance(100ms);
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_EQ(parent()->observerCount(), 0u);  // the frame and bounds observers went with it
}

// Lookup order: the application delegate's window, then the key window of the first connected
// scene, then that scene's first window; with no scene the frame stays and kSplashNoWindowMessage
// is logged.
TEST_F(SplashTest, WindowLookupChain) {
    start();
    auto view = splash().splashView();

    // The delegate's window first.
    auto delegate = std::make_shared<WindowOnlyDelegate>();
    delegate->setWindow(std::make_shared<Window>(makeRect(0, 0, 100, 200)));
    Application::shared().setDelegate(delegate);
    splash().fitSplashToWindow();
    EXPECT_EQ(view->frame(), makeRect(0, 0, 100, 200));

    // Then the key window of the first scene (the host's window is key there).
    delegate->setWindow(nullptr);
    splash().fitSplashToWindow();
    EXPECT_EQ(view->frame(), makeRect(0, 0, 390, 844));

    // Then its first window.
    auto other = std::make_shared<Window>(makeRect(0, 0, 300, 300));
    // Takes the host window out of the scene and puts other in, so the scene has no key window and
    // its first window is other.
    auto scene = host->window->windowScene();
    host->window->setWindowScene(nullptr);
    other->setWindowScene(scene);
    splash().fitSplashToWindow();
    EXPECT_EQ(view->frame(), makeRect(0, 0, 300, 300));

    // None: the frame stays and the line is logged.
    ConnectedScenes::shared().reset();
    testing::internal::CaptureStderr();
    splash().fitSplashToWindow();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kSplashNoWindowMessage + "\n");
    EXPECT_EQ(view->frame(), makeRect(0, 0, 300, 300));
}

// Frame and bounds changes of the host view each refit the splash to the window.
TEST_F(SplashTest, TheSplashFollowsChangesOfTheHostViewsFrameAndBounds) {
    start();
    host->window->setFrame(makeRect(0, 0, 844, 390));
    parent()->setFrame(makeRect(0, 0, 844, 390));
    EXPECT_EQ(splash().splashView()->frame(), makeRect(0, 0, 844, 390));
    host->window->setFrame(makeRect(0, 0, 500, 500));
    parent()->setBounds(makeRect(0, 0, 500, 500));
    EXPECT_EQ(splash().splashView()->frame(), makeRect(0, 0, 500, 500));
}

// The name comes from UILaunchStoryboardName with every .storyboard removed in one left-to-right
// pass: Cus.storyboardtom.storyboard becomes Custom, while .stor.storyboardyboard becomes
// .storyboard, whose file is .storyboard.storyboard.
TEST_F(SplashTest, LaunchStoryboardByNameWithFallback) {
    environment.writeStoryboard("Custom", "#00FF00");
    environment.writeStoryboard(".storyboard", "#FF00FF");
    struct Case {
        const char* name;
        const char* color;
    } cases[] = {
        {"Custom", "#00FF00"},
        {"Custom.storyboard", "#00FF00"},
        {"Cus.storyboardtom.storyboard", "#00FF00"},  // every occurrence goes
        {".stor.storyboardyboard", "#FF00FF"},        // in one pass: what a removal joins up stays
    };
    for (const auto& c : cases) {
        Bundle::main()->setInfoDictionary(BridgeObject{{"UILaunchStoryboardName", c.name}});
        // start runs after the name is set so the new plugin loads with it.
        start();
        EXPECT_EQ(splash().splashView()->backgroundColor(), colorFromHex(c.color)) << c.name;
    }

    // No such storyboard: the plain controller serves, with the configured colour once shown.
    Bundle::main()->setInfoDictionary(BridgeObject{{"UILaunchStoryboardName", "Missing"}});
    // A missing storyboard gives a splash view with no colour until a show applies the configured
    // backgroundColor.
    start({{"launchShowDuration", 0}, {"backgroundColor", "#0000FF"}});
    EXPECT_FALSE(splash().splashView()->backgroundColor());
    invoke("show", {{"autoHide", false}});
    clock.drain();
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(splash().splashView()->backgroundColor(), colorFromHex("#0000FF"));
}

TEST_F(SplashTest, SpinnerComesAndGoesWithTheSplash) {
    // The spinner takes the configured style and colour, and fades and leaves the tree with the
    // splash.
    start({{"launchShowDuration", 0}, {"showSpinner", true}, {"iosSpinnerStyle", "large"}, {"spinnerColor", "#FFFFFF"}});
    invoke("show", {{"autoHide", false}, {"fadeInDuration", 0}});
    clock.drain();
    auto spinner = splash().spinnerView();
    EXPECT_EQ(spinner->style(), ActivityIndicatorStyle::large);
    EXPECT_EQ(spinner->color(), Color::white());
    EXPECT_EQ(spinner->alpha(), 1.0);
    invoke("hide", {{"fadeOutDuration", 10}});
    clock.advance(10ms);
    EXPECT_EQ(spinner->alpha(), 0.0);
    EXPECT_EQ(spinner->superview(), nullptr);
}

// Without a host, load makes no splash object; both exported methods return promises, and each
// call is rejected at once, with no drain and no code.
TEST(SplashWithoutHost, ShowAndHideReject) {
    ManualClockScope clock;
    SplashScreenPlugin plugin;
    plugin.load();
    EXPECT_FALSE(plugin.splashScreenObject());
    auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "SplashScreenPlugin");
    EXPECT_EQ(exported.jsName, "SplashScreen");
    ASSERT_EQ(exported.pluginMethods.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(exported.pluginMethods[i].name, i == 0 ? "show" : "hide");
        EXPECT_EQ(exported.pluginMethods[i].returnType, MethodReturnKind::promise);
    }
    for (auto [method, message] : {std::pair{"show", "Unable to show Splash Screen"}, std::pair{"hide", "Unable to hide Splash Screen"}}) {
        auto sink = std::make_shared<RecordingSink>();
        plugin.invokeMethod(method, std::make_shared<BridgeCall>("1", method, BridgeObject{}, sink));
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, message);
        EXPECT_FALSE(answer.code);
    }
}

}  // namespace
