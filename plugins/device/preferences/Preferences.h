#pragma once
// The preferences store: texts in the standard user defaults under the
// configured group's prefix. Holds only its configuration; every operation
// reads or writes the defaults, which are safe on any thread. An operation
// that changes them and cannot write them throws UserDefaultsWriteError,
// its changes undone.

#include <optional>
#include <string>
#include <vector>

#include "plugins/device/preferences/PreferencesConfiguration.h"

class Preferences {
public:
    explicit Preferences(PreferencesConfiguration configuration);

    // Every key the defaults report (from every domain) that begins with the
    // prefix, in the defaults' order; with no prefix, every key they report.
    std::vector<std::string> rawKeys() const;
    // The text under prefix + key, or nothing when the defaults give none as text.
    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& value, const std::string& key) const;
    // No error when there is nothing under the key.
    void remove(const std::string& key) const;
    // Removes every key of rawKeys (only the app's own entries can go).
    void removeAll() const;
    // rawKeys without the prefix.
    std::vector<std::string> keys() const;

    const PreferencesConfiguration configuration;
};
