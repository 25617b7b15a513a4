/*
 * Records, for each change since the last sync, the state a power cut would fall back to. folders_
 * holds each touched folder's names as first seen, durableContents_ holds each written file's
 * bytes as first seen, and paths_ holds where each known file now is, all under normalised
 * absolute keys. The before calls must run before the file-system change they describe, so that
 * what they read is still the old state. The sync calls drop records, and revert writes contents
 * back, then rebuilds folders from the outermost in.
 */
#include "platform/foundation/UnsyncedChanges.h"

#include <algorithm>
#include <iterator>

namespace fs = std::filesystem;

namespace {

fs::path parentOf(const fs::path& path) {
    fs::path parent = path.parent_path();
    // A bare name has an empty parent, and "." makes key() resolve it to the current folder.
    return parent.empty() ? fs::path(".") : parent;
}

std::size_t depthOf(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

// `path` when it lies below `from`, moved below `to`.
std::optional<fs::path> movedBelow(const fs::path& path, const fs::path& from, const fs::path& to) {
    // `from` must be a prefix of `path` element by element: with path /a/b/c, from /a/b and to /x
    // the result is /x/c, while /a/bc is not below /a/b and gives nothing.
    auto [fromEnd, pathAt] = std::mismatch(from.begin(), from.end(), path.begin(), path.end());
    if (fromEnd != from.end()) return std::nullopt;
    fs::path moved = to;
    for (; pathAt != path.end(); ++pathAt) moved /= *pathAt;
    return moved;
}

}  // namespace

fs::path UnsyncedChanges::key(const fs::path& path) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored).lexically_normal();
    // A trailing separator leaves an empty filename, so "/a/b/" becomes "/a/b" and both spellings
    // share one key; the root has no relative path and stays as it is.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

void UnsyncedChanges::beforeNameChange(const fs::path& folder) {
    const fs::path folderKey = key(folder);
    // Only the first change since the folder's last sync is recorded, because the names as of then
    // are what a power cut would leave.
    if (folders_.contains(folderKey)) return;
    std::error_code error;
    const std::vector<std::string> names = base_.list(folderKey, error);
    if (error) return;  // the change itself will fail
    FolderEntries entries;
    for (const std::string& name : names) {
        const FileStatus status = base_.linkStatus(folderKey / name, error);
        if (error || !status.exists()) continue;
        entries[name] = {status.type, status.id, status.permissions, std::nullopt};
    }
    folders_.emplace(folderKey, std::move(entries));
}

std::string UnsyncedChanges::durableContentOf(FileId file, const fs::path& path) {
    if (auto found = durableContents_.find(file); found != durableContents_.end()) return found->second;
    std::error_code ignored;
    return base_.readFile(path, ignored);
}

void UnsyncedChanges::beforeNameLoss(const fs::path& path, const FileStatus& status) {
    beforeNameChange(parentOf(path));
    if (!status.isRegular()) return;
    std::optional<std::string> content;
    for (auto& [folder, entries] : folders_) {
        for (auto& [name, entry] : entries) {
            // Each recorded name of this file, in any folder, gets the durable bytes, which are
            // read lazily on the first match; an entry that already has content keeps the bytes
            // from its earlier loss.
            if (entry.id != status.id || entry.type != FileType::regular || entry.content) continue;
            if (!content) content = durableContentOf(status.id, path);
            entry.content = content;
        }
    }
}

void UnsyncedChanges::afterNameLoss(const FileStatus& status) {
    // The status was taken before the loss, so a link count of one means this was the file's last
    // name; with more names the file stays tracked.
    if (!status.isRegular() || status.linkCount > 1) return;
    durableContents_.erase(status.id);
    paths_.erase(status.id);
}

std::vector<FileStatus> UnsyncedChanges::beforeTreeRemoval(const fs::path& path) {
    std::error_code error;
    const FileStatus status = base_.linkStatus(path, error);
    if (!status.exists()) return {};
    std::vector<FileStatus> removed;
    if (status.isDirectory()) {
        beforeNameChange(path);
        for (const std::string& name : base_.list(path, error)) {
            auto below = beforeTreeRemoval(path / name);
            removed.insert(removed.end(), below.begin(), below.end());
        }
    }
    beforeNameLoss(path, status);
    removed.push_back(status);
    return removed;
}

void UnsyncedChanges::beforeContentChange(FileId file) {
    // Only the first change since the last sync reads the bytes, so later writes never replace the
    // durable copy.
    if (durableContents_.contains(file)) return;
    const auto path = paths_.find(file);
    if (path == paths_.end()) return;  // no name left: nothing of it survives
    std::error_code ignored;
    durableContents_[file] = base_.readFile(path->second, ignored);
}

void UnsyncedChanges::fileAt(FileId file, const fs::path& path) { paths_[file] = key(path); }

void UnsyncedChanges::afterFileCreated(FileId file, const fs::path& path) {
    fileAt(file, path);
    durableContents_[file] = std::string();
}

void UnsyncedChanges::afterFolderCreated(const fs::path& folder) {
    // A folder made again keeps the names that were durable in the one it replaces.
    folders_.try_emplace(key(folder));
}

void UnsyncedChanges::afterTreeCreated(const fs::path& path) {
    std::error_code error;
    const FileStatus status = base_.linkStatus(path, error);
    // Copied files count as new and empty, and copied folders start with no durable names unless a
    // record exists, so revert removes what the copy brought; links get neither.
    if (status.isRegular()) afterFileCreated(status.id, path);
    if (!status.isDirectory()) return;
    afterFolderCreated(path);
    for (const std::string& name : base_.list(path, error)) afterTreeCreated(path / name);
}

void UnsyncedChanges::afterFolderRenamed(const fs::path& from, const fs::path& to, FileId folder) {
    const fs::path fromKey = key(from);
    const fs::path toKey = key(to);
    // A folder whose parent has no record was untouched since its sync and so counts as durable;
    // when the parent has a record, only an entry with the same id moves.
    bool wasDurable = true;
    if (auto source = folders_.find(fromKey.parent_path()); source != folders_.end()) {
        const auto entry = source->second.find(fromKey.filename().string());
        wasDurable = entry != source->second.end() && entry->second.id == folder;
        if (wasDurable) source->second.erase(entry);
    }
    if (auto target = folders_.find(toKey.parent_path()); wasDurable && target != folders_.end()) {
        std::error_code error;
        const FileStatus status = base_.linkStatus(toKey, error);
        // The target's record gains the name with the folder's present permissions.
        target->second[toKey.filename().string()] = {FileType::directory, folder, status.permissions, std::nullopt};
    }
    moveKeysBelow(fromKey, toKey);
}

void UnsyncedChanges::moveKeysBelow(const fs::path& from, const fs::path& to) {
    std::map<fs::path, FolderEntries> folders;
    for (auto& [folder, entries] : folders_) folders.emplace(movedBelow(folder, from, to).value_or(folder), entries);
    folders_ = std::move(folders);
    for (auto& [file, path] : paths_) path = movedBelow(path, from, to).value_or(path);
}

void UnsyncedChanges::revertContents() {
    for (const auto& [file, bytes] : durableContents_) {
        const auto path = paths_.find(file);
        if (path == paths_.end()) continue;
        std::error_code error;
        const FileStatus status = base_.linkStatus(path->second, error);
        // Bytes are written back only when the path still holds that same regular file; a file
        // that was replaced or is gone is skipped.
        if (status.isRegular() && status.id == file) base_.writeFile(path->second, bytes, error);
    }
}

void UnsyncedChanges::revertFolder(const fs::path& folder, const FolderEntries& entries) {
    std::error_code error;
    if (!base_.linkStatus(folder, error).isDirectory()) return;  // its own folder did not survive
    for (const std::string& name : base_.list(folder, error)) {
        const FileStatus present = base_.linkStatus(folder / name, error);
        if (present.type == FileType::symlink || present.type == FileType::other) continue;
        const auto durable = entries.find(name);
        // A name is kept only if the same item of the same type is still there and the name never
        // lost its file; an entry with content means that what sits there now came later, so it is
        // removed and the durable bytes are written anew below.
        const bool keep = durable != entries.end() && !durable->second.content && durable->second.id == present.id &&
                          durable->second.type == present.type;
        if (!keep) base_.removeAll(folder / name, error);
    }
    for (const auto& [name, entry] : entries) {
        const fs::path path = folder / name;
        // A missing regular file comes back with its recorded bytes or empty, and a missing folder
        // comes back empty; its names are restored when its own record is reverted later.
        if (base_.linkStatus(path, error).exists()) continue;
        if (entry.type == FileType::regular) {
            base_.writeFile(path, entry.content.value_or(std::string()), error, entry.permissions);
            base_.setPermissions(path, entry.permissions, error);
        } else if (entry.type == FileType::directory) {
            base_.createDirectory(path, error, entry.permissions);
            base_.setPermissions(path, entry.permissions, error);
        }
    }
}

void UnsyncedChanges::revert() {
    revertContents();
    std::vector<const std::pair<const fs::path, FolderEntries>*> folders;
    for (const auto& folder : folders_) folders.push_back(&folder);
    // Outer folders first: an inner one may only come back with its parent.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto* a, const auto* b) { return depthOf(a->first) < depthOf(b->first); });
    for (const auto* folder : folders) revertFolder(folder->first, folder->second);
    forget();
}

void UnsyncedChanges::forget() {
    folders_.clear();
    durableContents_.clear();
    paths_.clear();
}
