/*
 * Each operation builds the full key from the group's prefix and goes straight to the standard
 * defaults. rawKeys finds the group's keys by scanning every key the defaults report.
 */
#include "plugins/device/preferences/Preferences.h"

#include "platform/foundation/UserDefaults.h"

Preferences::Preferences(PreferencesConfiguration configuration) : configuration(std::move(configuration)) {}

std::vector<std::string> Preferences::rawKeys() const {
    const auto prefix = configuration.group.prefix();
    std::vector<std::string> keys;
    for (const auto& [key, value] : UserDefaults::standard()->dictionaryRepresentation()) {
        // An empty prefix matches every key, since every text starts with it.
        if (key.starts_with(prefix)) keys.push_back(key);
    }
    return keys;
}

std::optional<std::string> Preferences::get(const std::string& key) const {
    return UserDefaults::standard()->string(configuration.group.prefix() + key);
}

void Preferences::set(const std::string& value, const std::string& key) const {
    UserDefaults::standard()->set(value, configuration.group.prefix() + key);
}

void Preferences::remove(const std::string& key) const {
    UserDefaults::standard()->removeObject(configuration.group.prefix() + key);
}

void Preferences::removeAll() const {
    auto defaults = UserDefaults::standard();
    // All removals run in one batch of the defaults.
    defaults->batch([&] {
        for (const auto& key : rawKeys()) defaults->removeObject(key);
    });
}

std::vector<std::string> Preferences::keys() const {
    const auto prefixLength = configuration.group.prefix().size();
    auto keys = rawKeys();
    // With the prefix "PelloraStorage." (15 characters), "PelloraStorage.token" becomes "token".
    for (auto& key : keys) key.erase(0, prefixLength);
    return keys;
}
