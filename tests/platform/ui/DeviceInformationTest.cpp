// The device information stand-in and the system version of the device.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"

namespace {

class DeviceInformationTest : public ::testing::Test {
protected:
    DeviceInformation& information = DeviceInformation::current();
    DeviceInformationTest() { information.reset(); }
    ~DeviceInformationTest() override {
        information.reset();
        Device::current().reset();
    }
};

TEST_F(DeviceInformationTest, TheBatteryReadsAsUnknownWhileUnmonitored) {
    information.setBattery({0.4f, BatteryState::charging});
    EXPECT_EQ(information.batteryLevel(), -1.0f);
    EXPECT_EQ(information.batteryState(), BatteryState::unknown);
    information.setBatteryMonitoringEnabled(true);
    EXPECT_EQ(information.batteryLevel(), 0.4f);
    EXPECT_EQ(information.batteryState(), BatteryState::charging);
    information.setBatteryMonitoringEnabled(true);
    information.setBatteryMonitoringEnabled(false);
    EXPECT_EQ(information.batteryMonitoringHistory(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(information.battery(), (BatteryReading{0.4f, BatteryState::charging}));
}

TEST_F(DeviceInformationTest, VendorIdentifiersAreUuidsInUpperCase) {
    auto fresh = information.identifierForVendor();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(DeviceInformation::uuidString(*fresh), fresh);
    EXPECT_EQ((*fresh)[14], '4');  // a random UUID
    struct Case {
        const char* text;
        std::optional<std::string> standard;
    } cases[] = {
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"},
        {"0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"},
        {"0f8e2a3c1b4d4e5f9a6b7c8d9e0f1a2b", std::nullopt},
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2", std::nullopt},
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2bc", std::nullopt},
        {"0g8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceInformation::uuidString(c.text), c.standard) << c.text;
        EXPECT_EQ(information.setIdentifierForVendor(std::string(c.text)), c.standard.has_value()) << c.text;
    }
    EXPECT_EQ(information.identifierForVendor(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");  // refusals changed nothing
    EXPECT_TRUE(information.setIdentifierForVendor(std::nullopt));
    EXPECT_EQ(information.identifierForVendor(), std::nullopt);
}

TEST_F(DeviceInformationTest, TheKernelIsAskedForTheMachineAndTheResidentMemory) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(information.machineSetting(), std::string(names.machine) + '\0');
    auto memory = information.residentMemory();
    ASSERT_TRUE(memory);
    EXPECT_GT(*memory, 0u);
    information.setKernelQueries({[] { return std::nullopt; }, [] { return std::nullopt; }});
    EXPECT_EQ(information.machineSetting(), std::nullopt);
    EXPECT_EQ(information.residentMemory(), std::nullopt);
}

TEST_F(DeviceInformationTest, TheMajorSystemVersionFollowsTheVersionText) {
    struct Case {
        const char* text;
        int major;
    } cases[] = {{"17.4.1", 17}, {"16", 16}, {"100.1", 100}, {"", 0}, {"beta", 0}};
    for (const auto& c : cases) {
        Device::current().setSystemVersion(c.text);
        EXPECT_EQ(Device::current().systemMajorVersion(), c.major) << c.text;
    }
    Device::current().setSystemMajorVersion(15);
    EXPECT_EQ(Device::current().systemVersion(), "15.0");
}

}  // namespace
