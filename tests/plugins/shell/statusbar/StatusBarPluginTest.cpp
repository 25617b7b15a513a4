/*
 * Tests the status bar plugin: parsing styles and animations, where the web view's top goes,
 * laying out the host views from the window scene, each method's answer and effect, the events it
 * sends, reapplying the configuration when the host view appears, notifications and teardown.
 * StatusBarTest runs start() from its constructor, so every fixture test begins with a 390 by 844
 * window in a fresh scene and default settings. A test needing other settings calls start again,
 * which replaces host and plugin. Layout after a show, hide or resize waits 100 ms, which settle()
 * steps over; call() and info() drain the main queue before reading the answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/bridge/HostNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/WindowGeometry.h"
#include "plugins/shell/statusbar/StatusBarPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Every test starts from an application without scenes; the host's window joins a fresh one.
struct FreshScenes {
    // Resets the shared scenes on both ends so no test sees the windows of another.
    FreshScenes() { ConnectedScenes::shared().reset(); }
    ~FreshScenes() { ConnectedScenes::shared().reset(); }
};

class StatusBarTest : public ::testing::Test {
protected:
    // Declared first, so its reset runs before the host exists and again after it is destroyed.
    FreshScenes scenes;
    ManualClockScope clock;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<StatusBarPlugin> plugin;

    void start(BridgeObject settings = {}) {
        host = std::make_unique<TestHost>(BridgeObject{{"StatusBar", std::move(settings)}});
        ConnectedScenes::shared().reset();
        auto scene = std::make_shared<WindowScene>();
        scene->addWindow(host->window);
        ConnectedScenes::shared().connect(scene);
        plugin = std::make_unique<StatusBarPlugin>(host->host.get(), "StatusBarPlugin", "StatusBar");
        plugin->load();
        // Registers listeners on host->events for the two status bar events the tests inspect.
        for (const char* e : {"statusBarVisibilityChanged", "statusBarOverlayChanged"}) host->events->addListener("StatusBar", e);
    }

    // Drains before reading, so work the method queued on the main queue has run; single() reads
    // its one answer.
    BridgeCallAnswer call(const std::string& method, BridgeObject options = {}) {
        auto [c, sink] = host->makeCall(method, std::move(options));
        EXPECT_TRUE(plugin->invokeMethod(method, c));
        clock.drain();
        return sink->single();
    }
    // An answer without data, such as a rejection, reads as an empty object.
    BridgeObject info() { return call("getInfo").data.value_or(BridgeObject{}); }
    // Dereferences the window's scene, so only valid while the host window belongs to one.
    StatusBarManager& drawn() { return *host->window->windowScene()->statusBarManager(); }
    Rect webFrame() const { return host->webView->frame(); }
    // The delayed layout after a show, hide or resize.
    void settle() { clock.advance(100ms); }
    // Keeps only messages of kind event, leaving out window messages such as statusTap.
    std::vector<RecordedEvent> events() const {
        std::vector<RecordedEvent> out;
        for (auto& e : host->channel->sent())
            if (e.kind == "event") out.push_back(e);
        return out;
    }

    // Member initialisers run before this body, so scenes are reset and the clock set before start
    // builds the host.
    StatusBarTest() { start(); }
};

// Style words are matched without regard to case: dark and lightcontent give lightContent, light
// and darkcontent give darkContent, anything else the default. Animations match only in upper
// case; anything else, slide and None included, gives fade.
TEST(StatusBarParsing, StylesAndAnimations) {
    struct StyleCase {
        const char* text;
        StatusBarStyle style;
    } styles[] = {
        {"dark", StatusBarStyle::lightContent},       {"LightContent", StatusBarStyle::lightContent},
        {"LIGHTCONTENT", StatusBarStyle::lightContent}, {"light", StatusBarStyle::darkContent},
        {"DarkContent", StatusBarStyle::darkContent}, {"default", StatusBarStyle::defaultStyle},
        {"", StatusBarStyle::defaultStyle},           {"dark content", StatusBarStyle::defaultStyle},
    };
    for (const auto& c : styles) EXPECT_EQ(parseStatusBarStyle(c.text), c.style) << c.text;

    struct AnimationCase {
        const char* text;
        StatusBarAnimation animation;
    } animations[] = {
        {"SLIDE", StatusBarAnimation::slide}, {"NONE", StatusBarAnimation::none}, {"FADE", StatusBarAnimation::fade},
        {"slide", StatusBarAnimation::fade},  {"None", StatusBarAnimation::fade}, {"", StatusBarAnimation::fade},
    };
    for (const auto& c : animations) EXPECT_EQ(parseStatusBarAnimation(c.text), c.animation) << c.text;
}

// Without overlay the top is the bar height whatever the inset. Overlaying, an inset of 40 gives
// 20, an inset between 0 and the bar height gives the gap (47 − 20 = 27), and an inset at or above
// the bar height, zero, negative or NaN gives 0.
TEST(StatusBarLayout, WebViewTopTable) {
    struct Case {
        const char* name;
        bool overlaying;
        double barHeight, safeAreaTop, top;
    } cases[] = {
        {"not overlaying: below the bar", false, 47, 47, 47},
        {"not overlaying, inset ignored", false, 20, 0, 20},
        {"inset above the bar height", true, 20, 47, 0},
        {"inset below the bar height", true, 47, 20, 27},
        {"inset equal to the bar height", true, 47, 47, 0},
        {"no inset", true, 47, 0, 0},
        {"negative inset", true, 47, -3, 0},
        {"inset not a number", true, 47, NAN, 0},
        {"in-call bar: 40 and 40", true, 40, 40, 20},
        {"inset of 40 under a taller bar", true, 47, 40, 20},
    };
    for (const auto& c : cases) EXPECT_EQ(webViewTop(c.overlaying, c.barHeight, c.safeAreaTop), c.top) << c.name;
}

// With a 400 by 800 window, a bar of 40 and an inset of 40, the overlaying layout puts the web
// view at 20 and 800 − 20 = 780 high. Not overlaying, it starts at the bar height of 40 and is 760
// high, under a black background view 400 by 40 on the root view.
TEST_F(StatusBarTest, LayoutSizesRootAndWebViewFromTheKeyWindow) {
    host->window->setFrame(makeRect(0, 0, 400, 800));
    drawn().setStatusBarHeight(40);
    host->webView->setSafeAreaInsets({40, 0, 0, 0});
    auto bar = plugin->statusBarObject();
    bar->layoutWebView();  // overlaying, the in-call case
    EXPECT_EQ(host->viewController->view()->frame(), makeRect(0, 0, 400, 800));
    EXPECT_EQ(webFrame(), makeRect(0, 20, 400, 780));

    bar->setOverlaysWebView(false);
    EXPECT_EQ(webFrame(), makeRect(0, 40, 400, 760));
    auto background = bar->currentBackgroundView();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->frame(), makeRect(0, 0, 400, 40));
    EXPECT_EQ(background->autoresizingMask(), 34u);
    EXPECT_EQ(background->superview(), host->viewController->view());
    EXPECT_EQ(background->backgroundColor(), Color::black());
    EXPECT_FALSE(background->isHidden());

    // Back to overlaying: the view leaves the tree but is kept for later.
    bar->setOverlaysWebView(true);
    EXPECT_EQ(background->superview(), nullptr);
    EXPECT_EQ(bar->currentBackgroundView(), background);
}

// A window without a scene: layout leaves the web view alone, the status bar frame is empty and
// getInfo reports height 0.
TEST_F(StatusBarTest, MissingLinksToTheWindowSceneSkipTheLayout) {
    auto bar = plugin->statusBarObject();
    host->window->setWindowScene(nullptr);
    host->webView->setFrame(makeRect(1, 2, 3, 4));
    bar->layoutWebView();
    EXPECT_EQ(webFrame(), makeRect(1, 2, 3, 4));
    EXPECT_EQ(bar->currentStatusBarFrame(), Rect{});
    EXPECT_EQ(info()["height"], BridgeValue(0.0));
}

// Before any call: visible, DEFAULT style, black, overlaying, and a bar height of 47.
TEST_F(StatusBarTest, InfoBeforeAnyChange) {
    EXPECT_EQ(info(), (BridgeObject{{"visible", true}, {"style", "DEFAULT"}, {"color", "#000000"}, {"overlays", true},
                                    {"height", 47.0}}));
}

// setStyle writes the host style and answers before the drain; the drawn bar follows only after
// it. getInfo names the other side: lightContent reports DARK, darkContent LIGHT, an unknown word
// DEFAULT.
TEST_F(StatusBarTest, StyleIsSetOnTheCallThreadAndReportedByItsTextSide) {
    struct Case {
        BridgeObject options;
        const char* reported;
    } cases[] = {
        {{{"style", "LightContent"}}, "DARK"},
        {{{"style", "Dark"}}, "DARK"},
        {{{"style", "darkcontent"}}, "LIGHT"},
        {{{"style", "purple"}}, "DEFAULT"},
    };
    for (const auto& c : cases) {
        auto [setCall, sink] = host->makeCall("setStyle", c.options);
        plugin->setStyle(setCall);
        // Answered and written before the main queue runs.
        EXPECT_EQ(sink->single().data, BridgeObject{});
        EXPECT_EQ(host->host->hostStatusBarStyle(), parseStatusBarStyle(*c.options.at("style").getString()));
        clock.drain();
        EXPECT_EQ(drawn().statusBarStyle(), host->host->hostStatusBarStyle());
        EXPECT_EQ(info()["style"], BridgeValue(c.reported));
    }
    // Absent or mistyped: answered, nothing changes.
    for (const BridgeObject& options : {BridgeObject{}, BridgeObject{{"style", 1}}}) {
        EXPECT_EQ(call("setStyle", options).kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_EQ(info()["style"], BridgeValue("DEFAULT"));
    }
}

// Colours reach getInfo as upper-case hex with any alpha pair kept: #abc expands to #AABBCC and
// 00FF00 gains its #. Unusable values still resolve and keep the last colour.
TEST_F(StatusBarTest, BackgroundColourGoesToTheInfoAndTheBackgroundView) {
    call("setOverlaysWebView", {{"overlay", false}});
    struct Case {
        const char* text;
        const char* reported;
    } cases[] = {{"#11223380", "#11223380"}, {"#abc", "#AABBCC"}, {"00FF00", "#00FF00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(call("setBackgroundColor", {{"color", c.text}}).kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_EQ(info()["color"], BridgeValue(c.reported)) << c.text;
        EXPECT_EQ(plugin->statusBarObject()->currentBackgroundView()->backgroundColor(), colorFromHex(c.text));
    }
    for (const BridgeObject& options : {BridgeObject{{"color", "green"}}, BridgeObject{{"color", 255}}, BridgeObject{}}) {
        EXPECT_EQ(call("setBackgroundColor", options).kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_EQ(info()["color"], BridgeValue("#00FF00"));
    }
}

// Hide writes the host and the drawn bar at once but moves the web view only after settle: with
// the bar gone it fills 390 by 844 and the background view leaves the tree, hidden. Show restores
// the 47 offset and puts the background back. Each call sends one visibility event, a hidden bar
// reporting height 0.
TEST_F(StatusBarTest, HideAndShowWriteTheHostLayOutLaterAndAnnounceEachCall) {
    call("setOverlaysWebView", {{"overlay", false}});
    auto background = plugin->statusBarObject()->currentBackgroundView();
    ASSERT_EQ(webFrame(), makeRect(0, 47, 390, 797));
    host->channel->clear();

    EXPECT_EQ(call("hide", {{"animation", "SLIDE"}}).kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_FALSE(host->host->hostStatusBarShown());
    EXPECT_EQ(host->host->hostStatusBarAnimation(), StatusBarAnimation::slide);
    EXPECT_TRUE(drawn().isStatusBarHidden());
    EXPECT_EQ(webFrame(), makeRect(0, 47, 390, 797));  // not yet
    settle();
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 844));
    EXPECT_EQ(background->superview(), nullptr);
    EXPECT_TRUE(background->isHidden());

    call("show", {{"animation", "slide"}});  // lower case is not slide
    EXPECT_EQ(host->host->hostStatusBarAnimation(), StatusBarAnimation::fade);
    settle();
    EXPECT_EQ(webFrame(), makeRect(0, 47, 390, 797));
    EXPECT_EQ(background->superview(), host->viewController->view());
    EXPECT_FALSE(background->isHidden());
    EXPECT_EQ(background->frame(), makeRect(0, 0, 390, 47));

    auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "statusBarVisibilityChanged");
    EXPECT_EQ(sent[0].data.at("visible"), BridgeValue(false));
    EXPECT_EQ(sent[0].data.at("height"), BridgeValue(0.0));
    EXPECT_EQ(sent[1].data.at("visible"), BridgeValue(true));
}

// Show while shown and hide while hidden only change the animation and start no layout, yet each
// of the three calls still sends its event.
TEST_F(StatusBarTest, ShowWhileShownAndHideWhileHiddenOnlyWriteTheAnimation) {
    host->webView->setFrame(makeRect(5, 5, 5, 5));
    call("show", {{"animation", "NONE"}});
    settle();
    EXPECT_EQ(host->host->hostStatusBarAnimation(), StatusBarAnimation::none);
    EXPECT_EQ(webFrame(), makeRect(5, 5, 5, 5));  // no layout started

    call("hide");
    settle();
    host->webView->setFrame(makeRect(6, 6, 6, 6));
    call("hide", {{"animation", "SLIDE"}});
    settle();
    EXPECT_EQ(host->host->hostStatusBarAnimation(), StatusBarAnimation::slide);
    EXPECT_EQ(webFrame(), makeRect(6, 6, 6, 6));
    EXPECT_EQ(host->channel->eventNames(), (std::vector<std::string>(3, "statusBarVisibilityChanged")));
}

// Setting the overlay it already has starts no layout and makes no background view but still
// announces; a non-Boolean or absent value does neither.
TEST_F(StatusBarTest, OverlayWithTheCurrentValueAnnouncesWithoutLayout) {
    host->webView->setFrame(makeRect(1, 1, 1, 1));
    EXPECT_EQ(call("setOverlaysWebView", {{"overlay", true}}).kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(webFrame(), makeRect(1, 1, 1, 1));
    EXPECT_FALSE(plugin->statusBarObject()->currentBackgroundView());
    // Without a Boolean nothing happens, and no event is sent.
    call("setOverlaysWebView", {{"overlay", "false"}});
    call("setOverlaysWebView");
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "statusBarOverlayChanged");
    EXPECT_EQ(sent[0].data.at("overlays"), BridgeValue(true));
}

// A background view made while the bar is hidden starts hidden, and the web view fills the window.
TEST_F(StatusBarTest, BackgroundViewMadeWhileHiddenStartsHidden) {
    call("hide");
    settle();
    call("setOverlaysWebView", {{"overlay", false}});
    EXPECT_TRUE(plugin->statusBarObject()->currentBackgroundView()->isHidden());
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 844));  // a hidden bar has no height
}

// The configuration is not applied at load; each hostViewAppeared applies it again, undoing the
// style, colour and overlay that calls changed.
TEST_F(StatusBarTest, EveryAppearanceReappliesTheConfiguration) {
    start({{"overlaysWebView", false}, {"backgroundColor", "#FF0000"}, {"style", "dark"}});
    // Nothing applies at load.
    EXPECT_EQ(info()["overlays"], BridgeValue(true));
    EXPECT_EQ(info()["style"], BridgeValue("DEFAULT"));

    NotificationCenter::defaultCenter().post(hostViewAppeared);
    auto expected = BridgeObject{{"visible", true}, {"style", "DARK"}, {"color", "#FF0000"}, {"overlays", false},
                                 {"height", 47.0}};
    EXPECT_EQ(info(), expected);
    EXPECT_EQ(webFrame(), makeRect(0, 47, 390, 797));

    call("setStyle", {{"style", "light"}});
    call("setBackgroundColor", {{"color", "#0000FF"}});
    call("setOverlaysWebView", {{"overlay", true}});
    // For example after a presented view controller went away.
    NotificationCenter::defaultCenter().post(hostViewAppeared);
    EXPECT_EQ(info(), expected);
    EXPECT_EQ(plugin->statusBarObject()->currentBackgroundView()->backgroundColor(), colorFromHex("#FF0000"));
}

// Values of the wrong type fall back to overlaying, black and the default style.
TEST_F(StatusBarTest, UnusableConfigurationFallsBackToTheDefaults) {
    start({{"overlaysWebView", "no"}, {"backgroundColor", "crimson"}, {"style", 3}});
    auto config = plugin->readStatusBarConfig();
    EXPECT_TRUE(config.overlaysWebView);
    EXPECT_EQ(config.backgroundColor, Color::black());
    EXPECT_EQ(config.style, StatusBarStyle::defaultStyle);
}

// A tap becomes a window message statusTap with no text. A resize notification lays out after 100
// ms from the new 844 by 390 window and a bar of 0, so the web view fills it and the background
// view is 844 by 0.
TEST_F(StatusBarTest, TapsBecomeTheWindowEventAndResizesALaterLayout) {
    NotificationCenter::defaultCenter().post(hostStatusBarTapped);
    auto sent = host->channel->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, "window");
    EXPECT_EQ(sent[0].name, "statusTap");
    EXPECT_FALSE(sent[0].text);

    call("setOverlaysWebView", {{"overlay", false}});
    host->window->setFrame(makeRect(0, 0, 844, 390));
    drawn().setStatusBarHeight(0);
    NotificationCenter::defaultCenter().post(hostViewWillResize);
    clock.advance(99ms);
    EXPECT_EQ(webFrame(), makeRect(0, 47, 390, 797));
    clock.advance(1ms);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 844, 390));
    EXPECT_EQ(plugin->statusBarObject()->currentBackgroundView()->frame(), makeRect(0, 0, 844, 0));
}

// The first post sends no event. The second, posted after start with overlaysWebView false, is
// queued on the main queue, so its layout happens only at the drain.
TEST_F(StatusBarTest, NotificationsFromAnotherThreadAreHandledOnTheMainQueue) {
    std::thread poster([] { NotificationCenter::defaultCenter().post(hostViewAppeared); });
    poster.join();
    EXPECT_EQ(events().size(), 0u);
    start({{"overlaysWebView", false}});
    std::thread again([] { NotificationCenter::defaultCenter().post(hostViewAppeared); });
    again.join();
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 844));  // queued, not run on the poster
    clock.drain();
    EXPECT_EQ(webFrame(), makeRect(0, 47, 390, 797));
}

// show answers at once, yet its event is not sent on the call thread; destroying the plugin before
// the queue runs leaves the channel empty and removes the observers of all three notifications.
TEST_F(StatusBarTest, DestroyedPluginSendsNothingAndLeavesNoObservers) {
    auto& center = NotificationCenter::defaultCenter();
    auto [showCall, sink] = host->makeCall("show");
    plugin->show(showCall);
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_EQ(center.observerCount(hostViewAppeared), 1u);
    plugin.reset();
    clock.advance(100ms);
    EXPECT_TRUE(host->channel->sent().empty());
    for (const auto& name : {hostViewAppeared, hostStatusBarTapped, hostViewWillResize}) EXPECT_EQ(center.observerCount(name), 0u);
}

// A show after a hide queues a layout; destroying the plugin before it runs leaves the web view
// frame as it was.
TEST_F(StatusBarTest, DelayedLayoutAfterAShowFindsTheStatusBarGoneAndDoesNothing) {
    call("hide");
    settle();
    host->webView->setFrame(makeRect(1, 1, 1, 1));
    call("show");  // shown now; its layout waits
    plugin.reset();
    settle();
    EXPECT_EQ(webFrame(), makeRect(1, 1, 1, 1));
}

// With no host, load makes no status bar object; every method is exported as a promise in the
// order listed, and each call resolves except getInfo, which rejects with its message.
TEST(StatusBarWithoutHost, CallsStillAnswerAndGetInfoRejects) {
    ManualClockScope clock;
    StatusBarPlugin plugin;
    plugin.load();
    EXPECT_FALSE(plugin.statusBarObject());
    auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "StatusBarPlugin");
    EXPECT_EQ(exported.jsName, "StatusBar");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) {
        names.push_back(m.name);
        EXPECT_EQ(m.returnType, MethodReturnKind::promise) << m.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"setStyle", "setBackgroundColor", "show", "hide", "getInfo",
                                               "setOverlaysWebView"}));
    for (const char* method : {"setStyle", "setBackgroundColor", "show", "hide", "setOverlaysWebView", "getInfo"}) {
        auto sink = std::make_shared<RecordingSink>();
        auto call = std::make_shared<BridgeCall>("1", method, BridgeObject{{"style", "dark"}, {"overlay", true}}, sink);
        plugin.invokeMethod(method, call);
        clock.drain();
        auto answer = sink->single();
        if (std::string(method) == "getInfo") {
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
            EXPECT_EQ(answer.message, "Unable to get status bar info: the plugin has no host view");
        } else {
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << method;
        }
    }
}

}  // namespace
