#pragma once
// A plugin's own section of the runtime configuration, read by key; a value
// of another type counts as absent. Numbers convert as in BridgeCall.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"

class CookieStore;

class PluginSettings {
public:
    PluginSettings() = default;
    explicit PluginSettings(BridgeObject section) : section_(std::move(section)) {}

    std::optional<std::string> settingString(const std::string& key) const;
    std::string settingString(const std::string& key, const std::string& fallback) const;
    std::optional<bool> settingBool(const std::string& key) const;
    bool settingBool(const std::string& key, bool fallback) const;
    std::optional<BridgeArray> settingArray(const std::string& key) const;
    std::optional<BridgeObject> settingObject(const std::string& key) const;
    std::optional<std::int64_t> settingInt(const std::string& key) const;
    std::optional<double> settingDouble(const std::string& key) const;
    const BridgeValue* settingValue(const std::string& key) const { return findValue(section_, key); }
    // The whole section.
    const BridgeObject& allSettings() const { return section_; }

private:
    BridgeObject section_;
};

// The app-level section "app" of the runtime configuration.
struct BridgeAppSettings {
    bool scrollEnabled = true;
    std::optional<std::string> backgroundColor;
    BridgeObject raw;
    // The app's cookies, which the runtime's HTTP requests send and keep;
    // none unless the runtime gave one (settings made from an object alone).
    std::shared_ptr<CookieStore> cookieStore;

    static BridgeAppSettings fromObject(const BridgeObject& app);
};
