#pragma once

#include <string>

// Whether `name` names a file right inside a resource folder: not empty, no
// path separator or NUL, and neither "." nor "..".
inline bool isPlainResourceName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}
