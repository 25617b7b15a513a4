// The privacy screen over the transport: the cover in the app switcher, the
// screenshot blocker and the capture events.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

nlohmann::json uiState(ProgramHarness& program) { return program.call("sim/uiState")["result"]; }
// Returns a reference into the given state, which must outlive its use.
const nlohmann::json& keyWindow(const nlohmann::json& state) { return state["windows"][0]; }

// The secure text field among the window's subviews, or null.
nlohmann::json secureField(const nlohmann::json& state) {
    // Looks at the window's direct subviews only and returns the first text field.
    for (const auto& view : keyWindow(state)["subviews"])
        if (view["type"] == "TextField") return view;
    return nullptr;
}

bool contentVisibleInScreenshot(ProgramHarness& program) {
    // The screenshot is expected to show one window; the result tells whether that window's
    // content shows in it.
    auto shot = program.call("sim/screenshot")["result"];
    EXPECT_EQ(shot["windows"].size(), 1u) << shot;
    return shot["windows"][0]["contentVisible"];
}

void listen(ProgramHarness& program) {
    // Listens to the three capture events, so they are sent as notifications.
    for (const char* e : {"screenshotTaken", "screenRecordingStarted", "screenRecordingStopped"})
        program.call("PrivacyScreen.addListener", {{"eventName", e}});
}

// Places the privacy settings under the PrivacyScreen plugin, and runs the program on the given
// device root when there is one.
ProgramHarness::Options configured(nlohmann::json privacy, std::optional<std::filesystem::path> root = std::nullopt) {
    ProgramHarness::Options options;
    options.configuration = nlohmann::json{{"app", nlohmann::json::object()}, {"plugins", {{"PrivacyScreen", std::move(privacy)}}}};
    options.root = std::move(root);
    return options;
}

TEST(PrivacyScreenE2E, TheCoverHidesTheContentWhileInactiveAndScreenshotsShowNothing) {
    ProgramHarness program;
    auto state = uiState(program);
    ASSERT_FALSE(secureField(state).is_null()) << state;
    EXPECT_EQ(secureField(state)["secureTextEntry"], true);
    EXPECT_EQ(keyWindow(state)["presented"], nlohmann::json::array());
    // With the defaults, a secure text field is in the window, nothing is presented, and a
    // screenshot shows none of the content.
    EXPECT_FALSE(contentVisibleInScreenshot(program));

    for (const char* away : {"inactive", "background"}) {
        // Both inactive and background present one cover, with presentation style 5 and a grey
        // view without subviews; going active again removes it and the scene reports
        // foregroundActive.
        program.call("sim/appState", {{"state", away}});
        auto covered = uiState(program);
        ASSERT_EQ(keyWindow(covered)["presented"].size(), 1u) << away << covered;
        const auto& cover = keyWindow(covered)["presented"][0];
        EXPECT_EQ(cover["modalPresentationStyle"], 5);
        EXPECT_EQ(cover["view"]["backgroundColor"], "#808080");
        EXPECT_EQ(cover["view"]["subviews"], nlohmann::json::array());

        program.call("sim/appState", {{"state", "active"}});
        auto back = uiState(program);
        EXPECT_EQ(keyWindow(back)["presented"], nlohmann::json::array()) << away;
        EXPECT_EQ(back["scenes"][0]["activationState"], "foregroundActive");
    }
}

TEST(PrivacyScreenE2E, DisabledItShowsTheContentAndStillReportsCaptures) {
    ProgramHarness program;
    listen(program);
    EXPECT_EQ(program.call("PrivacyScreen.disable")["result"], nlohmann::json::object());
    // Disabled, the field is no longer secure and the content shows in a screenshot, yet
    // screenshotTaken is still sent.
    EXPECT_EQ(secureField(uiState(program))["secureTextEntry"], false);
    EXPECT_TRUE(contentVisibleInScreenshot(program));
    program.waitForEvent("PrivacyScreen", "screenshotTaken");

    auto recording = program.call("sim/screenCapture", {{"captured", true}})["result"];
    EXPECT_EQ(recording["captured"], true);
    EXPECT_EQ(recording["windows"][0]["contentVisible"], true);
    program.waitForEvent("PrivacyScreen", "screenRecordingStarted");
    program.call("sim/screenCapture", {{"captured", false}});
    EXPECT_EQ(program.waitForEvent("PrivacyScreen", "screenRecordingStopped")["data"], nlohmann::json::object());
    // A captured value that is not a boolean is refused with a message quoting it.
    EXPECT_EQ(program.call("sim/screenCapture", {{"captured", "yes"}})["error"]["message"], R"(captured must be true or false, not "yes")");

    program.call("sim/appState", {{"state", "inactive"}});
    // Disabled, going inactive presents no cover.
    EXPECT_EQ(keyWindow(uiState(program))["presented"], nlohmann::json::array());
    program.call("sim/appState", {{"state", "active"}});

    EXPECT_EQ(program.call("PrivacyScreen.enable")["result"], nlohmann::json::object());
    // Enabled again, screenshots and a recording hide the content once more.
    EXPECT_FALSE(contentVisibleInScreenshot(program));
    auto recorded = program.call("sim/screenCapture", {{"captured", true}})["result"];
    EXPECT_EQ(recorded["windows"][0]["contentVisible"], false);
    // Enabled again, the cover is back too.
    program.call("sim/appState", {{"state", "inactive"}});
    EXPECT_EQ(keyWindow(uiState(program))["presented"].size(), 1u);
}

class PrivacyScreenImageE2E : public DeviceRootTest {
protected:
    PrivacyScreenImageE2E() : DeviceRootTest("pellora-privacy-e2e-") {}
};

TEST_F(PrivacyScreenImageE2E, AConfiguredImageCoverWithoutTheBlocker) {
    std::filesystem::create_directories(root_ / "device/bundle");
    // A file named as the configured image, so it can be found in the bundle; only its name
    // matters here.
    std::ofstream(root_ / "device/bundle/Shield.png") << "png";
    // Kept in the fixture's program_, so the configured program runs on the fixture's root.
    program_ = std::make_unique<ProgramHarness>(configured(
        {{"enable", false}, {"imageName", "Shield"}, {"contentMode", "ScaleAspectFill"}, {"preventScreenshots", false}},
        root_));
    auto& program = *program_;
    // With preventScreenshots off there is no secure field, and with enable false no cover is
    // presented.
    EXPECT_TRUE(secureField(uiState(program)).is_null());
    program.call("sim/appState", {{"state", "inactive"}});
    EXPECT_EQ(keyWindow(uiState(program))["presented"], nlohmann::json::array());
    program.call("sim/appState", {{"state", "active"}});

    program.call("PrivacyScreen.enable");
    // Enabling shows the cover but leaves screenshots as they were, since the blocker stays off.
    EXPECT_TRUE(contentVisibleInScreenshot(program));  // only the cover changes
    program.call("sim/appState", {{"state", "inactive"}});
    auto cover = keyWindow(uiState(program))["presented"][0]["view"];
    // The image cover has a white view holding one image view, content mode 2 for ScaleAspectFill,
    // clipped and the size of the 390 by 844 screen.
    EXPECT_EQ(cover["backgroundColor"], "#FFFFFF");
    ASSERT_EQ(cover["subviews"].size(), 1u) << cover;
    EXPECT_EQ(cover["subviews"][0]["type"], "ImageView");
    EXPECT_EQ(cover["subviews"][0]["image"], "Shield");
    EXPECT_EQ(cover["subviews"][0]["contentMode"], 2);
    EXPECT_EQ(cover["subviews"][0]["clipsToBounds"], true);
    EXPECT_EQ(cover["subviews"][0]["frame"], (nlohmann::json{0, 0, 390, 844}));
}

TEST(PrivacyScreenE2E, AnInterfaceTurnFitsTheWebViewToTheScreen) {
    ProgramHarness program;
    // The device turns to 844 by 390, and after sim/statusBarOrientation the web view inside the
    // window's first subview takes the turned screen's size.
    program.call("sim/device", {{"width", 844}, {"height", 390}});
    EXPECT_EQ(program.call("sim/statusBarOrientation")["result"], nlohmann::json::object());
    auto hostView = keyWindow(uiState(program))["subviews"][0];
    EXPECT_EQ(hostView["subviews"][0]["type"], "WebView");
    EXPECT_EQ(hostView["subviews"][0]["frame"], (nlohmann::json{0, 0, 844, 390}));
}

}  // namespace
