/*
 * Records what one start-up made and undoes it: files go before folders, so a folder can already
 * be empty when it is checked, and earlier modes come back last, only for the folders that stayed.
 */
#include "platform/launch/MadeByStartup.h"

#include <algorithm>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Counts path elements: "/a/b/c" gives "/", "a", "b" and "c", so 4, and sorts before its parent
// "/a/b" with 3.
std::size_t depthOf(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

}  // namespace

void MadeByStartup::addFolders(const std::vector<fs::path>& folders) {
    folders_.insert(folders_.end(), folders.begin(), folders.end());
}

void MadeByStartup::addFile(fs::path file) { files_.push_back(std::move(file)); }

void MadeByStartup::restrictToOwner(FileSystem& files, const fs::path& folder, std::error_code& error) {
    // The mode of what the path leads to: that is what a change of permissions changes.
    const fs::perms before = files.status(folder, error).permissions & fs::perms::mask;
    if (error) return;
    // A folder that is already owner-only is not recorded, so takeBack never touches its mode.
    if (before == fs::perms::owner_all) return;
    files.setPermissions(folder, fs::perms::owner_all, error);
    if (!error) earlierPermissions_.emplace_back(folder, before);
}

void MadeByStartup::takeBack(FileSystem& files) const {
    std::error_code error;
    for (const fs::path& file : files_)
        if (files.linkStatus(file, error).isRegular()) files.remove(file, error);
    std::vector<fs::path> folders = folders_;
    // Stable, so folders of equal depth keep the order they were added in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const fs::path& a, const fs::path& b) { return depthOf(a) > depthOf(b); });
    for (const fs::path& folder : folders) {
        if (!files.linkStatus(folder, error).isDirectory()) continue;
        // Something not ours inside keeps it.
        if (files.list(folder, error).empty() && !error) files.remove(folder, error);
    }
    for (const auto& [folder, permissions] : earlierPermissions_)
        if (files.status(folder, error).isDirectory()) files.setPermissions(folder, permissions, error);
}
