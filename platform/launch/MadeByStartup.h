#pragma once
// What a start-up made on the disk, so that a start that fails takes back
// exactly that and nothing that was there before it. Confined to the thread
// that starts the program.

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/FileSystem.h"

class MadeByStartup {
public:
    // Folders as FileSystem::createDirectories reports them, outermost first.
    void addFolders(const std::vector<std::filesystem::path>& folders);
    void addFile(std::filesystem::path file);
    // Makes a folder owner-only; when that changes its permissions, the earlier
    // ones are recorded, to be given back.
    void restrictToOwner(FileSystem& files, const std::filesystem::path& folder, std::error_code& error);

    // Removes the files, then the folders, deepest first, each only while it
    // is still a regular file or a folder (never a link, never followed) and
    // a folder only when empty: whatever someone else put in it stays, and
    // so does the folder. Best-effort: a removal that fails leaves the rest
    // to go on. A folder that stays gets its earlier permissions back.
    void takeBack(FileSystem& files) const;

private:
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> earlierPermissions_;
};
