#pragma once
// The one way to files and folders. The database engine, the persistent
// stand-ins and the file plugins reach the disk only through a FileSystem,
// so a test can put one in place that fails chosen calls or loses, as a
// power cut would, what was never made durable (FaultInjectingFileSystem).
//
// Errors: the operations have the shape of std::filesystem's non-throwing
// overloads. Each takes a std::error_code, clears it on success and sets it
// on failure to the errno value (std::generic_category); none throws. Paths
// are used as given, relative ones against the working folder.
//
// Durability: bytes written to a file survive a crash once the file was
// synced; a name created, removed or renamed in a folder survives once that
// folder was synced (syncFolder). Until then either state may be found.
//
// The process's file system is FileSystem::current(): the real one
// (PosixFileSystem) unless a test installed another. A FileSystem serves
// every thread at once; a File one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

enum class FileType { none, regular, directory, symlink, other };

// Two names of the same file have the same identity.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

struct FileStatus {
    FileType type = FileType::none;  // none: nothing at the path
    std::uint64_t size = 0;
    std::filesystem::perms permissions = std::filesystem::perms::none;
    std::chrono::system_clock::time_point modified;
    // The birth time where the file system records one, else the status-change time.
    std::chrono::system_clock::time_point created;
    FileId id;
    std::uint64_t linkCount = 0;

    bool exists() const { return type != FileType::none; }
    bool isRegular() const { return type == FileType::regular; }
    bool isDirectory() const { return type == FileType::directory; }
};

enum class OpenMode {
    read,            // an existing file, for reading
    update,          // an existing file, read and written in place
    updateOrCreate,  // as update, creating an empty file when there is none
    replace,         // written from empty: created when missing, emptied when present
    append,          // every write goes to the end; created when missing
    createNew,       // read and written; fails with EEXIST when the name is taken
};

// Permissions of a file or folder that an operation creates (the process's
// umask applies, as with open(2) and mkdir(2)).
inline constexpr std::filesystem::perms defaultFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;
inline constexpr std::filesystem::perms defaultFolderPermissions = std::filesystem::perms::all;
inline constexpr std::filesystem::perms ownerOnlyFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// An open file. Used by one thread at a time; destroying it closes it, and
// an error of that closing is lost (close() reports it).
class File {
public:
    virtual ~File() = default;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Up to buffer.size() bytes from the position, which moves past them;
    // fewer only at the end of the file (0 there).
    virtual std::size_t read(std::span<char> buffer, std::error_code& error) = 0;
    // As read, at an offset; the position does not move.
    virtual std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) = 0;
    // All of the bytes at the position (at the end in append mode). After a
    // failure a part of them may have been written.
    virtual void write(std::string_view bytes, std::error_code& error) = 0;
    virtual void writeAt(std::uint64_t offset, std::string_view bytes, std::error_code& error) = 0;
    virtual void seek(std::uint64_t offset, std::error_code& error) = 0;
    virtual void truncate(std::uint64_t size, std::error_code& error) = 0;
    virtual std::uint64_t size(std::error_code& error) = 0;
    // Makes the bytes written so far durable (fsync).
    virtual void sync(std::error_code& error) = 0;
    // Later calls fail with EBADF.
    virtual void close(std::error_code& error) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // nullptr with the error on failure. Only a file or a folder is opened,
    // links followed: a FIFO, socket or device fails at once (ENOTSUP, or the
    // system's own error of opening it), never waiting for a peer.
    virtual std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode, std::error_code& error,
                                       std::filesystem::perms permissions = defaultFilePermissions) = 0;

    // Following symbolic links / not following them. Nothing at the path
    // (or a component that is no folder) is type none and no error.
    virtual FileStatus status(const std::filesystem::path& path, std::error_code& error) = 0;
    virtual FileStatus linkStatus(const std::filesystem::path& path, std::error_code& error) = 0;
    // What a symbolic link points to, as written in it (readlink(2)); EINVAL
    // when the item is no link.
    virtual std::filesystem::path readLink(const std::filesystem::path& path, std::error_code& error) = 0;

    // Names of a folder's entries ("." and ".." left out) in the order the
    // file system gives them.
    virtual std::vector<std::string> list(const std::filesystem::path& folder, std::error_code& error) = 0;

    // One folder; EEXIST when something is at the path.
    virtual void createDirectory(const std::filesystem::path& path, std::error_code& error,
                                 std::filesystem::perms permissions = defaultFolderPermissions) = 0;
    // A file, a link or an empty folder: true when removed, false (and no
    // error) when nothing was there.
    virtual bool remove(const std::filesystem::path& path, std::error_code& error) = 0;
    // The item and, for a folder, everything below it (links are not
    // followed); the number of items removed, 0 when nothing was there.
    virtual std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) = 0;
    // rename(2): replaces a file (or an empty folder) at the target in one step.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::error_code& error) = 0;
    // A second name for a file (link(2)); EEXIST when the name is taken, so
    // it puts a file in place without ever replacing one.
    virtual void link(const std::filesystem::path& existing, const std::filesystem::path& newName,
                      std::error_code& error) = 0;
    // A file (bytes, as many as it had when opened, and permissions), a link
    // as a link, or a folder with everything below it; EEXIST when something
    // is at the target, ENOTSUP for a FIFO, socket or device (also one inside
    // a folder; what was copied before it stays). The copy is not synced.
    virtual void copy(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& error) = 0;
    virtual void setPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                                std::error_code& error) = 0;
    // Makes the names created, removed and renamed in the folder durable.
    virtual void syncFolder(const std::filesystem::path& folder, std::error_code& error) = 0;

    // Built on the operations above.
    bool exists(const std::filesystem::path& path, std::error_code& error);
    // The whole file; empty with the error on failure.
    std::string readFile(const std::filesystem::path& path, std::error_code& error);
    // Replaces the file's contents in place (not atomic, not synced).
    void writeFile(const std::filesystem::path& path, std::string_view bytes, std::error_code& error,
                   std::filesystem::perms permissions = defaultFilePermissions);
    // The folder and every missing folder above it; an existing folder is no error.
    void createDirectories(const std::filesystem::path& path, std::error_code& error,
                           std::filesystem::perms permissions = defaultFolderPermissions);
    // As above, and appends to `made` each folder this call created, outermost
    // first (on failure too: those made before it).
    void createDirectories(const std::filesystem::path& path, std::error_code& error,
                           std::vector<std::filesystem::path>& made,
                           std::filesystem::perms permissions = defaultFolderPermissions);
    // Makes a file's contents durable, as File::sync.
    void syncFile(const std::filesystem::path& path, std::error_code& error);
    // A new file in the folder named prefix + six random letters and digits +
    // suffix, opened as createNew (so no two callers get the same one); its
    // path in `created`.
    std::unique_ptr<File> createUniqueFile(const std::filesystem::path& folder, std::string_view prefix,
                                           std::string_view suffix, std::filesystem::path& created,
                                           std::error_code& error,
                                           std::filesystem::perms permissions = ownerOnlyFilePermissions);

    // The file system code should use; never nullptr.
    static std::shared_ptr<FileSystem> current();
    // nullptr puts the real one back.
    static void setCurrent(std::shared_ptr<FileSystem> fileSystem);
    // The real file system.
    static std::shared_ptr<FileSystem> posix();
};

// Installs a file system as the current one for its lifetime, then puts the
// previous one back (tests).
class ScopedCurrentFileSystem {
public:
    explicit ScopedCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem);
    ~ScopedCurrentFileSystem();
    ScopedCurrentFileSystem(const ScopedCurrentFileSystem&) = delete;
    ScopedCurrentFileSystem& operator=(const ScopedCurrentFileSystem&) = delete;

private:
    std::shared_ptr<FileSystem> previous_;
};
