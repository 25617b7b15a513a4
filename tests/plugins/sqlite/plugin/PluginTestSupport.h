#pragma once
// A loaded database plugin on a device of its own: app container, in-memory
// keychain, a scriptable biometric sensor, a host recording the events, and a
// manual main queue.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "platform/security/LocalAuthentication.h"
#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"
#include "tests/support/BridgeTestSupport.h"

namespace plugin_test {

class PluginFixture : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        BiometricDevice::setCurrent(biometrics);
    }

    void TearDown() override {
        biometrics->waitForReplies();
        plugin.reset();
        clock.drain();
        BiometricDevice::setCurrent(nullptr);
        DeviceFixture::TearDown();
    }

    // A plugin made with these settings, listened to for its three events; loaded unless asked not to.
    void makePlugin(BridgeObject settings = {}, bool load = true) {
        host = std::make_unique<TestHost>(BridgeObject{{"PelloraSQLite", std::move(settings)}});
        for (const char* event : {"sqliteImportProgressEvent", "sqliteExportProgressEvent", "sqliteBiometricEvent"}) {
            host->events->addListener("PelloraSQLite", event);
        }
        plugin = std::make_unique<PelloraSQLitePlugin>(host->host.get(), "PelloraSQLitePlugin", "PelloraSQLite");
        if (load) plugin->load();
    }

    BridgeCallAnswer call(const std::string& method, BridgeObject options = {}) {
        auto [bridgeCall, sink] = host->makeCall(method, std::move(options));
        EXPECT_TRUE(plugin->invokeMethod(method, bridgeCall)) << method;
        return sink->single();
    }

    // The rejection's message, or "resolved".
    std::string outcome(const std::string& method, BridgeObject options = {}) {
        auto answer = call(method, std::move(options));
        if (answer.kind == BridgeCallAnswer::Kind::resolved) return "resolved";
        if (answer.kind == BridgeCallAnswer::Kind::unimplemented) return "unimplemented";
        return answer.message;
    }

    // The resolved data; fails the test on a rejection.
    BridgeObject resolved(const std::string& method, BridgeObject options = {}) {
        auto answer = call(method, std::move(options));
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << method << ": " << answer.message;
        return answer.data.value_or(BridgeObject{});
    }

    // createConnection + open of a read-write database.
    void openDatabase(const std::string& name) {
        ASSERT_EQ(outcome("createConnection", {{"database", name}}), "resolved");
        ASSERT_EQ(outcome("open", {{"database", name}}), "resolved");
    }

    std::shared_ptr<PelloraSQLite> manager() const { return plugin->implementation(); }

    std::vector<RecordedEvent> events() {
        clock.drain();
        return host->channel->sent();
    }

    ManualClockScope clock;
    std::shared_ptr<BiometricDevice> biometrics = std::make_shared<BiometricDevice>();
    std::unique_ptr<TestHost> host;
    std::unique_ptr<PelloraSQLitePlugin> plugin;
};

// The description of an encrypted database "shop" whose table "item" holds
// one row named `itemName`, for an overwriting importFromJson.
inline std::string shopDescription(const std::string& itemName) {
    return nlohmann::json{{"database", "shop"},
                          {"version", 1},
                          {"encrypted", true},
                          {"mode", "full"},
                          {"overwrite", true},
                          {"tables",
                           {{{"name", "item"},
                             {"schema", {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                                         {{"column", "name"}, {"value", "TEXT"}}}},
                             {"values", {{1, itemName}}}}}}}
        .dump();
}

inline BridgeObject encryptedWithBiometrics(const std::string& title = "") {
    BridgeObject biometric{{"biometricAuth", true}};
    if (!title.empty()) biometric["biometricTitle"] = title;
    return {{"iosIsEncryption", true}, {"iosBiometric", biometric}};
}

}  // namespace plugin_test
