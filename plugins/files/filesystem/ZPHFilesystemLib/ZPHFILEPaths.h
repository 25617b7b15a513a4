#pragma once
// The file-system path a file URL names.

#include <filesystem>

#include "platform/foundation/Url.h"

// The URL's decoded path without a trailing "/" (which marks a folder in the
// URL but would make a file's name fail in a system call).
inline std::filesystem::path fileSystemPath(const Url& url) {
    std::string path = url.decodedPath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
