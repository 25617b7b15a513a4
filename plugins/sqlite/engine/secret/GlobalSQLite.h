#pragma once
// The database plugin's two global default passphrases. Both come from the
// plugin's configuration ("iosGlobalSecret", "iosGlobalNewSecret"); nothing
// is built in. An absent or empty "iosGlobalSecret" means there is no global
// passphrase: no file is then ever found on it.

#include "platform/values/BridgeValue.h"

#include <string>

struct GlobalSQLite {
    std::string secret;
    std::string newsecret;

    bool hasSecret() const { return !secret.empty(); }

    // Reads the two texts from the plugin's settings; a value that is absent
    // or not a text counts as empty.
    static GlobalSQLite fromSettings(const BridgeObject& pluginSettings);
};
