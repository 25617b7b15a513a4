// Device information over the transport, the device set with sim/device.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/ProgramHarness.h"

namespace {

using json = nlohmann::json;

// The first Device.getInfo shows the default device before any sim/device call: an iOS virtual
// device whose answer has exactly ten keys.
TEST(DeviceE2E, InformationFollowsTheSimulatedDevice) {
    ProgramHarness program;
    auto info = program.call("Device.getInfo")["result"];
    EXPECT_EQ(info["operatingSystem"], "ios");
    EXPECT_EQ(info["isVirtual"], true);
    EXPECT_GT(info["memUsed"].get<long long>(), 0);
    EXPECT_FALSE(info["model"].get<std::string>().empty());
    EXPECT_EQ(info.size(), 10u);

    // One sim/device call sets six fields at once, and its result is the whole device afterwards.
    auto device = program.call("sim/device", {{"vendorId", "0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"},
                                              {"name", "Ada's phone"},
                                              {"systemVersion", "16.7.2"},
                                              {"languages", {"yue-Hant-HK", "en"}},
                                              {"batteryLevel", 1},
                                              {"batteryState", "full"}})["result"];
    // The lowercase vendorId comes back uppercased, both here and in Device.getId.
    EXPECT_EQ(device["vendorId"], "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    // idiom was not sent, so "phone" is kept from the default device.
    EXPECT_EQ(device["idiom"], "phone");
    EXPECT_EQ(program.call("Device.getId")["result"], (json{{"identifier", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"}}));
    info = program.call("Device.getInfo")["result"];
    EXPECT_EQ(info["name"], "Ada's phone");
    EXPECT_EQ(info["osVersion"], "16.7.2");
    // webViewVersion follows the system version as well.
    EXPECT_EQ(info["webViewVersion"], "16.7.2");
    // The version becomes major*10000 + minor*100 + patch: 16.7.2 gives 16*10000 + 7*100 + 2 =
    // 160702.
    EXPECT_EQ(info["iOSVersion"], 160702);
    // The language code is the first two letters of the first language ("yu" from "yue-Hant-HK"),
    // while the tag is that first language whole.
    EXPECT_EQ(program.call("Device.getLanguageCode")["result"], (json{{"value", "yu"}}));
    EXPECT_EQ(program.call("Device.getLanguageTag")["result"], (json{{"value", "yue-Hant-HK"}}));
    // A "full" state counts as charging, and the integer level 1 comes back as 1.0.
    EXPECT_EQ(program.call("Device.getBatteryInfo")["result"], (json{{"batteryLevel", 1.0}, {"isCharging", true}}));
    device = program.call("sim/device")["result"];
    // The single Device.getBatteryInfo call left a history of monitoring turned on and then off,
    // so monitoring ends off.
    EXPECT_EQ(device["batteryMonitoring"], false);
    EXPECT_EQ(device["batteryMonitoringHistory"], (json{true, false}));
    // The orientation's major version is the same version.
    EXPECT_EQ(program.call("sim/orientation")["result"]["systemVersion"], 16);
}

// The window fills the screen: a new screen size resizes it; sim/resize changes the window alone.
TEST(DeviceE2E, TheWindowFollowsTheScreenUntilResizedByItself) {
    ProgramHarness program;
    // Returns the first window's frame together with the screen's width and height, so each check
    // compares both.
    auto frames = [&] {
        auto state = program.call("sim/uiState")["result"];
        auto device = program.call("sim/device")["result"];
        return json{state["windows"][0]["frame"], {device["width"], device["height"]}};
    };
    EXPECT_EQ(frames(), (json{{0, 0, 390, 844}, {390, 844}}));
    // A new width and height resize the window along with the screen.
    program.call("sim/device", {{"idiom", "pad"}, {"width", 768}, {"height", 1024}});
    EXPECT_EQ(frames(), (json{{0, 0, 768, 1024}, {768, 1024}}));
    // sim/resize sets the window frame while the screen keeps 768 by 1024.
    program.call("sim/resize", {{"width", 500}, {"height", 700}});
    EXPECT_EQ(frames(), (json{{0, 0, 500, 700}, {768, 1024}}));
    program.call("sim/device", {{"batteryLevel", 0.5}});  // no new screen: the window stays
    EXPECT_EQ(frames(), (json{{0, 0, 500, 700}, {768, 1024}}));
}

// Null and empty values are accepted and make the Device methods fail or answer empty, while
// invalid values are refused.
TEST(DeviceE2E, MissingValuesAndBadRequests) {
    ProgramHarness program;
    program.call("sim/device", {{"vendorId", nullptr}, {"languages", json::array()}});
    // -32000 with an empty data object is the whole error for a missing identifier.
    EXPECT_EQ(program.call("Device.getId")["error"],
              (json{{"code", -32000}, {"message", "Id not available"}, {"data", json::object()}}));
    EXPECT_EQ(program.call("Device.getLanguageCode")["result"], (json{{"value", ""}}));
    EXPECT_EQ(program.call("Device.getLanguageTag")["result"], (json{{"value", ""}}));
    // Each request has one bad value. The last pairs a valid name with a numeric systemVersion, so
    // its refusal shows that the valid part is not applied either.
    for (const json& bad : {json{{"vendorId", "not-a-uuid"}}, json{{"batteryLevel", 1.5}},
                            json{{"batteryState", "draining"}}, json{{"languages", {"en", 3}}},
                            json{{"name", "x"}, {"systemVersion", 17}}}) {
        EXPECT_TRUE(program.call("sim/device", bad).contains("error")) << bad;
    }
    // After the refusals the device still has the null vendorId and the default name and
    // batteryState.
    auto device = program.call("sim/device")["result"];
    EXPECT_EQ(device["vendorId"], nullptr);
    EXPECT_EQ(device["name"], "Phone");
    EXPECT_EQ(device["batteryState"], "unplugged");
}

// The rows run in order on one program, each building on the state the previous row left.
TEST(DeviceE2E, TheBatteryLevelIsUnknownWhileTheStateIs) {
    ProgramHarness program;
    const struct {
        json device;
        json answer;
    } rows[] = {
        {{{"batteryLevel", 0.5}, {"batteryState", "unplugged"}}, {{"batteryLevel", 0.5}, {"isCharging", false}}},
        {{{"batteryState", "unknown"}}, {{"batteryLevel", -1.0}, {"isCharging", false}}},
        {{{"batteryLevel", 0.25}}, {{"batteryLevel", -1.0}, {"isCharging", false}}},
        {{{"batteryState", "charging"}}, {{"batteryLevel", 0.25}, {"isCharging", true}}},
    };
    // While the state is "unknown" the level reads -1.0, even after 0.25 is set; the 0.25 shows
    // once the state is "charging", so the level was stored, not dropped.
    for (const auto& row : rows) {
        program.call("sim/device", row.device);
        EXPECT_EQ(program.call("Device.getBatteryInfo")["result"], row.answer) << row.device;
    }
}

// Runs the program several times in a row on the one device root that DeviceRootTest keeps.
class DeviceIdE2E : public DeviceRootTest {
protected:
    DeviceIdE2E() : DeviceRootTest("pellora-device-e2e-") {}

    // One run of the program on the test's root: its Device.getId, after `during` ran.
    json idOfARun(const std::function<void(ProgramHarness&)>& during = nullptr) {
        startOnRoot();
        if (during) during(*program_);
        // The id is asked after `during`, so a change made there is seen in the same run.
        auto answer = program_->call("Device.getId");
        program_->closeInput();
        EXPECT_EQ(program_->waitForExit(), 0);
        // Resetting program_ ends this run before the next idOfARun starts another on the same
        // root.
        program_.reset();
        return answer;
    }
};

TEST_F(DeviceIdE2E, TheVendorIdentifierStaysTheSameAcrossRunsUntilChanged) {
    auto first = idOfARun()["result"]["identifier"];
    ASSERT_TRUE(first.is_string());
    EXPECT_EQ(idOfARun()["result"]["identifier"], first);
    // The identifier is kept in a file below the root, which is how it survives between runs.
    EXPECT_TRUE(std::filesystem::exists(root_ / "device/system/vendor-id"));

    // A change by the simulator is kept too, null (no identifier) included.
    auto changed = idOfARun([](ProgramHarness& program) {
        program.call("sim/device", {{"vendorId", "0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"}});
    });
    EXPECT_EQ(changed["result"]["identifier"], "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    EXPECT_EQ(idOfARun()["result"]["identifier"], "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    // Setting null is kept too, so the following run answers with the error.
    idOfARun([](ProgramHarness& program) { program.call("sim/device", {{"vendorId", nullptr}}); });
    EXPECT_EQ(idOfARun()["error"]["message"], "Id not available");

    // A new device root is a new device.
    std::filesystem::remove_all(root_ / "device");
    // With the device folder removed, the next run makes a new identifier, different from the
    // first.
    auto fresh = idOfARun()["result"]["identifier"];
    ASSERT_TRUE(fresh.is_string());
    EXPECT_NE(fresh, first);
}

}  // namespace
