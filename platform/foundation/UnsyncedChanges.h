#pragma once
// What a power cut would lose, recorded by FaultInjectingFileSystem as the
// changes happen on the file system below it, and undone by revert().
//
// The model: a file's bytes are durable once the file was synced; a folder's
// names are durable once the folder was synced. A file written since its last
// sync goes back to the bytes it had then (a file never synced, to empty); a
// folder changed since its last sync goes back to the names it had then, each
// file name with the bytes that were durable under it. Everything that was not
// touched counts as durable. Two simplifications: renaming a folder is durable
// at once (the names inside it move with it), and links and special files are
// left as they are.
//
// Not thread-safe: the owner serialises every call (and the file-system calls
// they bracket).

#include "platform/foundation/FileSystem.h"

#include <map>
#include <optional>

class UnsyncedChanges {
public:
    explicit UnsyncedChanges(FileSystem& base) : base_(base) {}

    // Before a name is added to or removed from the folder.
    void beforeNameChange(const std::filesystem::path& folder);
    // Before the item at `path` (described by `status`) loses that name: by
    // removal, by being renamed away, or by being replaced.
    void beforeNameLoss(const std::filesystem::path& path, const FileStatus& status);
    // After it lost it; a file without any name left is forgotten.
    void afterNameLoss(const FileStatus& status);
    // Before everything at and below `path` is removed; the statuses to pass
    // to afterNameLoss once it was.
    std::vector<FileStatus> beforeTreeRemoval(const std::filesystem::path& path);
    // Before the bytes of a file change.
    void beforeContentChange(FileId file);

    // A file now reachable at `path` (opened, created or moved there).
    void fileAt(FileId file, const std::filesystem::path& path);
    void afterFileCreated(FileId file, const std::filesystem::path& path);
    void afterFolderCreated(const std::filesystem::path& folder);
    // Everything created at and below `path` (a copy).
    void afterTreeCreated(const std::filesystem::path& path);
    void afterFolderRenamed(const std::filesystem::path& from, const std::filesystem::path& to, FileId folder);

    void fileSynced(FileId file) { durableContents_.erase(file); }
    void folderSynced(const std::filesystem::path& folder) { folders_.erase(key(folder)); }

    // Puts back the durable state, then counts it as the present one.
    void revert();
    // Counts the present state as durable.
    void forget();

private:
    struct DurableEntry {
        FileType type = FileType::none;
        FileId id;
        std::filesystem::perms permissions = std::filesystem::perms::none;
        // The bytes durable under this name, once the name lost its file.
        std::optional<std::string> content;
    };
    using FolderEntries = std::map<std::string, DurableEntry>;

    static std::filesystem::path key(const std::filesystem::path& path);
    std::string durableContentOf(FileId file, const std::filesystem::path& path);
    void revertContents();
    void revertFolder(const std::filesystem::path& folder, const FolderEntries& entries);
    void moveKeysBelow(const std::filesystem::path& from, const std::filesystem::path& to);

    FileSystem& base_;
    // Folders changed since their last sync, with their names as of then.
    std::map<std::filesystem::path, FolderEntries> folders_;
    // Files written since their last sync, with their bytes as of then.
    std::map<FileId, std::string> durableContents_;
    // Where the files seen so far are now.
    std::map<FileId, std::filesystem::path> paths_;
};
