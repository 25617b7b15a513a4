#pragma once
// A stored file that could not be read is never written over: once its owner
// writes again, it moves the file aside to "<name>.damaged" beside it (the user
// defaults and the keychain alike), so that it can still be looked into.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/FileSystem.h"

namespace damaged_file {

// Where a damaged file is kept: "<name>.damaged" beside it.
std::filesystem::path keptCopy(const std::filesystem::path& file);
// Moves a damaged file to its kept copy (replacing an older one); the error's
// text on failure. A file that is already gone is no failure.
std::optional<std::string> keepAside(const std::filesystem::path& file, FileSystem& files);

}  // namespace damaged_file
