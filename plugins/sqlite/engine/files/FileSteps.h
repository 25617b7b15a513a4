#pragma once
// Small steps the database file operations share over FileSystem::current().

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/foundation/FileSystem.h"

namespace FileSteps {

inline void throwIf(const std::error_code& error, const std::string& what) {
    if (error) throw std::system_error(error, what);
}

// A regular file stands at the path itself (a link is none).
inline bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return FileSystem::current()->linkStatus(path, error).isRegular();
}

}  // namespace FileSteps
