#pragma once
// The file that keeps the user defaults' application domain: one JSON object
// of key and value, owner-only, replaced atomically through the current file
// system (temporary file beside it, sync, rename, folder sync).

#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"

namespace user_defaults_file {

struct Loaded {
    BridgeObject domain;
    // Why an existing file could not be read or parsed; nothing when it was
    // read, or when there was none.
    std::optional<std::string> damage;
};

Loaded load(const std::filesystem::path& file);

// Writes the domain, creating the folder when missing; the error's text on failure.
std::optional<std::string> save(const std::filesystem::path& file, const BridgeObject& domain);


}  // namespace user_defaults_file
