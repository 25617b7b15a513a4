#pragma once
// The one check that a path from the web application stays inside the app's
// own folders. The filesystem plugin, the file opener and the share sheet all
// ask it, so a file outside those folders (the device's own data under
// system/, say) is reachable by none of them, whatever the spelling: "..",
// symbolic links (also on the way to a folder) and percent escapes are all
// resolved before the test.
//
// Paths are absolute; each look-up goes through the FileSystem given.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Url.h"

// The path as the kernel would reach it: every symbolic link on the way
// followed (the last one too when `followLastLink`), ".." taken from the
// folder reached; the part from the first missing item on is kept as
// written. Nothing on a loop of links, more than 40 links, or a failed look-up.
std::optional<std::filesystem::path> physicalPath(const std::filesystem::path& path, FileSystem& fileSystem,
                                                  bool followLastLink = true);

// True when `path` is `folder` or lies below it (both lexically normal).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when the path, followed as physicalPath does, reaches one of the
// folders or below (each folder followed the same way first). False when the
// path cannot be followed.
bool reachesInside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders,
                   FileSystem& fileSystem, bool followLastLink = true);

// The item a local file URL (no host, or "localhost") names, where it is
// reached: inside the current container's shareable folders (its data
// folders and the bundle, AppContainer::shareableFolders) with its links
// followed. Nothing for another scheme or host, an escaped NUL, no
// container, a path that leads elsewhere or cannot be followed. Whether
// anything exists there is the caller's to ask.
std::optional<std::filesystem::path> shareableItemOfUrl(const Url& fileUrl, FileSystem& fileSystem);
