// The keyboard plugin over the transport, with the keyboard and device driven by sim methods.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// Starts the program with the manual clock, so the keyboard's delayed layout work runs only when
// sim/advanceClock moves time on, and passes the given settings as the Keyboard plugin's
// configuration next to an empty app section.
ProgramHarness::Options keyboardProgram(json keyboardSettings) {
    ProgramHarness::Options options;
    options.extraArguments = {"--manual-clock"};
    options.configuration = json{{"app", json::object()}, {"plugins", {{"Keyboard", std::move(keyboardSettings)}}}};
    return options;
}

// Gives the position of the first matching message, or -1 when none matches; the tests compare two
// positions to check which notification was sent first, and a negative result means "not sent".
std::ptrdiff_t indexOf(const std::deque<json>& messages, const std::function<bool(const json&)>& match) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (match(messages[i])) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Matches an evaluateScript notification only when its script text is exactly the given one,
// character for character, spaces included.
bool isScript(const json& m, const std::string& script) {
    return m.value("method", "") == "evaluateScript" && m["params"]["script"] == script;
}

TEST(KeyboardE2E, WillShowSendsTheWindowEventFirstAndResizesTheBodyByScript) {
    ProgramHarness program(keyboardProgram({{"resize", "body"}}));
    // The listener is added before the keyboard is driven, so the plugin's keyboardWillShow event
    // can be looked for among the notifications.
    ASSERT_TRUE(program.call("Keyboard.addListener", {{"eventName", "keyboardWillShow"}}).contains("result"));
    ASSERT_TRUE(program.call("sim/keyboard", {{"action", "willShow"}, {"height", 300.7}, {"duration", 0.25}})
                    .contains("result"));

    const auto& seen = program.notifications();
    // The window event carries the height as text in whole points: the 300.7 sent to sim/keyboard
    // shows as 300 here, while the plugin's own event keeps 300.7.
    auto window = indexOf(seen, [](const json& m) {
        return m.value("method", "") == "windowEvent" && m["params"]["event"] == "keyboardWillShow" &&
               m["params"]["data"] == "{ 'keyboardHeight': 300 }";
    });
    auto event = indexOf(seen, [](const json& m) { return isEvent(m, "Keyboard", "keyboardWillShow"); });
    ASSERT_GE(window, 0);
    ASSERT_GE(event, 0);
    // The page's window event must come before the plugin event.
    EXPECT_LT(window, event);
    EXPECT_EQ(seen[event]["params"]["data"]["keyboardHeight"], 300.7);

    // The layout waits for the animation plus 0.2 s; the window is the 844-point screen.
    const std::string shrink = "(function() { var el = document.body; var height = 544; if (el) { el.style.height = "
                               "height > -1 ? height + 'px' : null; } })()";
    // The layout waits 0.25 s of animation plus 0.2 s, which is 450 ms: at 400 ms the script has
    // not been sent, and 100 ms more (500 in all) passes the delay; 544 is the 844-point window
    // less the whole-point height 300.
    program.call("sim/advanceClock", {{"ms", 400}});
    EXPECT_LT(indexOf(program.notifications(), [&](const json& m) { return isScript(m, shrink); }), 0);
    program.call("sim/advanceClock", {{"ms", 100}});
    program.waitForNotification([&](const json& m) { return isScript(m, shrink); });
    // The resize mode from the configuration is logged to standard error, not sent over the
    // transport.
    EXPECT_NE(program.standardError().find("KeyboardPlugin: resize mode - body"), std::string::npos);
}

TEST(KeyboardE2E, DomBackdropAsksThePageAndTheAccessoryBarLogs) {
    ProgramHarness program(keyboardProgram({{"autoBackdropColor", "dom"}}));
    const std::string backgroundQuery = "window.getComputedStyle(document.body).backgroundColor";
    // The load step already asks the page for the body's background colour before any keyboard
    // action.
    program.waitForNotification([&](const json& m) { return isScript(m, backgroundQuery); });  // from the load step

    // sim/scriptResult answers the pending query with a colour.
    EXPECT_TRUE(program.call("sim/scriptResult", {{"value", "rgb(10, 20, 30)"}}).contains("result"));
    program.call("sim/keyboard", {{"action", "willShow"}, {"height", 300}});
    // Each willShow asks the page for the colour again.
    program.waitForNotification([&](const json& m) { return isScript(m, backgroundQuery); });

    EXPECT_EQ(program.call("Keyboard.setAccessoryBarVisible", {{"isVisible", true}})["result"], json::object());
    // Without a resize setting the mode is native.
    EXPECT_EQ(program.call("Keyboard.getResizeMode")["result"], (json{{"mode", "native"}}));
    // Keyboard.show is answered with error code -32001.
    EXPECT_EQ(program.call("Keyboard.show")["error"]["code"], -32001);
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // Checked after the exit, when the program has written all of its standard error; the true
    // visibility is logged as 1.
    EXPECT_NE(program.standardError().find("Accessory bar visible change 1\n"), std::string::npos);
}

TEST(KeyboardE2E, APadReportsTheCoveredPartOfTheWebView) {
    ProgramHarness program(keyboardProgram(json::object()));
    program.call("Keyboard.addListener", {{"eventName", "keyboardDidShow"}});
    // sim/device answers with the device it now models, with the sizes as numbers with a fraction.
    auto device = program.call("sim/device", {{"idiom", "pad"}, {"width", 768}, {"height", 1024}})["result"];
    EXPECT_EQ((json{{"idiom", device["idiom"]}, {"width", device["width"]}, {"height", device["height"]}}),
              (json{{"idiom", "pad"}, {"width", 768.0}, {"height", 1024.0}}));
    // Until the host lays it out after the resize, the web view (844 points high, made at launch)
    // ends 180 points above the screen's bottom.
    program.call("sim/keyboard", {{"action", "didShow"}, {"height", 500}});
    // The 500-point keyboard reaches 500 points above the 1024-point bottom, and the web view ends
    // at 844, 180 above it, so 500 - 180 = 320 points of it are covered.
    EXPECT_EQ(program.waitForEvent("Keyboard", "keyboardDidShow")["data"]["keyboardHeight"], 320.0);
}

// The first view of that type in a view tree of sim/uiState, or null.
json findView(const json& view, const std::string& type) {
    // Searches depth first, a view before its subviews, so the first match in that order is
    // returned and null only when no view in the tree has the type.
    if (view.value("type", "") == type) return view;
    for (const auto& sub : view.value("subviews", json::array()))
        if (auto found = findView(sub, type); !found.is_null()) return found;
    return nullptr;
}

json webView(ProgramHarness& program) {
    // Looks in the first window of sim/uiState only.
    return findView(program.call("sim/uiState")["result"]["windows"][0], "WebView");
}

void advance(ProgramHarness& program, int ms) {
    // The ASSERT stops only this helper, not the calling test, when the clock call is refused.
    auto answer = program.call("sim/advanceClock", {{"ms", ms}});
    ASSERT_TRUE(answer.contains("result")) << answer;
}

bool isWindowEvent(const json& m, const std::string& name) {
    return m.value("method", "") == "windowEvent" && m["params"]["event"] == name;
}

TEST(KeyboardE2E, HideDismissesTheShownKeyboardAndTheWebViewGetsItsHeightBack) {
    ProgramHarness program(keyboardProgram(json::object()));
    for (const char* e : {"keyboardWillHide", "keyboardDidHide"}) program.call("Keyboard.addListener", {{"eventName", e}});
    program.call("sim/keyboard", {{"action", "willShow"}, {"height", 300}, {"duration", 0.25}});
    program.call("sim/keyboard", {{"action", "didShow"}, {"height", 300}, {"duration", 0.25}});
    advance(program, 450);
    // 450 ms passes the 0.25 s show animation plus 0.2 s, and the web view then ends 300 points
    // short: 844 - 300 = 544.
    EXPECT_EQ(webView(program)["frame"], (json{0, 0, 390, 544}));

    EXPECT_EQ(program.call("Keyboard.hide")["result"], json::object());
    program.waitForEvent("Keyboard", "keyboardWillHide");
    // The keyboard leaves with the animation it came with.
    advance(program, 250);
    program.waitForEvent("Keyboard", "keyboardDidHide");
    const auto& seen = program.notifications();
    auto willHide = indexOf(seen, [](const json& m) { return isWindowEvent(m, "keyboardWillHide"); });
    auto didHide = indexOf(seen, [](const json& m) { return isWindowEvent(m, "keyboardDidHide"); });
    ASSERT_GE(willHide, 0);
    // The page's keyboardWillHide window event must come before its keyboardDidHide.
    EXPECT_GT(didHide, willHide);
    EXPECT_EQ(webView(program)["frame"], (json{0, 0, 390, 844}));
}

TEST(KeyboardE2E, OnAPadTheKeyboardCoversTheWindowThatFillsTheScreen) {
    ProgramHarness program(keyboardProgram(json::object()));
    program.call("Keyboard.addListener", {{"eventName", "keyboardDidShow"}});
    program.call("sim/device", {{"idiom", "pad"}, {"width", 768}, {"height", 1024}});
    // After 100 ms the host has laid the web view out to fill the 768 by 1024 screen, so the whole
    // 400-point keyboard lies over it.
    advance(program, 100);  // the host lays the web view out after the resize
    EXPECT_EQ(webView(program)["frame"], (json{0, 0, 768, 1024}));
    program.call("sim/keyboard", {{"action", "didShow"}, {"height", 400}});
    EXPECT_EQ(program.waitForEvent("Keyboard", "keyboardDidShow")["data"]["keyboardHeight"], 400.0);
}

TEST(KeyboardE2E, UiStateShowsScrollingTheAccessoryBarAndTheAppearance) {
    ProgramHarness program(keyboardProgram({{"style", "dark"}}));
    auto atLaunch = webView(program);
    EXPECT_EQ(atLaunch["scrollEnabled"], true);
    // The Keyboard plugin's load step hides the accessory bar, and the configured dark style is
    // the keyboard appearance from launch.
    EXPECT_EQ(atLaunch["accessoryBar"], false);  // hidden by the load step
    EXPECT_EQ(atLaunch["keyboardAppearance"], "dark");

    program.call("Keyboard.setScroll", {{"isDisabled", true}});
    program.call("Keyboard.setAccessoryBarVisible", {{"isVisible", true}});
    // The style is given in capitals and read back in lower case.
    program.call("Keyboard.setStyle", {{"style", "LIGHT"}});
    auto changed = webView(program);
    EXPECT_EQ(changed["scrollEnabled"], false);
    EXPECT_EQ(changed["accessoryBar"], true);
    EXPECT_EQ(changed["keyboardAppearance"], "light");
}

TEST(KeyboardE2E, BadSimulatorRequestsAreRejected) {
    ProgramHarness program(keyboardProgram(json::object()));
    // Refused: an unknown action, a negative or non-number height, an unknown idiom, a width
    // without a height, a negative time and one near the 64-bit limit; a whole day, 86400000 ms,
    // is taken, and after the refused device call the device is still a phone.
    EXPECT_TRUE(program.call("sim/keyboard", {{"action", "explode"}}).contains("error"));
    EXPECT_TRUE(program.call("sim/keyboard", {{"action", "willShow"}, {"height", -3}}).contains("error"));
    EXPECT_TRUE(program.call("sim/keyboard", {{"action", "willShow"}, {"height", "tall"}}).contains("error"));
    EXPECT_TRUE(program.call("sim/device", {{"idiom", "watch"}}).contains("error"));
    EXPECT_TRUE(program.call("sim/device", {{"width", 100}}).contains("error"));
    EXPECT_TRUE(program.call("sim/advanceClock", {{"ms", -1}}).contains("error"));
    EXPECT_TRUE(program.call("sim/advanceClock", {{"ms", 9000000000000000000LL}}).contains("error"));
    EXPECT_TRUE(program.call("sim/advanceClock", {{"ms", 86400000}}).contains("result"));
    EXPECT_EQ(program.call("sim/device")["result"]["idiom"], "phone");
    EXPECT_TRUE(program.call("Keyboard.getResizeMode").contains("result"));
}

}  // namespace
