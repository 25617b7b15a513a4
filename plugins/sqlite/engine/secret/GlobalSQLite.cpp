/*
 * Builds the plugin's two global passphrases from its settings object, reading each key as text
 * and falling back to the empty string.
 */
#include "plugins/sqlite/engine/secret/GlobalSQLite.h"

namespace {

// A missing key and a non-text value both give "", which hasSecret treats as no passphrase.
std::string settingText(const BridgeObject& settings, const std::string& key) {
    const BridgeValue* value = findValue(settings, key);
    const std::string* text = value != nullptr ? value->getString() : nullptr;
    return text != nullptr ? *text : std::string();
}

}  // namespace

GlobalSQLite GlobalSQLite::fromSettings(const BridgeObject& pluginSettings) {
    return GlobalSQLite{settingText(pluginSettings, "iosGlobalSecret"),
                        settingText(pluginSettings, "iosGlobalNewSecret")};
}
