/*
 * Tests a keyboard plugin that reacts to keyboard show and hide notifications. It resizes the web
 * view natively or through a page script, sends window and bridge events, and sets the accessory
 * bar, keyboard style, scrolling and the window's backdrop colour. The fixture drives all timers
 * and main-queue work with a manual clock and posts notifications through the default notification
 * center. It then inspects the host channel's sent messages, the web view frame and the captured
 * log lines. The device, the web view content classes, the application delegate and the log sink
 * are shared across the process, so the constructor and destructor reset them. Subclasses add pad
 * geometry and a scripted page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/foundation/ObjectRuntime.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WindowGeometry.h"
#include "plugins/shell/keyboard/KeyboardPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;

// makePlugin registers a listener on "Keyboard" for each of these names on every plugin it makes.
const char* const keyboardEvents[] = {"keyboardWillShow", "keyboardDidShow", "keyboardWillHide", "keyboardDidHide"};

// Builds the script expected in the script resize modes: a height above -1 sets the element's
// style height in pixels, and -1 sets it to null to clear it. For example,
// resizeScript("document.body", 500) sets "500px".
std::string resizeScript(const std::string& element, int height) {
    return "(function() { var el = " + element + "; var height = " + std::to_string(height) +
           "; if (el) { el.style.height = height > -1 ? height + 'px' : null; } })()";
}

class KeyboardPluginTest : public ::testing::Test {
protected:
    // Timers and queued main-queue work run only when a test calls advance or drain, so delays
    // such as the 450 ms layout can be checked to the millisecond.
    ManualClockScope clock;
    std::shared_ptr<WindowOnlyDelegate> delegate = std::make_shared<WindowOnlyDelegate>();
    // Held by shared_ptr so the log sink lambda keeps its own reference to the vector.
    std::shared_ptr<std::vector<std::string>> logs = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TestHost> host;
    std::unique_ptr<KeyboardPlugin> plugin;

    // Starts from a clean device and content classes, and installs the delegate whose window the
    // plugin sizes against; every log line goes to logs.
    KeyboardPluginTest() {
        Device::current().reset();
        WebView::resetContentClasses();
        Application::shared().setDelegate(delegate);
        setSystemLogSink([logs = logs](const std::string& line) { logs->push_back(line); });
    }

    // The plugin holds a raw pointer into host, so it is reset first; the sink captures logs, so
    // it is cleared before the fixture goes away.
    ~KeyboardPluginTest() override {
        // The pad height is process-wide: a did-hide leaves it as the next test expects.
        if (plugin) post(UIKeyboardDidHideNotification, 0);
        plugin.reset();
        host.reset();
        Application::shared().setDelegate(nullptr);
        setSystemLogSink(nullptr);
        Device::current().reset();
    }

    // A window of `size` with the web view filling it, and a loaded plugin.
    void start(BridgeObject settings = {}, BridgeObject app = {}, Size size = {390, 800}) {
        // The settings are nested under "Keyboard" as the plugin's configuration, and app carries
        // the app-wide settings.
        host = std::make_unique<TestHost>(BridgeObject{{"Keyboard", settings}}, std::move(app));
        host->window->setFrame(makeRect(0, 0, size.width, size.height));
        host->webView->setFrame(makeRect(0, 0, size.width, size.height));
        delegate->setWindow(host->window);
        plugin = makePlugin();
        // Runs whatever load queued, then clears the channel so each test sees only the messages
        // it causes.
        clock.drain();
        host->channel->clear();
    }

    // Loads the plugin before adding the listeners; a test can call this again to get a second
    // instance on the same host.
    std::unique_ptr<KeyboardPlugin> makePlugin() {
        auto made = std::make_unique<KeyboardPlugin>(host->host.get(), "KeyboardPlugin", "Keyboard");
        made->load();
        for (const char* e : keyboardEvents) host->events->addListener("Keyboard", e);
        return made;
    }

    // Posts a keyboard whose end frame sits on the screen's bottom edge. On the 768 by 1024 pad
    // screen, a height of 400 gives the frame (0, 624, 768, 400).
    static void post(const std::string& name, double height, double duration = 0.25) {
        auto screen = Device::current().screenSize();
        NotificationCenter::defaultCenter().post(
            name, {},
            {{UIKeyboardFrameEndUserInfoKey, makeRect(0, screen.height - height, screen.width, height)},
             {UIKeyboardAnimationDurationUserInfoKey, duration}});
    }

    // Invokes the member function through the pointer on a fresh call and returns the sink's
    // single answer.
    BridgeCallAnswer call(KeyboardPlugin& target, void (KeyboardPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [c, sink] = host->makeCall("m", std::move(options));
        (target.*method)(c);
        return sink->single();
    }

    Rect webFrame() const { return host->webView->frame(); }
    std::vector<std::string> scripts() const { return host->channel->eventNames("script"); }
};

TEST_F(KeyboardPluginTest, PublishesItsNameAndSevenPromiseMethods) {
    start();
    auto exported = plugin->exportedPlugin();
    EXPECT_EQ(exported.identifier, "KeyboardPlugin");
    EXPECT_EQ(exported.jsName, "Keyboard");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) {
        names.push_back(m.name);
        EXPECT_EQ(m.returnType, MethodReturnKind::promise) << m.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"show", "hide", "setAccessoryBarVisible", "setStyle", "setResizeMode",
                                               "getResizeMode", "setScroll"}));
}

// The show's layout waits 450 ms: at 449 ms the frame is still 800 high, and at 450 ms it is 800 -
// 300 = 500. The hide's layout runs after 10 ms.
TEST_F(KeyboardPluginTest, NativeResizeWaitsForTheAnimationAndRestoresOnHide) {
    start();
    EXPECT_EQ(call(*plugin, &KeyboardPlugin::getResizeMode).data, (BridgeObject{{"mode", "native"}}));
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(449ms);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));
    clock.advance(1ms);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 500));
    EXPECT_EQ(plugin->paddingBottom(), 300);

    post(UIKeyboardWillHideNotification, 300);
    clock.advance(9ms);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 500));
    clock.advance(1ms);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));
    EXPECT_EQ(plugin->paddingBottom(), 0);
}

// Only the height shrinks: 780 - 300 = 480, and the origin stays at (10, 20).
TEST_F(KeyboardPluginTest, NativeResizeKeepsTheWebViewOriginAndNeverGoesNegative) {
    start();
    host->webView->setFrame(makeRect(10, 20, 380, 780));
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(1s);
    EXPECT_EQ(webFrame(), makeRect(10, 20, 380, 480));

    // A keyboard taller than the window leaves an empty frame, not a negative one.
    post(UIKeyboardWillShowNotification, 2000);
    clock.advance(1s);
    EXPECT_EQ(webFrame(), makeRect(10, 20, 380, 0));
}

// With no delegate window, currentKeyWindow searches the connected scenes. It skips the plain
// Scene and the window that is not key, and finds the host window. With no scenes connected, it
// returns null.
TEST_F(KeyboardPluginTest, WithoutADelegateWindowTheFirstWindowScenesKeyWindowGivesTheSize) {
    start();
    delegate->setWindow(nullptr);
    auto scene = std::make_shared<WindowScene>();
    scene->addWindow(std::make_shared<Window>(makeRect(0, 0, 100, 100)));  // not key
    scene->addWindow(host->window);
    ConnectedScenes::shared().reset();
    ConnectedScenes::shared().connect(std::make_shared<Scene>());  // no window scene: passed over
    ConnectedScenes::shared().connect(scene);
    EXPECT_EQ(KeyboardPlugin::currentKeyWindow(), host->window);
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(1s);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 500));

    ConnectedScenes::shared().reset();
    EXPECT_EQ(KeyboardPlugin::currentKeyWindow(), nullptr);
}

TEST_F(KeyboardPluginTest, QuickHideCancelsThePendingLayout) {
    // The script mode shows every layout that runs; a native frame would look the same either way.
    start({{"resize", "body"}});
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(100ms);
    post(UIKeyboardWillHideNotification, 300);
    clock.advance(2s);
    // Only the hide's layout ran: the show's, due after 450 ms, was dropped.
    EXPECT_EQ(scripts(), (std::vector<std::string>{resizeScript("document.body", -1)}));
}

// A will-hide sends nothing at once. When its timer fires, it sends a window message with no text
// and then a bridge event with empty data.
TEST_F(KeyboardPluginTest, WillHideEventsComeFromATimerThatAWillShowDrops) {
    start();
    post(UIKeyboardWillHideNotification, 0);
    EXPECT_TRUE(host->channel->sent().empty());
    clock.drain();
    auto sent = host->channel->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, "window");
    EXPECT_EQ(sent[0].name, "keyboardWillHide");
    EXPECT_EQ(sent[0].text, std::nullopt);
    EXPECT_EQ(sent[1].kind, "event");
    EXPECT_EQ(sent[1].name, "keyboardWillHide");
    EXPECT_TRUE(sent[1].data.empty());

    // A will-show posted before the will-hide timer fires drops it, so only the will-show events
    // reach both kinds of message.
    host->channel->clear();
    post(UIKeyboardWillHideNotification, 0);
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(1s);
    EXPECT_EQ(host->channel->eventNames(), (std::vector<std::string>{"keyboardWillShow"}));
    EXPECT_EQ(host->channel->eventNames("window"), (std::vector<std::string>{"keyboardWillShow"}));
}

// Both show notifications send two messages: the window text truncates 300.7 to 300, while the
// bridge event keeps 300.7.
TEST_F(KeyboardPluginTest, ShowEventsCarryTheIntegerTextAndTheExactHeight) {
    start();
    for (const auto* name : {&UIKeyboardWillShowNotification, &UIKeyboardDidShowNotification}) {
        host->channel->clear();
        post(*name, 300.7);
        auto sent = host->channel->sent();
        ASSERT_EQ(sent.size(), 2u) << *name;
        EXPECT_EQ(sent[0].kind, "window");
        EXPECT_EQ(sent[0].text, std::optional<std::string>("{ 'keyboardHeight': 300 }"));
        EXPECT_EQ(sent[1].kind, "event");
        EXPECT_EQ(sent[1].name, sent[0].name);
        EXPECT_EQ(sent[1].data, (BridgeObject{{"keyboardHeight", 300.7}}));
    }
    // Once the layout runs, the padding is the truncated 300 and the frame is 800 - 300 = 500.
    clock.advance(1s);
    EXPECT_EQ(plugin->paddingBottom(), 300);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 500));

    host->channel->clear();
    post(UIKeyboardDidHideNotification, 0);
    auto sent = host->channel->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, "window");
    EXPECT_EQ(sent[0].text, std::nullopt);
    EXPECT_EQ(sent[1].name, "keyboardDidHide");
}

// A second will-show at 300 ms with 300.4 counts as the same height, so the first schedule stands.
// Its single script runs at 300 + 150 = 450 ms, and no second one follows in the next 2 s.
TEST_F(KeyboardPluginTest, TheSameHeightTwiceLaysOutOnceAtTheFirstTime) {
    start({{"resize", "body"}});
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(300ms);
    post(UIKeyboardWillShowNotification, 300.4);
    clock.advance(150ms);
    EXPECT_EQ(scripts(), (std::vector<std::string>{resizeScript("document.body", 500)}));
    clock.advance(2s);
    EXPECT_EQ(scripts().size(), 1u);
}

// In the script modes, the page element is resized and the native frame stays 800 high; "zephra"
// targets the zph-app element instead of the body.
TEST_F(KeyboardPluginTest, ScriptModesSetAndClearTheElementHeight) {
    struct Case {
        const char* setting;
        const char* element;
        const char* logLine;
    } cases[] = {
        {"body", "document.body", "KeyboardPlugin: resize mode - body"},
        {"zephra", "document.querySelector('zph-app')", "KeyboardPlugin: resize mode - zephra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Resets the previous case's plugin before start replaces the host, and clears logs so
        // only this load's log line is compared.
        plugin.reset();
        logs->clear();
        start({{"resize", c.setting}});
        EXPECT_EQ(*logs, (std::vector<std::string>{c.logLine}));
        post(UIKeyboardWillShowNotification, 300);
        clock.advance(1s);
        post(UIKeyboardWillHideNotification, 300);
        clock.advance(1s);
        EXPECT_EQ(scripts(), (std::vector<std::string>{resizeScript(c.element, 500), resizeScript(c.element, -1)}));
        EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));
    }
}

// Setting values match case-sensitively: "BODY" is not "body" and falls back to native, as an
// absent setting does.
TEST_F(KeyboardPluginTest, ResizeSettingGivesTheModeAndItsLogLine) {
    struct Case {
        std::optional<std::string> setting;
        const char* mode;
        const char* logLine;
    } cases[] = {
        {std::nullopt, "native", "KeyboardPlugin: resize mode - native"},
        {"none", "none", "KeyboardPlugin: no resize"},
        {"body", "body", "KeyboardPlugin: resize mode - body"},
        {"zephra", "zephra", "KeyboardPlugin: resize mode - zephra"},
        {"BODY", "native", "KeyboardPlugin: resize mode - native"},
        {"native", "native", "KeyboardPlugin: resize mode - native"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(absent)"));
        plugin.reset();
        logs->clear();
        BridgeObject settings;
        if (c.setting) settings["resize"] = *c.setting;
        start(settings);
        EXPECT_EQ(*logs, (std::vector<std::string>{c.logLine}));
        EXPECT_EQ(call(*plugin, &KeyboardPlugin::getResizeMode).data, (BridgeObject{{"mode", c.mode}}));
    }
}

// setResizeMode resolves in every case. Only an exact known string sets the mode; "NATIVE", a
// missing mode and a number all give "none". Changing the mode runs no layout.
TEST_F(KeyboardPluginTest, SetResizeModeIsExactAndRunsNoLayout) {
    start();
    struct Case {
        BridgeObject options;
        const char* mode;
    } cases[] = {
        {{{"mode", "zephra"}}, "zephra"}, {{{"mode", "body"}}, "body"}, {{{"mode", "native"}}, "native"},
        {{{"mode", "NATIVE"}}, "none"},   {{}, "none"},                 {{{"mode", 2}}, "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(*plugin, &KeyboardPlugin::setResizeMode, c.options).kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_EQ(call(*plugin, &KeyboardPlugin::getResizeMode).data, (BridgeObject{{"mode", c.mode}})) << c.mode;
    }
    clock.drain();
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));

    // "none" leaves the layout alone.
    post(UIKeyboardWillShowNotification, 300);
    clock.advance(1s);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));
    EXPECT_TRUE(scripts().empty());
}

// Pad fixture: the pad idiom with a 768 by 1024 screen. The web view frame is set after start so
// each test chooses how much of the screen it covers.
class KeyboardPadTest : public KeyboardPluginTest {
protected:
    void startPad(Rect webViewFrame, BridgeObject settings = {}) {
        Device::current().setIdiom(DeviceIdiom::pad);
        Device::current().setScreenSize({768, 1024});
        start(std::move(settings), {}, {768, 1024});
        host->webView->setFrame(webViewFrame);
    }
    // Reads the bridge event's height, which is the last message sent for each notification.
    double lastHeight() const {
        auto sent = host->channel->sent();
        return *sent.back().data.at("keyboardHeight").getDouble();
    }
    // Walks back from the newest message to the most recent window message and returns its text.
    std::optional<std::string> lastWindowText() const {
        for (auto sent = host->channel->sent(); !sent.empty(); sent.pop_back())
            if (sent.back().kind == "window") return sent.back().text;
        return std::nullopt;
    }
};

// On a pad, a 50-point keyboard counts as 0 at will-show and at did-show, and each case adds its
// own log line.
TEST_F(KeyboardPadTest, TheShortcutBarOfAHardwareKeyboardCountsAsNoKeyboard) {
    startPad(makeRect(0, 0, 768, 1024));
    post(UIKeyboardWillShowNotification, 50);
    EXPECT_EQ(lastHeight(), 0.0);
    EXPECT_EQ(lastWindowText(), "{ 'keyboardHeight': 0 }");
    clock.advance(1s);
    EXPECT_EQ(webFrame(), makeRect(0, 0, 768, 1024));
    post(UIKeyboardDidShowNotification, 50);
    EXPECT_EQ(lastHeight(), 0.0);
    EXPECT_EQ(*logs, (std::vector<std::string>{"KeyboardPlugin: resize mode - native",
                                               "KeyboardPlugin: Ignoring QuickType Bar (50.0) -> treat as 0.",
                                               "KeyboardPlugin: (didShow) Ignoring QuickType Bar (50.0) -> report 0."}));
}

// The web view ends at 974. A 400 keyboard has its top at 624, so it covers 974 - 624 = 350. A
// later 500 keyboard still reports 350 until a hide.
TEST_F(KeyboardPadTest, TheCoveredHeightIsKeptUntilTheKeyboardHides) {
    // The web view ends 50 points above the screen's bottom edge (and keeps its frame).
    startPad(makeRect(0, 0, 768, 974), {{"resize", "none"}});
    post(UIKeyboardWillShowNotification, 400);
    EXPECT_EQ(lastHeight(), 350.0);
    post(UIKeyboardWillShowNotification, 500);
    EXPECT_EQ(lastHeight(), 350.0);
    post(UIKeyboardDidShowNotification, 500);
    EXPECT_EQ(lastHeight(), 350.0);
    clock.advance(1s);
    EXPECT_EQ(plugin->paddingBottom(), 350);

    // After did-hide, a did-show of 500 computes 974 - 524 = 450 but does not keep it, so a
    // will-show of 300 gives 974 - 724 = 250.
    post(UIKeyboardDidHideNotification, 0);
    post(UIKeyboardDidShowNotification, 500);
    EXPECT_EQ(lastHeight(), 450.0);  // the did-show computes but does not keep
    post(UIKeyboardWillShowNotification, 300);
    EXPECT_EQ(lastHeight(), 250.0);
}

// The web view ends at 500 and the keyboard's top is at 724, so the two do not overlap and the
// height is 0.
TEST_F(KeyboardPadTest, AKeyboardBelowTheWebViewCoversNothing) {
    startPad(makeRect(0, 0, 768, 500));
    post(UIKeyboardWillShowNotification, 300);
    EXPECT_EQ(lastHeight(), 0.0);
}

// On a phone the short-keyboard rule does not apply: 50 is reported as is and nothing extra is
// logged.
TEST_F(KeyboardPluginTest, APhoneReportsShortKeyboardsAsTheyAre) {
    start();
    post(UIKeyboardWillShowNotification, 50);
    EXPECT_EQ(host->channel->sent().back().data, (BridgeObject{{"keyboardHeight", 50.0}}));
    EXPECT_EQ(*logs, (std::vector<std::string>{"KeyboardPlugin: resize mode - native"}));
}

TEST_F(KeyboardPluginTest, AccessoryBarRoundTripWithTwoInstancesAndAReload) {
    start();
    auto& runtime = ObjectRuntime::shared();
    // Asks the runtime for the form input view's accessory view; a null or failed answer counts as
    // no bar.
    auto formInputBar = [&] {
        auto answer = runtime.send("WebFormInputView", "inputAccessoryView", std::any(static_cast<const WebView*>(host->webView.get())));
        return answer ? std::any_cast<std::shared_ptr<View>>(*answer) : nullptr;
    };
    // Loading hides the form accessory bar, both on the web view and through the runtime lookup.
    EXPECT_TRUE(plugin->hideFormAccessoryBar());
    EXPECT_EQ(host->webView->inputAccessoryView(), nullptr);
    EXPECT_EQ(formInputBar(), nullptr);

    // A second instance loading does not bring the bar back.
    auto second = makePlugin();
    EXPECT_EQ(host->webView->inputAccessoryView(), nullptr);
    logs->clear();
    // The bar comes back only for isVisible true; empty options hide it again, and each change
    // logs 1 or 0.
    call(*second, &KeyboardPlugin::setAccessoryBarVisible, {{"isVisible", true}});
    EXPECT_EQ(host->webView->inputAccessoryView(), host->webView->formAccessoryBar());
    EXPECT_EQ(formInputBar(), host->webView->formAccessoryBar());
    call(*second, &KeyboardPlugin::setAccessoryBarVisible, {});
    EXPECT_EQ(host->webView->inputAccessoryView(), nullptr);
    EXPECT_EQ(*logs, (std::vector<std::string>{"Accessory bar visible change 1", "Accessory bar visible change 0"}));

    // A reload: the first instances go, a new one hides again and can still show the bar.
    second.reset();
    plugin.reset();
    plugin = makePlugin();
    EXPECT_EQ(host->webView->inputAccessoryView(), nullptr);
    call(*plugin, &KeyboardPlugin::setAccessoryBarVisible, {{"isVisible", true}});
    EXPECT_EQ(host->webView->inputAccessoryView(), host->webView->formAccessoryBar());
    EXPECT_FALSE(plugin->hideFormAccessoryBar());
}

// The style setting is upper-cased: "dark" gives appearance 1 and "Light" gives 2. setStyle
// matches exactly: "dark" changes no appearance but is stored, and "DARK" gives 1. A setStyle
// without a style, on top of a "dark" setting, ends at 2 with "LIGHT".
TEST_F(KeyboardPluginTest, SetStyleIsExactWhileTheSettingIsUpperCased) {
    struct Case {
        const char* name;
        BridgeObject settings;
        std::optional<BridgeObject> setStyle;
        long appearance;
        const char* keyboardStyle;
    } cases[] = {
        {"no setting", {}, std::nullopt, 0, ""},
        {"setting dark", {{"style", "dark"}}, std::nullopt, 1, "DARK"},
        {"setting light", {{"style", "Light"}}, std::nullopt, 2, "LIGHT"},
        {"setStyle dark", {}, BridgeObject{{"style", "dark"}}, 0, "dark"},
        {"setStyle DARK", {}, BridgeObject{{"style", "DARK"}}, 1, "DARK"},
        {"setStyle without a style", {{"style", "dark"}}, BridgeObject{}, 2, "LIGHT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin.reset();
        // Each case starts from the content classes as they were, so the method added to the
        // traits class is added again.
        WebView::resetContentClasses();
        start(c.settings);
        if (c.setStyle) {
            EXPECT_EQ(call(*plugin, &KeyboardPlugin::setStyle, *c.setStyle).kind, BridgeCallAnswer::Kind::resolved);
        }
        EXPECT_EQ(host->webView->keyboardAppearance(), c.appearance);
        EXPECT_EQ(plugin->keyboardStyle(), c.keyboardStyle);
        // The traits class had no appearance method: it was added.
        EXPECT_EQ(ObjectRuntime::shared().typeEncoding("WebTextInputTraits", "keyboardAppearance"), "l@:");
        // The runtime lookup on the form input view returns the same appearance as the web view.
        auto formInput = ObjectRuntime::shared().send("WebFormInputView", "keyboardAppearance");
        ASSERT_TRUE(formInput);
        EXPECT_EQ(std::any_cast<long>(*formInput), c.appearance);
    }
}

// Two instances call setStyle and setAccessoryBarVisible at the same time on separate threads. The
// last iteration is i = 199, which is odd, so both end with isVisible false.
TEST_F(KeyboardPluginTest, CallThreadsOfTwoInstancesChangeTheMethodTableSafely) {
    start();
    auto second = makePlugin();
    auto work = [this](KeyboardPlugin* target, const char* style) {
        for (int i = 0; i < 200; ++i) {
            call(*target, &KeyboardPlugin::setStyle, {{"style", style}});
            call(*target, &KeyboardPlugin::setAccessoryBarVisible, {{"isVisible", i % 2 == 0}});
            (void)host->webView->keyboardAppearance();
            (void)host->webView->inputAccessoryView();
        }
    };
    std::thread first(work, plugin.get(), "DARK");
    std::thread other(work, second.get(), "LIGHT");
    first.join();
    other.join();
    // Both instances end with the bar hidden; either style may have come last.
    EXPECT_EQ(host->webView->inputAccessoryView(), nullptr);
    auto appearance = host->webView->keyboardAppearance();
    EXPECT_TRUE(appearance == 1 || appearance == 2) << appearance;
    call(*plugin, &KeyboardPlugin::setAccessoryBarVisible, {{"isVisible", true}});
    EXPECT_EQ(host->webView->inputAccessoryView(), host->webView->formAccessoryBar());
}

// An app setting of scrollEnabled false turns the plugin's flag on at load. Scrolling is off and a
// delegate pins the content offset to (0, 0).
TEST_F(KeyboardPluginTest, ScrollingOffFromTheAppSettingsPinsTheContent) {
    start({}, {{"scrollEnabled", false}});
    auto scrollView = host->webView->scrollView();
    EXPECT_TRUE(plugin->disableScroll());
    EXPECT_FALSE(scrollView->isScrollEnabled());
    ASSERT_NE(scrollView->delegate(), nullptr);
    scrollView->setContentOffset({10, 40});
    EXPECT_EQ(scrollView->contentOffset(), (Point{0, 0}));

    // Turning scrolling back on removes the delegate after the drain, and then the offset moves
    // freely.
    call(*plugin, &KeyboardPlugin::setScroll, {{"isDisabled", false}});
    EXPECT_FALSE(plugin->disableScroll());  // stored at once, the view follows on the main queue
    EXPECT_FALSE(scrollView->isScrollEnabled());
    clock.drain();
    EXPECT_TRUE(scrollView->isScrollEnabled());
    EXPECT_EQ(scrollView->delegate(), nullptr);
    scrollView->setContentOffset({10, 40});
    EXPECT_EQ(scrollView->contentOffset(), (Point{10, 40}));
}

// With no app setting, scrolling stays on until setScroll disables it on the main queue and
// installs the delegate.
TEST_F(KeyboardPluginTest, ScrollingStaysOnByDefault) {
    start();
    EXPECT_FALSE(plugin->disableScroll());
    EXPECT_TRUE(host->webView->scrollView()->isScrollEnabled());
    call(*plugin, &KeyboardPlugin::setScroll, {{"isDisabled", true}});
    clock.drain();
    EXPECT_FALSE(host->webView->scrollView()->isScrollEnabled());
    EXPECT_NE(host->webView->scrollView()->delegate(), nullptr);
}

// Keyboard frame changes leave the scroll view's inset at zero, and an inset set by hand is back
// to zero after a did-show.
TEST_F(KeyboardPluginTest, TheWebViewNoLongerAdjustsItselfToTheKeyboard) {
    start();
    NotificationCenter::defaultCenter().post(UIKeyboardWillChangeFrameNotification, {},
                                             {{UIKeyboardFrameEndUserInfoKey, makeRect(0, 500, 390, 300)}});
    EXPECT_EQ(host->webView->scrollView()->contentInset(), EdgeInsets{});
    host->webView->scrollView()->setContentInset({1, 2, 3, 4});
    post(UIKeyboardDidShowNotification, 300);
    EXPECT_EQ(host->webView->scrollView()->contentInset(), EdgeInsets{});
}

// hide resolves at once while editing continues; the drain ends editing, exactly once.
TEST_F(KeyboardPluginTest, HideResolvesAtOnceAndEndsEditingOnTheMainQueue) {
    start();
    host->webView->beginEditing();
    EXPECT_EQ(call(*plugin, &KeyboardPlugin::hide).kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(host->webView->isEditing());
    clock.drain();
    EXPECT_FALSE(host->webView->isEditing());
    EXPECT_EQ(host->webView->endEditingCount(), 1);

    // Also with no keyboard shown.
    EXPECT_EQ(call(*plugin, &KeyboardPlugin::hide).kind, BridgeCallAnswer::Kind::resolved);

    // show is not implemented and answers as such.
    auto show = call(*plugin, &KeyboardPlugin::show);
    EXPECT_EQ(show.kind, BridgeCallAnswer::Kind::unimplemented);
}

// Destroying the plugin removes its observers and its pending show layout, so only the first
// will-show was ever sent.
TEST_F(KeyboardPluginTest, ObserversEndWithThePlugin) {
    start();
    post(UIKeyboardWillShowNotification, 300);
    plugin.reset();
    post(UIKeyboardWillHideNotification, 300);
    post(UIKeyboardDidHideNotification, 300);
    clock.advance(1s);
    EXPECT_EQ(host->channel->eventNames(), (std::vector<std::string>{"keyboardWillShow"}));
    EXPECT_EQ(webFrame(), makeRect(0, 0, 390, 800));  // the pending layout went with it
}

// MARK: backdrop colour

class KeyboardBackdropTest : public KeyboardPluginTest {
protected:
    // Records every script the page is asked to evaluate.
    std::shared_ptr<std::vector<std::string>> evaluated = std::make_shared<std::vector<std::string>>();

    // The page answers `answer` (or fails with an error when none).
    void startWithPage(BridgeObject settings, BridgeObject app, std::optional<BridgeValue> answer) {
        host = std::make_unique<TestHost>(BridgeObject{{"Keyboard", settings}}, std::move(app));
        host->webView->setScriptChannel([evaluated = evaluated, answer](const std::string& script,
                                                                        WebView::ScriptCompletion completion) {
            evaluated->push_back(script);
            // A script sent without a completion is only recorded.
            if (!completion) return;
            if (answer) completion(answer, std::nullopt);
            else completion(std::nullopt, std::string("page error"));
        });
        delegate->setWindow(host->window);
        plugin = makePlugin();
        clock.drain();
    }
    std::optional<Color> backdrop() const { return host->window->backgroundColor(); }
};

// With an app background colour, "auto" uses it and never asks the page.
TEST_F(KeyboardBackdropTest, AutoUsesTheAppBackgroundColour) {
    startWithPage({{"autoBackdropColor", "auto"}}, {{"backgroundColor", "#336699"}}, BridgeValue("rgb(1, 2, 3)"));
    EXPECT_EQ(backdrop(), colorFromHex("#336699"));
    EXPECT_TRUE(evaluated->empty());
}

// Without an app colour, both "auto" and "dom" ask the page for the body's computed background,
// and the rgb text becomes components out of 255.
TEST_F(KeyboardBackdropTest, AutoWithoutAnAppColourAndDomAskThePage) {
    for (const char* mode : {"auto", "dom"}) {
        SCOPED_TRACE(mode);
        plugin.reset();
        evaluated->clear();
        startWithPage({{"autoBackdropColor", mode}}, {}, BridgeValue("rgb(10, 20, 30)"));
        ASSERT_EQ(*evaluated, (std::vector<std::string>{"window.getComputedStyle(document.body).backgroundColor"}));
        ASSERT_TRUE(backdrop());
        EXPECT_NEAR(backdrop()->red, 10 / 255.0, 1e-6);
        EXPECT_NEAR(backdrop()->blue, 30 / 255.0, 1e-6);

        // Every will-show asks again.
        host->window->setBackgroundColor(std::nullopt);
        post(UIKeyboardWillShowNotification, 300);
        clock.drain();
        EXPECT_EQ(evaluated->size(), 2u);
        EXPECT_TRUE(backdrop());
    }
}

// A page error or a non-text answer leaves the backdrop unset. "off" and an upper-cased "DOM" send
// no script at all.
TEST_F(KeyboardBackdropTest, PageAnswersThatAreNoTextAndOtherModesChangeNothing) {
    struct Case {
        const char* name;
        const char* mode;
        std::optional<BridgeValue> answer;
        std::size_t scripts;
    } cases[] = {
        {"page error", "dom", std::nullopt, 1},
        {"number", "dom", BridgeValue(3), 1},
        {"off", "off", BridgeValue("rgb(1, 2, 3)"), 0},
        {"upper case", "DOM", BridgeValue("rgb(1, 2, 3)"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin.reset();
        evaluated->clear();
        startWithPage({{"autoBackdropColor", c.mode}}, {}, c.answer);
        EXPECT_EQ(evaluated->size(), c.scripts);
        EXPECT_EQ(backdrop(), std::nullopt);
    }
}

}  // namespace
