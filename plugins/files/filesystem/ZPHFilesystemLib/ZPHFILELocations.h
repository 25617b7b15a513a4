#pragma once
// Where the library's URLs may point: the app folders (the containment
// check itself is the platform's, AppFolderContainment.h), and the form a
// resolved URL is given.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/AppFolderContainment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Url.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

// The folder of a directory type in the current app container; none without
// one. The NoCloud folder is marked as excluded from backup on each call.
std::optional<std::filesystem::path> searchPathFolder(ZPHFILEDirectoryType type);
// The folders every raw URL must lie in (documents, library, caches, NoCloud, temporary).
std::vector<std::filesystem::path> appDataFolders();

// The URL in its resolved form: ending in "/" when a folder is there, or when
// nothing is there (not even a link leading nowhere) and the last component
// has no extension; runs of "/"
// made one (the "//" of a scheme kept, a file URL keeps its "///").
Url normaliseURL(const Url& url, FileSystem& fileSystem);
