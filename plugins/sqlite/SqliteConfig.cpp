/*
 * Builds the plugin's configuration from its settings. The keychain prefix defaults to empty text.
 * Biometric fields are read only when encryption is on and "biometricAuth" is true, and a missing
 * or empty title is replaced by the default title.
 */
#include "plugins/sqlite/SqliteConfig.h"

SqliteConfig loadSqliteSettings(const PluginSettings& settings) {
    SqliteConfig config;
    config.iosKeychainPrefix = settings.settingString("iosKeychainPrefix").value_or("");
    config.iosDatabaseLocation = settings.settingString("iosDatabaseLocation");
    const bool encryption = settings.settingBool("iosIsEncryption", false);
    config.iosIsEncryption = encryption ? 1 : 0;
    if (encryption) {
        if (auto biometric = settings.settingObject("iosBiometric")) {
            auto* enabled = findValue(*biometric, "biometricAuth");
            if (enabled && enabled->getBool().value_or(false)) {
                config.biometricAuth = 1;
                auto* title = findValue(*biometric, "biometricTitle");
                const std::string* text = title ? title->getString() : nullptr;
                config.biometricTitle = (text && !text->empty()) ? *text : kDefaultBiometricTitle;
            }
        }
    }
    // The global secrets are read from all settings, not only the keys read above.
    config.globalSecrets = GlobalSQLite::fromSettings(settings.allSettings());
    return config;
}
