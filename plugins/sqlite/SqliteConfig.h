#pragma once
// The database plugin's configuration record, read once from the plugin's
// section of the runtime configuration in the load step.

#include <optional>
#include <string>

#include "platform/bridge/PluginSettings.h"
#include "plugins/sqlite/engine/secret/GlobalSQLite.h"

struct SqliteConfig {
    // "iosDatabaseLocation"; absent when not a text (the manager then uses "Documents").
    std::optional<std::string> iosDatabaseLocation;
    // 1 when "iosIsEncryption" is true, else 0.
    int iosIsEncryption = 0;
    // 1 when encryption is on and "iosBiometric" holds "biometricAuth" true, else 0.
    int biometricAuth = 0;
    // Present only when biometricAuth is 1.
    std::optional<std::string> biometricTitle;
    // "iosKeychainPrefix", or the empty text.
    std::string iosKeychainPrefix;
    // "iosGlobalSecret" and "iosGlobalNewSecret": the default passphrases.
    GlobalSQLite globalSecrets;
};

inline constexpr const char* kDefaultBiometricTitle = "Biometric login for pellora sqlite";

// Builds the record from the plugin's settings; values of another type count as absent.
SqliteConfig loadSqliteSettings(const PluginSettings& settings);
