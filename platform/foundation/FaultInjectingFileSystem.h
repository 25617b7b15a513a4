#pragma once
// A file system for tests, over another one (the real one by default). It
//   - fails chosen calls: the nth call of an operation (counted from when the
//     fault was injected, among the calls on a matching path) fails with a
//     chosen errno and does nothing, e.g. ENOSPC on the 3rd write or EIO on
//     the 1st rename; a persistent fault fails every later call too;
//   - loses what was never made durable: simulateCrash() puts every file and
//     folder back as a power cut would leave them (see UnsyncedChanges.h for
//     the model), and the files opened before it fail with EIO from then on;
//   - stops at a chosen call as a power cut would: from a fault marked
//     andPowerCut() on, every call of every operation fails with EIO, so the
//     code under test gets nothing more done on the disk (then simulateCrash()
//     and clearFaults() bring up the machine again).
//
// Install it for the code under test with ScopedCurrentFileSystem. Calls may
// come from any thread: they are serialised.

#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

enum class FileOperation {
    open, read, write, seek, truncate, size, sync, close,
    status, linkStatus, list, createDirectory, remove, removeAll, rename, link, copy, setPermissions, syncFolder,
    readLink,
};
std::string_view fileOperationName(FileOperation operation);

struct FileFault {
    // The nth call of the operation made after the fault was injected (1: the
    // next one) fails with the errno and does nothing.
    explicit FileFault(FileOperation failing, int error = EIO, int call = 1)
        : operation(failing), errorNumber(error), nth(call) {}
    // Every call after the nth fails too (a full disk).
    FileFault& andLaterCalls() {
        persistent = true;
        return *this;
    }
    // When it fires, every later call of every operation fails with EIO too,
    // until the faults are cleared: the machine lost power at this call.
    FileFault& andPowerCut() {
        powerCut = true;
        return *this;
    }
    // Only calls on a path containing the text count (one of the two paths of
    // rename, link and copy; for an open file's calls, the path it was opened by).
    FileFault& onPathsContaining(std::string text) {
        pathContains = std::move(text);
        return *this;
    }

    FileOperation operation;
    int errorNumber;
    int nth;
    bool persistent = false;
    bool powerCut = false;
    std::string pathContains;
};

class FaultInjectingFileSystem final : public FileSystem {
public:
    explicit FaultInjectingFileSystem(std::shared_ptr<FileSystem> base = FileSystem::posix());
    ~FaultInjectingFileSystem() override;

    void inject(FileFault fault);
    // Also ends a power cut.
    void clearFaults();
    // A fault marked andPowerCut() has fired (and the faults were not cleared since).
    bool poweredOff() const;
    // Calls of the operation made so far, failed ones included.
    int callCount(FileOperation operation) const;

    // Drops every change not made durable, as a power cut would.
    void simulateCrash();
    // Counts the present state as durable (after setting up a test's files).
    void forgetUnsynced();

    std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode, std::error_code& error,
                               std::filesystem::perms permissions = defaultFilePermissions) override;
    FileStatus status(const std::filesystem::path& path, std::error_code& error) override;
    FileStatus linkStatus(const std::filesystem::path& path, std::error_code& error) override;
    std::filesystem::path readLink(const std::filesystem::path& path, std::error_code& error) override;
    std::vector<std::string> list(const std::filesystem::path& folder, std::error_code& error) override;
    void createDirectory(const std::filesystem::path& path, std::error_code& error,
                         std::filesystem::perms permissions = defaultFolderPermissions) override;
    bool remove(const std::filesystem::path& path, std::error_code& error) override;
    std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override;
    void link(const std::filesystem::path& existing, const std::filesystem::path& newName,
              std::error_code& error) override;
    void copy(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override;
    void setPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                        std::error_code& error) override;
    void syncFolder(const std::filesystem::path& folder, std::error_code& error) override;

private:
    friend class FaultInjectingFile;
    struct State;
    std::shared_ptr<State> state_;  // shared with the files it opened
};
