#pragma once
// Paths of non-conformant databases from the web application: the device's
// sandbox shows the app nothing outside its container (its data folders and
// its bundle).

#include <optional>
#include <string>

#include "platform/foundation/FileSystem.h"

namespace container_paths {

// The status of what is at the path once resolved ("..", links), when that
// lies inside the app's container; nothing for a path outside it, an empty
// one or one holding a NUL byte.
std::optional<FileStatus> statusInsideAppContainer(const std::string& path);

}  // namespace container_paths
