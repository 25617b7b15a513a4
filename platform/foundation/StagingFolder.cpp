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

// The record holds paths between NULs, which no path holds: each is written
// as NUL, path, NUL, so that one cut short (a failed write) ends before the
// next entry starts. What follows the last NUL was cut short and does not count.
constexpr char recordSeparator = '\0';

std::string recordEntry(const fs::path& top) { return recordSeparator + top.string() + recordSeparator; }

std::vector<fs::path> recordedTops(FileSystem& files, const AppContainer& container) {
    std::error_code error;  // no record: nothing recorded
    const std::string text = files.readFile(StagingFolder::recordFile(container), error);
    std::vector<fs::path> tops;
    for (std::size_t start = 0, end; (end = text.find(recordSeparator, start)) != std::string::npos; start = end + 1) {
        if (end == start) continue;
        fs::path top(text.substr(start, end - start));
        if (top.is_absolute() && std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(std::move(top));
    }
    return tops;
}

// Adds the top to the record, durably, unless it is there. Two threads
// adding the same top at once write it twice, which reads as once.
void record(FileSystem& files, const AppContainer& container, const fs::path& top, std::error_code& error) {
    const auto tops = recordedTops(files, container);
    if (std::find(tops.begin(), tops.end(), top) != tops.end()) return;
    const fs::path file = StagingFolder::recordFile(container);
    auto appended = files.open(file, OpenMode::append, error, ownerOnlyFilePermissions);
    if (appended) appended->write(recordEntry(top), error);
    if (appended && !error) appended->sync(error);
    if (appended && !error) appended->close(error);
    if (!error) files.syncFolder(file.parent_path(), error);
}

// Start-up only: nothing adds to the record meanwhile.
void rewriteRecord(FileSystem& files, const AppContainer& container, const std::vector<fs::path>& tops) {
    const fs::path file = StagingFolder::recordFile(container);
    std::error_code error;
    if (tops.empty()) {
        if (files.remove(file, error)) files.syncFolder(file.parent_path(), error);
        return;
    }
    std::string text;
    for (const fs::path& top : tops) text += recordEntry(top);
    fs::path written;
    auto replacement = TemporaryFiles::create(files, file.parent_path(), file.filename().string(), written, error);
    if (!replacement) return;
    replacement->write(text, error);
    if (!error) replacement->sync(error);
    if (!error) replacement->close(error);
    if (!error) files.rename(written, file, error);
    std::error_code ignored;
    if (error) files.remove(written, ignored);
    else files.syncFolder(file.parent_path(), ignored);
}

// The temporaries of one staging folder, then the folder when left empty.
std::size_t sweep(FileSystem& files, const fs::path& staging) {
    // A link of that name is not ours to follow.
    if (!isRealFolder(files, staging)) return 0;
    const std::size_t removed = TemporaryFiles::removeLeftovers(files, staging);
    std::error_code ignored;  // still holding something: it stays
    files.remove(staging, ignored);
    return removed;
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
    if (!highestPlace) record(files, container, top, error);
    if (error) return std::nullopt;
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

fs::path recordFile(const AppContainer& container) { return container.systemFolder() / "staging-folders"; }

std::size_t removeLeftovers(FileSystem& files, const AppContainer& container) {
    std::size_t removed = 0;
    for (const fs::path& staging : candidates(container)) removed += sweep(files, staging);
    const fs::path home = reachedPath(files, container.homeFolder());
    const auto recorded = recordedTops(files, container);
    std::vector<fs::path> kept;
    for (const fs::path& top : recorded) {
        // A top no longer there is forgotten; one whose file system is not mounted now stays recorded.
        if (!isWithin(top, home) || !isRealFolder(files, top)) continue;
        removed += sweep(files, top / std::string(ReservedNames::stagingFolder));
        kept.push_back(top);
    }
    if (kept != recorded) rewriteRecord(files, container, kept);
    return removed;
}

}  // namespace StagingFolder
