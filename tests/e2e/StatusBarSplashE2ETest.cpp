// The status bar and the splash screen over the transport, on the manual clock.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

const nlohmann::json& rootView(const nlohmann::json& state) { return state["windows"][0]["subviews"][0]; }

nlohmann::json uiState(ProgramHarness& program) { return program.call("sim/uiState")["result"]; }

void advance(ProgramHarness& program, int ms) {
    auto answer = program.call("sim/advanceClock", {{"ms", ms}});
    ASSERT_TRUE(answer.contains("result")) << answer;
}

ProgramHarness::Options manualClockWith(nlohmann::json plugins) {
    ProgramHarness::Options options;
    options.extraArguments = {"--manual-clock"};
    options.configuration = nlohmann::json{{"app", nlohmann::json::object()}, {"plugins", std::move(plugins)}};
    return options;
}

TEST(StatusBarE2E, ConfigurationAtAppearanceThenHideAndTap) {
    ProgramHarness program(manualClockWith({{"StatusBar", {{"overlaysWebView", false}, {"style", "dark"}}},
                                            {"SplashScreen", {{"launchShowDuration", 0}}}}));
    // The host view appears at launch: the configuration is applied then, and again on each appearance.
    auto atLaunch = program.call("StatusBar.getInfo")["result"];
    EXPECT_EQ(atLaunch["style"], "DARK");
    EXPECT_EQ(atLaunch["overlays"], false);
    program.call("StatusBar.setOverlaysWebView", {{"overlay", true}});
    EXPECT_EQ(program.call("StatusBar.getInfo")["result"]["overlays"], true);

    program.call("sim/viewAppeared");
    auto applied = program.call("StatusBar.getInfo")["result"];
    EXPECT_EQ(applied["style"], "DARK");
    EXPECT_EQ(applied["overlays"], false);
    EXPECT_EQ(rootView(uiState(program))["subviews"][0]["frame"], (nlohmann::json{0, 47, 390, 797}));

    program.call("StatusBar.addListener", {{"eventName", "statusBarVisibilityChanged"}});
    EXPECT_EQ(program.call("StatusBar.hide", {{"animation", "SLIDE"}})["result"], nlohmann::json::object());
    auto event = program.waitForEvent("StatusBar", "statusBarVisibilityChanged");
    EXPECT_EQ(event["data"]["visible"], false);
    advance(program, 100);
    auto state = uiState(program);
    EXPECT_EQ(state["statusBar"]["hidden"], true);
    EXPECT_EQ(state["statusBar"]["animation"], "slide");
    EXPECT_EQ(state["host"]["statusBarShown"], false);
    EXPECT_EQ(rootView(state)["subviews"][0]["frame"], (nlohmann::json{0, 0, 390, 844}));

    program.call("sim/statusBarTap");
    auto tap = program.waitForNotification([](const nlohmann::json& n) {
        return n.value("method", "") == "windowEvent" && n["params"].value("event", "") == "statusTap";
    });
    EXPECT_FALSE(tap["params"].contains("data") && !tap["params"]["data"].is_null()) << tap;
}

TEST(SplashScreenE2E, LaunchSplashHideThenTimedShow) {
    ProgramHarness program(manualClockWith({{"SplashScreen", {{"launchAutoHide", false}, {"backgroundColor", "#336699"}}}}));
    // The launch splash covers the host view and takes its touches.
    auto launched = rootView(uiState(program));
    EXPECT_EQ(launched["userInteractionEnabled"], false);
    EXPECT_EQ(launched["subviews"].back()["backgroundColor"], "#336699");

    EXPECT_EQ(program.call("SplashScreen.hide", {{"fadeOutDuration", 100}})["result"], nlohmann::json::object());
    advance(program, 100);
    auto hidden = rootView(uiState(program));
    EXPECT_EQ(hidden["userInteractionEnabled"], true);
    EXPECT_EQ(hidden["subviews"].size(), 1u);  // the web view alone

    int show = program.send("SplashScreen.show", {{"showDuration", 1000}, {"fadeInDuration", 0}, {"fadeOutDuration", 200}});
    // The call runs on the plugin's own thread: ask until the main queue has put the splash up. The
    // last question is answered after the zero fade-in ended, so the show duration runs from now.
    auto covered = [&] { return rootView(uiState(program))["userInteractionEnabled"] == false; };
    for (int tries = 0; tries < 1000 && !covered(); ++tries) {
    }
    ASSERT_TRUE(covered());
    advance(program, 1000);
    EXPECT_EQ(program.waitForAnswer(show)["result"], nlohmann::json::object());
    advance(program, 200);
    EXPECT_EQ(rootView(uiState(program))["userInteractionEnabled"], true);
    EXPECT_EQ(program.standardError().find("automatically hidden"), std::string::npos);
}

// One step of the clock runs each timer at its time, the timers they set included.
TEST(SplashScreenE2E, AShowIsAnsweredWithinOneStepOfItsWholeDuration) {
    ProgramHarness program(manualClockWith({{"SplashScreen", {{"launchShowDuration", 0}}}}));
    int show = program.send("SplashScreen.show");
    advance(program, 5000);  // the fade-in ends at 200 ms, the automatic hide answers at 3200 ms
    ASSERT_TRUE(program.hasAnswer(show));  // the step answers after all it ran
    EXPECT_EQ(program.waitForAnswer(show)["result"], nlohmann::json::object());
}

TEST(SplashScreenE2E, TheLaunchSplashIsGoneAfterOneStepPastItsFadeOut) {
    ProgramHarness program(manualClockWith(nlohmann::json::object()));
    EXPECT_EQ(rootView(uiState(program))["userInteractionEnabled"], false);
    advance(program, 1000);  // hidden at 500 ms, faded out at 700 ms
    const auto root = rootView(uiState(program));
    EXPECT_EQ(root["userInteractionEnabled"], true);
    EXPECT_EQ(root["subviews"].size(), 1u);  // the web view alone
}

TEST(SplashScreenE2E, AStepRunsWhatFallsDueAtItsEndButNothingAfter) {
    ProgramHarness program(manualClockWith({{"SplashScreen", {{"launchShowDuration", 0}}}}));
    // Within the step: the fade-in ends at 200 ms, the hide set then answers the show at 1000 ms, the
    // fade-out set then ends at 1300 ms.
    int show = program.send("SplashScreen.show", {{"fadeInDuration", 200}, {"showDuration", 800}, {"fadeOutDuration", 300}});
    advance(program, 1000);
    EXPECT_TRUE(program.hasAnswer(show));
    EXPECT_EQ(rootView(uiState(program))["userInteractionEnabled"], false);
    advance(program, 299);
    EXPECT_EQ(rootView(uiState(program))["userInteractionEnabled"], false);
    advance(program, 1);
    EXPECT_EQ(rootView(uiState(program))["userInteractionEnabled"], true);
    EXPECT_EQ(program.waitForAnswer(show)["result"], nlohmann::json::object());
}

TEST(SplashScreenE2E, TheSpinnerTurnsOverTheLaunchSplash) {
    ProgramHarness program(manualClockWith({{"SplashScreen", {{"launchAutoHide", false},
                                                              {"showSpinner", true},
                                                              {"iosSpinnerStyle", "small"},
                                                              {"spinnerColor", "#FF0000"}}}}));
    const auto shown = uiState(program);
    const auto& spinner = rootView(shown)["subviews"].back();
    EXPECT_EQ(spinner["type"], "ActivityIndicatorView");
    EXPECT_EQ(spinner["animating"], true);
    EXPECT_EQ(spinner["style"], 100);
    EXPECT_EQ(spinner["color"], "#FF0000");

    program.call("SplashScreen.hide", {{"fadeOutDuration", 0}});
    advance(program, 0);
    const auto hidden = uiState(program);
    for (const auto& view : rootView(hidden)["subviews"]) EXPECT_NE(view["type"], "ActivityIndicatorView");
}

// Without "iosSpinnerStyle" the spinner keeps its own style, medium; "small", in any case, asks for medium too.
TEST(SplashScreenE2E, TheSpinnerIsMediumUnlessAnotherStyleIsConfigured) {
    const struct {
        nlohmann::json style;  // null: the key is left out
        int expected;
    } cases[] = {{nullptr, 100}, {"SMALL", 100}, {"medium", 101}, {"large", 101}};
    for (const auto& c : cases) {
        nlohmann::json settings{{"launchAutoHide", false}, {"showSpinner", true}};
        if (!c.style.is_null()) settings["iosSpinnerStyle"] = c.style;
        ProgramHarness program(manualClockWith({{"SplashScreen", settings}}));
        EXPECT_EQ(rootView(uiState(program))["subviews"].back()["style"], c.expected) << c.style;
    }
}

}  // namespace
