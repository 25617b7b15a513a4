// Device information over scripted device stand-ins.
#include <gtest/gtest.h>

#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"
#include "plugins/device/device/DevicePlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// Each test scripts the shared device state; resetDevice clears it before and after the test so no
// scripted values carry over to the next one.
class DevicePluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    DevicePlugin plugin{host.host.get(), "DevicePlugin", "Device"};
    // A reference to the shared instance, so the setters used in the tests change what the plugin
    // reads.
    DeviceInformation& information = DeviceInformation::current();

    DevicePluginTest() { resetDevice(); }
    ~DevicePluginTest() override { resetDevice(); }
    static void resetDevice() {
        ::Device::current().reset();
        DeviceInformation::current().reset();
    }

    // Calls the given plugin method with a fresh call and returns the one answer it produced.
    BridgeCallAnswer run(void (DevicePlugin::*method)(const CallPtr&)) {
        auto [call, sink] = host.makeCall("m");
        (plugin.*method)(call);
        return sink->single();
    }
    BridgeObject resolved(void (DevicePlugin::*method)(const CallPtr&)) {
        auto answer = run(method);
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        // A resolved answer without data becomes an empty object, so callers can still index into
        // it.
        return answer.data.value_or(BridgeObject{});
    }
    // Replaces the kernel lookups with fixed results: the machine name and the used memory, where
    // nullopt stands for a failed query.
    void scriptKernel(std::optional<std::string> machine, std::optional<std::uint64_t> memory) {
        information.setKernelQueries({[machine] { return machine; }, [memory] { return memory; }});
    }
};

TEST(DevicePluginTable, PublishesItsNamesAndMethods) {
    auto exported = DevicePlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "DevicePlugin");
    EXPECT_EQ(exported.jsName, "Device");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) names.push_back(m.name);
    // The order of the published methods is part of what is checked here.
    EXPECT_EQ(names, (std::vector<std::string>{"getId", "getInfo", "getBatteryInfo", "getLanguageCode", "getLanguageTag"}));
}

TEST_F(DevicePluginTest, IdentifierInStandardFormOrRejected) {
    ASSERT_TRUE(information.setIdentifierForVendor("0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"));
    // A well-formed identifier is returned upper-cased.
    EXPECT_EQ(resolved(&DevicePlugin::getId), (BridgeObject{{"identifier", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"}}));
    information.setIdentifierForVendor(std::nullopt);
    auto answer = run(&DevicePlugin::getId);
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(answer.message, "Id not available");
    // A missing identifier rejects the call with a message and no code.
    EXPECT_FALSE(answer.code);
}

TEST_F(DevicePluginTest, InfoHasTheTenKeys) {
    ::Device::current().setSystemVersion("17.4.1");
    information.setName("Ada's phone");
    // The explicit length keeps the zero byte and what follows it. The model stops at that zero
    // byte, and iOSVersion 170401 is 17*10000 + 4*100 + 1.
    scriptKernel(std::string("Handset15,2\0junk", 16), 123456789);
    EXPECT_EQ(resolved(&DevicePlugin::getInfo), (BridgeObject{{"memUsed", 123456789},
                                                              {"name", "Ada's phone"},
                                                              {"model", "Handset15,2"},
                                                              {"operatingSystem", "ios"},
                                                              {"osVersion", "17.4.1"},
                                                              {"iOSVersion", 170401},
                                                              {"platform", "ios"},
                                                              {"manufacturer", "Apple"},
                                                              {"isVirtual", true},
                                                              {"webViewVersion", "17.4.1"}}));
}

TEST_F(DevicePluginTest, KernelFailuresAreNoErrors) {
    struct Case {
        const char* name;
        std::optional<std::string> machine;
        std::string model;
    } cases[] = {
        {"unreadable setting", std::nullopt, ""},
        {"empty setting", std::string(), ""},
        {"no terminating zero byte", std::string("arm64"), "arm64"},
        {"ill-formed UTF-8", std::string("i\xff\xfePhone\0", 9), "i\xEF\xBF\xBD\xEF\xBF\xBDPhone"},
    };
    // Failed or empty kernel results give an empty model and 0 memory, and the call still
    // resolves. Ill-formed bytes each become a replacement character, and the trailing zero byte
    // is dropped.
    for (const auto& c : cases) {
        scriptKernel(c.machine, std::nullopt);
        auto info = resolved(&DevicePlugin::getInfo);
        EXPECT_EQ(info["model"], BridgeValue(c.model)) << c.name;
        EXPECT_EQ(info["memUsed"], BridgeValue(0)) << c.name;
    }
}

TEST_F(DevicePluginTest, SystemVersionAsNumber) {
    struct Case {
        const char* version;
        long long number;  // 0 also stands for none
    } cases[] = {
        {"17.4.1", 170401}, {"17.4.1.5", 170401}, {"17.4", 170400}, {"17.10.2", 171002},
        {"100.1", 1000100}, {"17.4b", 170000},   {"17..4", 170400}, {"", 0},
        {"7", 70000},       {"+9.1", 90100},     {"99999999999999999999.1", 100},  // the piece itself overflows
        {"9223372036854775807.1", 0},  // the joined number overflows: none
    };
    // The number is major*10000 + minor*100 + patch: "100.1" gives 1000000 + 100 = 1000100. Pieces
    // after the third are ignored, empty pieces are skipped as "17..4" shows, and a piece with a
    // non-digit counts as 0. A piece that overflows by itself counts as 0, while a joined number
    // that overflows gives no number, which getInfo reports as 0.
    for (const auto& c : cases) {
        ::Device::current().setSystemVersion(c.version);
        EXPECT_EQ(resolved(&DevicePlugin::getInfo)["iOSVersion"], BridgeValue(c.number)) << c.version;
    }
    ::Device::current().setSystemVersion("9223372036854775807.1");
    EXPECT_EQ(plugin.implementation.osVersionNumber(), std::nullopt);
    ::Device::current().setSystemVersion("");
    // An empty version gives 0 rather than no number, unlike the overflowing case above.
    EXPECT_EQ(plugin.implementation.osVersionNumber(), 0);
}

TEST_F(DevicePluginTest, BatteryIsReadWhileMonitoredAndMonitoringEndsOff) {
    struct Case {
        BatteryReading battery;
        bool monitoredBefore;
        bool charging;
        double level;
    } cases[] = {
        {{0.25f, BatteryState::unplugged}, false, false, 0.25},
        {{0.5f, BatteryState::charging}, true, true, 0.5},
        {{1.0f, BatteryState::full}, false, true, 1.0},
        {{0.6f, BatteryState::unknown}, true, false, -1.0},  // no level without a state
    };
    // getBatteryInfo switches monitoring on for the read and off afterwards, even when it was
    // already on. A full battery counts as charging, and an unknown state gives level -1 and not
    // charging.
    for (const auto& c : cases) {
        information.reset();
        information.setBattery(c.battery);
        if (c.monitoredBefore) information.setBatteryMonitoringEnabled(true);
        EXPECT_EQ(resolved(&DevicePlugin::getBatteryInfo),
                  (BridgeObject{{"batteryLevel", c.level}, {"isCharging", c.charging}}));
        EXPECT_FALSE(information.isBatteryMonitoringEnabled());
        auto history = information.batteryMonitoringHistory();
        ASSERT_GE(history.size(), 2u);
        EXPECT_EQ((std::vector<bool>(history.end() - 2, history.end())), (std::vector<bool>{true, false}));
    }
}

TEST_F(DevicePluginTest, LanguageCodeAndTag) {
    struct Case {
        std::vector<std::string> languages;
        const char* code;
        const char* tag;
    } cases[] = {
        {{"en-US", "fr-FR"}, "en", "en-US"},
        {{"e"}, "e", "e"},
        {{"yue-Hant-HK"}, "yu", "yue-Hant-HK"},
        {{"\xC3\xA9t-x"}, "\xC3\xA9t", "\xC3\xA9t-x"},  // two characters, three bytes
        {{}, "", ""},
    };
    // The code is the first two characters, not bytes, of the first preferred language, or the
    // whole language if it is shorter. The tag is the whole first language, and an empty list
    // gives empty strings for both.
    for (const auto& c : cases) {
        information.setPreferredLanguages(c.languages);
        EXPECT_EQ(resolved(&DevicePlugin::getLanguageCode), (BridgeObject{{"value", c.code}})) << c.tag;
        EXPECT_EQ(resolved(&DevicePlugin::getLanguageTag), (BridgeObject{{"value", c.tag}})) << c.tag;
    }
}

}  // namespace
