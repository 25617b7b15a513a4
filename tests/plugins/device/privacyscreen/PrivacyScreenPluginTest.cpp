/*
 * Checks the privacy screen plugin against the platform doubles: a cover controller is presented
 * when the app resigns active and dismissed when it becomes active, a secure-entry field wraps the
 * window's layer to hide its content from capture, and screenshots and recordings become events.
 * The fixture resets every shared singleton before and after each test. start() then builds a
 * host, places its window in a scene and the application delegate as asked, and constructs and
 * loads the plugin. Main-queue work runs only when the manual clock is drained, so tests can look
 * at the state both before and after queued work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowGeometry.h"
#include "plugins/device/privacyscreen/PrivacyScreenPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// How the plugin starts: its settings, and where the application's window is.
struct Start {
    // Handed to the plugin under the "PrivacyScreen" key of the host's settings.
    BridgeObject settings = {};
    // When false the application delegate has no window, the "no window" case.
    bool windowInDelegate = true;
    // When false the window is put in no scene and no scene is connected, so the window has no
    // superlayer.
    bool windowInScene = true;
};

class PrivacyScreenTest : public ::testing::Test {
protected:
    // Queued main-queue work waits until drain(), letting tests check what happens at once and
    // what only after queued work.
    ManualClockScope clock;
    std::unique_ptr<TestHost> host;
    std::shared_ptr<WindowOnlyDelegate> delegate = std::make_shared<WindowOnlyDelegate>();
    std::shared_ptr<WindowScene> scene = std::make_shared<WindowScene>();
    std::unique_ptr<PrivacyScreenPlugin> plugin;

    PrivacyScreenTest() { resetDevice(); }
    ~PrivacyScreenTest() override {
        // The plugin goes first, before the shared state it was built on is reset.
        plugin.reset();
        resetDevice();
    }
    // Called in the constructor too, so each test starts from the same state whatever ran before
    // it.
    static void resetDevice() {
        ConnectedScenes::shared().reset();
        Application::shared().setDelegate(nullptr);
        Application::shared().resetState(ApplicationState::active);
        Screen::main().reset();
        Device::current().reset();
        Bundle::setMain(nullptr);
    }

    void start() { start(Start{}); }
    void start(Start how) {
        host = std::make_unique<TestHost>(BridgeObject{{"PrivacyScreen", how.settings}});
        // The window joins the scene before the scene is connected.
        if (how.windowInScene) {
            scene->addWindow(host->window);
            ConnectedScenes::shared().connect(scene);
        }
        if (how.windowInDelegate) delegate->setWindow(host->window);
        Application::shared().setDelegate(delegate);
        plugin = std::make_unique<PrivacyScreenPlugin>(host->host.get(), "PrivacyScreenPlugin", "PrivacyScreen");
        // Loading is a step of its own: before it, enable and disable are rejected, as a test
        // below shows.
        plugin->load();
        // Runs whatever load queued before the test looks at the state.
        clock.drain();
        for (const char* e : {"screenshotTaken", "screenRecordingStarted", "screenRecordingStopped"})
            host->events->addListener("PrivacyScreen", e);
    }

    // Only valid after start(), which loads the plugin.
    PrivacyScreen& screen() { return *plugin->privacyScreen(); }
    std::shared_ptr<ViewController> cover() { return screen().privacyViewController(); }
    // The controllers presented above the host view controller, bottom first.
    std::vector<std::shared_ptr<ViewController>> presented() {
        std::vector<std::shared_ptr<ViewController>> chain;
        // Follows presentedViewController links until one has none.
        for (auto c = host->viewController->presentedViewController(); c; c = c->presentedViewController())
            chain.push_back(c);
        return chain;
    }
    // True while the window's layer is not hidden from capture, that is, while the blocker is off
    // or not installed.
    bool windowContentVisible() { return !host->window->layer()->isHiddenFromCapture(); }
    // Drains before reading the answer because enable and disable answer from the main queue.
    BridgeCallAnswer::Kind callAndDrain(void (PrivacyScreenPlugin::*method)(const CallPtr&)) {
        auto [call, sink] = host->makeCall("m");
        (plugin.get()->*method)(call);
        clock.drain();
        return sink->single().kind;
    }
    // Drains after posting so the work the plugin queues in response has run.
    void post(const std::string& name) {
        NotificationCenter::defaultCenter().post(name);
        clock.drain();
    }
};

using Controllers = std::vector<std::shared_ptr<ViewController>>;

// The host-bound plugin is given "id", yet both report "PrivacyScreenPlugin", so the exported
// identifier does not come from that argument.
TEST(PrivacyScreenPluginTable, BothConstructorsPublishTheNamesAndMethods) {
    TestHost host;
    for (const auto& exported : {PrivacyScreenPlugin().exportedPlugin(),
                                 PrivacyScreenPlugin(host.host.get(), "id", "PrivacyScreen").exportedPlugin()}) {
        EXPECT_EQ(exported.identifier, "PrivacyScreenPlugin");
        EXPECT_EQ(exported.jsName, "PrivacyScreen");
        ASSERT_EQ(exported.pluginMethods.size(), 2u);
        EXPECT_EQ(exported.pluginMethods[0].name, "enable");
        EXPECT_EQ(exported.pluginMethods[1].name, "disable");
        for (const auto& m : exported.pluginMethods) EXPECT_EQ(m.returnType, MethodReturnKind::promise);
    }
}

// Matching ignores letter case; unknown, empty and absent names all give the same value as
// "Center". The enum is compared by its integer value.
TEST(PrivacyScreenContentMode, NamesAreComparedInAnyLetterCase) {
    struct Case {
        std::optional<std::string> name;
        int mode;
    } cases[] = {{"ScaleAspectFit", 1}, {"SCALEASPECTFILL", 2}, {"scaletofill", 0}, {"Center", 4},
                 {"bogus", 4},          {"", 4},                {std::nullopt, 4}};
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(contentModeNamed(c.name)), c.mode) << c.name.value_or("(absent)");
}

// Without an image name the cover is a gray full-screen controller with no subviews. With a name
// it gets the system background and one clipped image view filling the view and using the
// requested mode, even when no image of that name exists: "Missing" gets the view but no image.
TEST(PrivacyScreenCover, GrayWithoutImageNameAndAnImageViewWithOne) {
    auto gray = makePrivacyViewController(std::string(), std::string("center"));
    EXPECT_EQ(gray->modalPresentationStyle(), ModalPresentationStyle::overFullScreen);
    EXPECT_EQ(gray->view()->backgroundColor(), Color::gray());
    EXPECT_TRUE(gray->view()->subviews().empty());

    auto folder = std::filesystem::temp_directory_path() / ("privacy-cover-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Shield.png") << "png";
    // A bundle rooted at the folder holds Shield.png, so "Shield" resolves and "Missing" does not.
    Bundle::setMain(std::make_shared<Bundle>(folder));
    for (const char* name : {"Shield", "Missing"}) {
        auto controller = makePrivacyViewController(std::string(name), std::string("ScaleAspectFit"));
        auto view = controller->view();
        EXPECT_EQ(view->backgroundColor(), Color::systemBackground()) << name;
        ASSERT_EQ(view->subviews().size(), 1u) << name;
        auto image = std::dynamic_pointer_cast<ImageView>(view->subviews()[0]);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->contentMode(), ViewContentMode::scaleAspectFit);
        EXPECT_TRUE(image->clipsToBounds());
        EXPECT_EQ(image->frame(), (Rect{{0, 0}, view->bounds().size}));
        EXPECT_EQ(image->image().has_value(), std::string(name) == "Shield") << name;
    }
    // Main bundle reset before its folder is deleted.
    Bundle::setMain(nullptr);
    std::filesystem::remove_all(folder);
}

// From system 17 on, the last sublayer is taken, before 17 the first, and none when there are no
// sublayers: with a, b and c, 16 gives a, 17 and 18 give c.
TEST(PrivacyScreenSecureSublayer, LastFromSystem17FirstBeforeNoneWithoutSublayers) {
    auto field = std::make_shared<Layer>();
    EXPECT_EQ(secureContentSublayer(*field, 17), nullptr);
    auto a = std::make_shared<Layer>(), b = std::make_shared<Layer>(), c = std::make_shared<Layer>();
    for (const auto& l : {a, b, c}) field->addSublayer(l);
    EXPECT_EQ(secureContentSublayer(*field, 16), a);
    EXPECT_EQ(secureContentSublayer(*field, 17), c);
    EXPECT_EQ(secureContentSublayer(*field, 18), c);
}

// No load step, so no privacy screen exists and both methods reject.
TEST_F(PrivacyScreenTest, EnableAndDisableBeforeTheLoadStepAreRejected) {
    host = std::make_unique<TestHost>();
    plugin = std::make_unique<PrivacyScreenPlugin>(host->host.get(), "PrivacyScreenPlugin", "PrivacyScreen");
    for (auto method : {&PrivacyScreenPlugin::enable, &PrivacyScreenPlugin::disable}) {
        auto [call, sink] = host->makeCall("m");
        (plugin.get()->*method)(call);
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, "Privacy screen not initialised");
    }
}

// As the name says, changing state and then posting gives two resign signals, yet only one cover
// is presented.
TEST_F(PrivacyScreenTest, ResigningTwiceShowsOneCoverThatBecomingActiveRemoves) {
    start();
    EXPECT_TRUE(screen().isEnabled());
    Application::shared().transition(ApplicationState::inactive);
    post(UIApplicationWillResignActiveNotification);
    EXPECT_EQ(presented(), Controllers{cover()});

    // No explicit post here: the state change with a drain is enough to dismiss the cover.
    Application::shared().transition(ApplicationState::active);
    clock.drain();
    EXPECT_TRUE(presented().empty());

    // Becoming active with no cover shown leaves what is presented alone.
    auto other = std::make_shared<ViewController>();
    host->viewController->present(other, false);
    post(UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(presented(), Controllers{other});
}

// The cover goes over the sheet, not the host controller, and dismissing it leaves the sheet in
// place.
TEST_F(PrivacyScreenTest, TheCoverGoesOverTheTopMostPresentedController) {
    start();
    auto sheet = std::make_shared<ViewController>();
    host->viewController->present(sheet, false);
    post(UIApplicationWillResignActiveNotification);
    EXPECT_EQ(presented(), (Controllers{sheet, cover()}));
    post(UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(presented(), Controllers{sheet});
}

// Three situations where no presenter is found through the scene: the scene is in the background,
// its key window has no root controller, or the window is in no scene. The host controller
// presents instead, and a second resign does not present twice.
TEST_F(PrivacyScreenTest, WithoutAForegroundSceneOrKeyWindowTheHostControllerPresents) {
    for (const char* situation : {"background scene", "no key window", "no scene"}) {
        // Each situation starts over with a fresh scene, since the previous one was already
        // connected.
        plugin.reset();
        resetDevice();
        scene = std::make_shared<WindowScene>();
        start({.windowInScene = std::string(situation) != "no scene"});
        if (std::string(situation) == "background scene") scene->setActivationState(SceneActivationState::background);
        if (std::string(situation) == "no key window") {
            // Another window of the scene takes the key, and it has no root view controller.
            auto other = std::make_shared<Window>();
            scene->addWindow(other);
            other->makeKeyAndVisible();
        }
        post(UIApplicationWillResignActiveNotification);
        EXPECT_EQ(presented(), Controllers{cover()}) << situation;
        post(UIApplicationWillResignActiveNotification);
        EXPECT_EQ(presented(), Controllers{cover()}) << situation << ": not presented twice";
    }
}

// holdTransitions keeps the dismissal in progress; a resign during it must not present again, and
// once it finishes nothing is left.
TEST_F(PrivacyScreenTest, AResignWhileTheCoverIsBeingDismissedLeavesItDismissed) {
    start();
    post(UIApplicationWillResignActiveNotification);
    host->viewController->holdTransitions(true);
    post(UIApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(cover()->isBeingDismissed());
    post(UIApplicationWillResignActiveNotification);
    host->viewController->finishHeldTransitions();
    EXPECT_TRUE(presented().empty());
}

// With enable false nothing is secured and no cover shows; enable both secures the field, hiding
// the window from capture, and turns the cover on.
TEST_F(PrivacyScreenTest, EnableFalseInTheSettingsShowsNoCoverUntilEnabled) {
    start({.settings = {{"enable", false}}});
    EXPECT_FALSE(screen().isEnabled());
    EXPECT_FALSE(screen().screenPrevent()->isSecureTextEntry());
    EXPECT_TRUE(windowContentVisible());
    post(UIApplicationWillResignActiveNotification);
    EXPECT_TRUE(presented().empty());

    EXPECT_EQ(callAndDrain(&PrivacyScreenPlugin::enable), BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(screen().screenPrevent()->isSecureTextEntry());
    EXPECT_FALSE(windowContentVisible());
    post(UIApplicationWillResignActiveNotification);
    EXPECT_EQ(presented(), Controllers{cover()});
}

// Each probe is queued right after its call, so seeing true then false shows the queued work of
// enable and disable runs in call order. The enabled flag is written at once, but both answers
// wait for the drain.
TEST_F(PrivacyScreenTest, EnableThenDisableApplySecureEntryInCallOrder) {
    start({.settings = {{"enable", false}}});
    std::vector<bool> secureSeen;
    auto probe = [&] { MainQueue::shared().async([&] { secureSeen.push_back(screen().screenPrevent()->isSecureTextEntry()); }); };
    auto [enableCall, enableSink] = host->makeCall("enable");
    auto [disableCall, disableSink] = host->makeCall("disable");
    plugin->enable(enableCall);
    probe();
    plugin->disable(disableCall);
    probe();
    EXPECT_FALSE(screen().isEnabled());  // the flag is written at once
    EXPECT_EQ(enableSink->count() + disableSink->count(), 0u);
    clock.drain();
    EXPECT_EQ(secureSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ(enableSink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(disableSink->single().kind, BridgeCallAnswer::Kind::resolved);
    post(UIApplicationWillResignActiveNotification);
    EXPECT_TRUE(presented().empty());
}

// On both systems the field joins the window with two constraints, its layer goes under the
// scene's layer, and the window's layer moves into the field's secure container. Calling
// installScreenPrevention again must add no second subview.
TEST_F(PrivacyScreenTest, TheBlockerWrapsTheWindowLayerOnEverySystem) {
    for (int version : {16, 17}) {
        plugin.reset();
        resetDevice();
        Device::current().setSystemMajorVersion(version);
        scene = std::make_shared<WindowScene>();
        start();
        auto field = screen().screenPrevent();
        EXPECT_EQ(field->superview(), host->window) << version;
        EXPECT_EQ(field->constraints().size(), 2u) << version;
        EXPECT_EQ(field->layer()->superlayer(), scene->layer()) << version;
        EXPECT_EQ(host->window->layer()->superlayer(), field->secureContainerLayer()) << version;
        EXPECT_FALSE(windowContentVisible()) << version;
        EXPECT_EQ(callAndDrain(&PrivacyScreenPlugin::disable), BridgeCallAnswer::Kind::resolved);
        EXPECT_TRUE(windowContentVisible()) << version;

        screen().installScreenPrevention();  // once only
        EXPECT_EQ(host->window->subviews().size(), 2u) << version;
    }
}

// With no window, or with preventScreenshots false, the field is never added and the window layer
// stays under the scene's; the cover works regardless.
TEST_F(PrivacyScreenTest, TheBlockerIsNotInstalledWithoutWindowOrWhenTurnedOff) {
    struct Case {
        const char* name;
        Start how;
    } cases[] = {
        {"no window", {.windowInDelegate = false}},
        {"preventScreenshots false", {.settings = {{"preventScreenshots", false}}}},
    };
    for (const auto& c : cases) {
        plugin.reset();
        resetDevice();
        scene = std::make_shared<WindowScene>();
        start(c.how);
        EXPECT_EQ(screen().screenPrevent()->superview(), nullptr) << c.name;
        EXPECT_EQ(host->window->layer()->superlayer(), scene->layer()) << c.name;
        EXPECT_TRUE(windowContentVisible()) << c.name;
        post(UIApplicationWillResignActiveNotification);
        EXPECT_EQ(presented(), Controllers{cover()}) << c.name << ": the cover still works";
        // Dismisses the cover so the next case starts with nothing presented.
        post(UIApplicationDidBecomeActiveNotification);
    }
}

// With no superlayer to take the field's layer, the field's layer goes under the window's instead.
TEST_F(PrivacyScreenTest, AWindowWithoutSuperlayerIsLeftWhereItIs) {
    start({.windowInScene = false});
    auto field = screen().screenPrevent();
    EXPECT_EQ(field->superview(), host->window);
    EXPECT_EQ(field->layer()->superlayer(), host->window->layer());
    EXPECT_EQ(host->window->layer()->superlayer(), nullptr);  // moving it would have closed a cycle
}

// Events are sent even while disabled, in the order of the actions and each with empty data.
TEST_F(PrivacyScreenTest, ScreenshotsAndRecordingsAreReportedWhileDisabled) {
    start({.settings = {{"enable", false}}});
    Screen::main().takeScreenshot();
    Screen::main().setCaptured(true);
    Screen::main().setCaptured(false);
    EXPECT_EQ(host->channel->eventNames(),
              (std::vector<std::string>{"screenshotTaken", "screenRecordingStarted", "screenRecordingStopped"}));
    for (const auto& e : host->channel->sent()) EXPECT_TRUE(e.data.empty()) << e.name;
}

// After a status bar turn the web view is moved to the origin and sized to the screen: (0, 47,
// 390, 797) becomes (0, 0, 844, 390).
TEST_F(PrivacyScreenTest, AStatusBarTurnFitsTheWebViewToTheScreen) {
    start();
    Device::current().setScreenSize({844, 390});
    host->webView->setFrame(makeRect(0, 47, 390, 797));
    post(UIApplicationDidChangeStatusBarOrientationNotification);
    EXPECT_EQ(host->webView->frame(), makeRect(0, 0, 844, 390));
}

// The plugin is destroyed while its disable answer is still queued: the answer still arrives, one
// resign observer is gone, and later screenshots or resigns present nothing and send no event.
TEST_F(PrivacyScreenTest, ObserversGoWithThePluginAndQueuedAnswersStillArrive) {
    start();
    auto observersBefore = NotificationCenter::defaultCenter().observerCount(UIApplicationWillResignActiveNotification);
    auto [call, sink] = host->makeCall("disable");
    plugin->disable(call);
    plugin.reset();
    clock.drain();
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIApplicationWillResignActiveNotification),
              observersBefore - 1);
    Screen::main().takeScreenshot();
    post(UIApplicationWillResignActiveNotification);
    EXPECT_TRUE(presented().empty());
    EXPECT_TRUE(host->channel->eventNames().empty());
}

}  // namespace
