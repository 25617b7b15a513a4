#pragma once
// Where the library's URLs may point: the app folders, paths with their
// symbolic links followed, and the form a resolved URL is given.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Url.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

// The folder of a directory type in the current app container; none without
// one. The NoCloud folder is marked as excluded from backup on each call.
std::optional<std::filesystem::path> searchPathFolder(ZPHFILEDirectoryType type);
// The folders every raw URL must lie in (documents, library, caches, NoCloud, temporary).
std::vector<std::filesystem::path> appDataFolders();

// The path as the kernel would reach it: every symbolic link on the way
// followed (the last one too when `followLastLink`), ".." taken from the
// folder reached; the part from the first missing item on is kept as
// written. Nothing on a loop of links, more than 40 links, or a failed look-up.
// `path` is absolute and lexically normal.
std::optional<std::filesystem::path> physicalPath(const std::filesystem::path& path, FileSystem& fileSystem,
                                                  bool followLastLink = true);

// True when `path` is `folder` or lies below it (both lexically normal).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

// The URL in its resolved form: ending in "/" when a folder is there, or when
// nothing is there (not even a link leading nowhere) and the last component
// has no extension; runs of "/"
// made one (the "//" of a scheme kept, a file URL keeps its "///").
Url normaliseURL(const Url& url, FileSystem& fileSystem);
