#include "platform/foundation/StagingFolder.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/foundation/AppFolderContainment.h"
#include "platform/foundation/ReservedNames.h"
#include "platform/foundation/TemporaryFiles.h"

namespace fs = std::filesystem;

namespace {

// The file system a folder is on; nothing when it is no folder or can't be looked up.
std::optional<std::uint64_t> deviceOf(FileSystem& files, const fs::path& folder) {
    std::error_code error;
    const FileStatus status = files.status(folder, error);
    if (error || !status.isDirectory()) return std::nullopt;
    return status.id.device;
}

// Where the path is reached, links followed (as written when it can't be).
fs::path reachedPath(FileSystem& files, const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return physicalPath(text, files).value_or(fs::path(text));
}

bool isRealFolder(FileSystem& files, const fs::path& path) {
    std::error_code error;
    return files.linkStatus(path, error).isDirectory();
}

}  // namespace

namespace StagingFolder {

std::optional<fs::path> forTarget(FileSystem& files, const AppContainer& container, const fs::path& targetFolder,
                                  std::error_code& error) {
    error.clear();
    const fs::path temporary = container.temporaryFolder();
    const fs::path folder = reachedPath(files, targetFolder);
    const fs::path home = reachedPath(files, container.homeFolder());
    const auto device = deviceOf(files, folder);
    if (!device || !isWithin(folder, home) || deviceOf(files, temporary) == device) return temporary;

    std::vector<fs::path> places{home};
    for (const fs::path& dataFolder : container.appDataFolders()) places.push_back(reachedPath(files, dataFolder));
    // Up from the target folder while the file system stays the same.
    std::optional<fs::path> highestPlace;
    fs::path top = folder;
    for (fs::path at = folder;; at = at.parent_path()) {
        if (std::find(places.begin(), places.end(), at) != places.end()) highestPlace = at;
        top = at;
        if (at == home || at.parent_path() == at || deviceOf(files, at.parent_path()) != device) break;
    }
    const fs::path staging = highestPlace.value_or(top) / std::string(ReservedNames::stagingFolder);
    files.createDirectory(staging, error, fs::perms::owner_all);
    if (error == std::errc::file_exists && isRealFolder(files, staging)) error.clear();
    if (error) return std::nullopt;
    return staging;
}

std::vector<fs::path> candidates(const AppContainer& container) {
    std::vector<fs::path> found{container.homeFolder() / std::string(ReservedNames::stagingFolder)};
    for (const fs::path& folder : container.appDataFolders()) {
        if (folder != container.temporaryFolder()) {
            found.push_back(folder / std::string(ReservedNames::stagingFolder));
        }
    }
    return found;
}

std::size_t removeLeftovers(FileSystem& files, const AppContainer& container) {
    std::size_t removed = 0;
    for (const fs::path& staging : candidates(container)) {
        // A link of that name is not ours to follow.
        if (!isRealFolder(files, staging)) continue;
        removed += TemporaryFiles::removeLeftovers(files, staging);
        std::error_code ignored;  // still holding something: it stays
        files.remove(staging, ignored);
    }
    return removed;
}

}  // namespace StagingFolder
