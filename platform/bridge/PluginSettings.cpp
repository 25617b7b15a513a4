/*
 * Answers typed lookups into one plugin's settings section and reads the app section into fields.
 * String, array and object lookups treat a value of another type as absent. Bool, integer and
 * double lookups return whatever the value's own conversion gives. The fallback overloads apply
 * only when a lookup yields nothing.
 */
#include "platform/bridge/PluginSettings.h"

std::optional<std::string> PluginSettings::settingString(const std::string& key) const {
    if (auto* v = findValue(section_, key); v && v->isString()) return *v->getString();
    return std::nullopt;
}
std::string PluginSettings::settingString(const std::string& key, const std::string& fallback) const {
    return settingString(key).value_or(fallback);
}
std::optional<bool> PluginSettings::settingBool(const std::string& key) const {
    if (auto* v = findValue(section_, key)) return v->getBool();
    return std::nullopt;
}
bool PluginSettings::settingBool(const std::string& key, bool fallback) const {
    return settingBool(key).value_or(fallback);
}
std::optional<BridgeArray> PluginSettings::settingArray(const std::string& key) const {
    if (auto* v = findValue(section_, key); v && v->isArray()) return *v->getArray();
    return std::nullopt;
}
std::optional<BridgeObject> PluginSettings::settingObject(const std::string& key) const {
    if (auto* v = findValue(section_, key); v && v->isObject()) return *v->getObject();
    return std::nullopt;
}
std::optional<std::int64_t> PluginSettings::settingInt(const std::string& key) const {
    if (auto* v = findValue(section_, key)) return v->asInteger();
    return std::nullopt;
}
std::optional<double> PluginSettings::settingDouble(const std::string& key) const {
    if (auto* v = findValue(section_, key)) return v->asDouble();
    return std::nullopt;
}

BridgeAppSettings BridgeAppSettings::fromObject(const BridgeObject& app) {
    BridgeAppSettings settings;
    settings.raw = app;
    // scrollEnabled stays true and backgroundColor stays empty when a key is missing or of the
    // wrong type; raw keeps every key, and cookieStore is left unset.
    if (auto* v = findValue(app, "scrollEnabled"); v && v->isBool()) settings.scrollEnabled = *v->getBool();
    if (auto* v = findValue(app, "backgroundColor"); v && v->isString()) settings.backgroundColor = *v->getString();
    return settings;
}
