// Device information over the transport, the device set with sim/device.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using json = nlohmann::json;

TEST(DeviceE2E, InformationFollowsTheSimulatedDevice) {
    ProgramHarness program;
    auto info = program.call("Device.getInfo")["result"];
    EXPECT_EQ(info["operatingSystem"], "ios");
    EXPECT_EQ(info["isVirtual"], true);
    EXPECT_GT(info["memUsed"].get<long long>(), 0);
    EXPECT_FALSE(info["model"].get<std::string>().empty());
    EXPECT_EQ(info.size(), 10u);

    auto device = program.call("sim/device", {{"vendorId", "0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"},
                                              {"name", "Ada's phone"},
                                              {"systemVersion", "16.7.2"},
                                              {"languages", {"yue-Hant-HK", "en"}},
                                              {"batteryLevel", 1},
                                              {"batteryState", "full"}})["result"];
    EXPECT_EQ(device["vendorId"], "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    EXPECT_EQ(device["idiom"], "phone");
    EXPECT_EQ(program.call("Device.getId")["result"], (json{{"identifier", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"}}));
    info = program.call("Device.getInfo")["result"];
    EXPECT_EQ(info["name"], "Ada's phone");
    EXPECT_EQ(info["osVersion"], "16.7.2");
    EXPECT_EQ(info["webViewVersion"], "16.7.2");
    EXPECT_EQ(info["iOSVersion"], 160702);
    EXPECT_EQ(program.call("Device.getLanguageCode")["result"], (json{{"value", "yu"}}));
    EXPECT_EQ(program.call("Device.getLanguageTag")["result"], (json{{"value", "yue-Hant-HK"}}));
    EXPECT_EQ(program.call("Device.getBatteryInfo")["result"], (json{{"batteryLevel", 1.0}, {"isCharging", true}}));
    device = program.call("sim/device")["result"];
    EXPECT_EQ(device["batteryMonitoring"], false);
    EXPECT_EQ(device["batteryMonitoringHistory"], (json{true, false}));
    // The orientation's major version is the same version.
    EXPECT_EQ(program.call("sim/orientation")["result"]["systemVersion"], 16);
}

TEST(DeviceE2E, MissingValuesAndBadRequests) {
    ProgramHarness program;
    program.call("sim/device", {{"vendorId", nullptr}, {"languages", json::array()}});
    EXPECT_EQ(program.call("Device.getId")["error"],
              (json{{"code", -32000}, {"message", "Id not available"}, {"data", json::object()}}));
    EXPECT_EQ(program.call("Device.getLanguageCode")["result"], (json{{"value", ""}}));
    EXPECT_EQ(program.call("Device.getLanguageTag")["result"], (json{{"value", ""}}));
    for (const json& bad : {json{{"vendorId", "not-a-uuid"}}, json{{"batteryLevel", 1.5}},
                            json{{"batteryState", "draining"}}, json{{"languages", {"en", 3}}},
                            json{{"name", "x"}, {"systemVersion", 17}}}) {
        EXPECT_TRUE(program.call("sim/device", bad).contains("error")) << bad;
    }
    auto device = program.call("sim/device")["result"];
    EXPECT_EQ(device["vendorId"], nullptr);
    EXPECT_EQ(device["name"], "Phone");
    EXPECT_EQ(device["batteryState"], "unplugged");
}

}  // namespace
