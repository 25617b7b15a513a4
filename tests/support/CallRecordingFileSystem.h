/*
 * Each FileSystem call is appended to a shared Log and then forwarded to the file system below.
 * Each file it opens is wrapped in a RecordingFile that logs into the same Log. Logging comes
 * before the call below runs, so calls that then fail are recorded too, and ranks follow the order
 * in which the lower file system sees them. One mutex guards the list and the per-operation
 * counts, so calls from several threads fall into one order. restart clears both, and files opened
 * earlier keep logging into the cleared log.
 */
#pragma once
// A file system for tests over another one (a FaultInjectingFileSystem, as a
// rule) that writes down every call made through it, in order, with its
// path: a fault-free run of an operation tells a crash test at which calls
// the disk changes, and each call can then be failed on its own, since the
// nth call of its kind here is the nth the file system below counts.

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/FileSystem.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct RecordedFileCall {
    FileOperation operation;
    std::filesystem::path path;
    std::filesystem::path otherPath;  // rename, link and copy: the target
    // Changes what is on the disk or makes it durable.
    bool changesDisk = false;
    // Its rank among the calls of its operation since the recording began (1: the first).
    int nthOfItsKind = 0;
};

class CallRecordingFileSystem final : public FileSystem {
public:
    // below must not be null: every call goes through it without a check.
    explicit CallRecordingFileSystem(std::shared_ptr<FileSystem> below) : log_(std::make_shared<Log>()) {
        log_->below = std::move(below);
    }

    // Forgets what was recorded; ranks count from here.
    void restart() {
        std::lock_guard lock(log_->mutex);
        log_->calls.clear();
        log_->counts.clear();
    }

    std::vector<RecordedFileCall> calls() const {
        std::lock_guard lock(log_->mutex);
        return log_->calls;
    }

    std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode, std::error_code& error,
                               std::filesystem::perms permissions = defaultFilePermissions) override {
        // Every mode but read and update is recorded as changing the disk.
        const bool creates = mode != OpenMode::read && mode != OpenMode::update;
        // Logged before opening, so an open that fails below still takes its rank.
        log_->add(FileOperation::open, path, {}, creates);
        auto file = log_->below->open(path, mode, error, permissions);
        // A failed open returns null, with whatever error the lower call left, and makes no
        // wrapper.
        if (!file) return nullptr;
        // The wrapper shares the log and keeps the path, so its reads and writes rank in the same
        // counts.
        return std::make_unique<RecordingFile>(log_, std::move(file), path);
    }
    FileStatus status(const std::filesystem::path& path, std::error_code& error) override {
        // Queries like this one are logged with changesDisk false and no other path.
        log_->add(FileOperation::status, path);
        return log_->below->status(path, error);
    }
    FileStatus linkStatus(const std::filesystem::path& path, std::error_code& error) override {
        log_->add(FileOperation::linkStatus, path);
        return log_->below->linkStatus(path, error);
    }
    std::filesystem::path readLink(const std::filesystem::path& path, std::error_code& error) override {
        log_->add(FileOperation::readLink, path);
        return log_->below->readLink(path, error);
    }
    std::vector<std::string> list(const std::filesystem::path& folder, std::error_code& error) override {
        log_->add(FileOperation::list, folder);
        return log_->below->list(folder, error);
    }
    void createDirectory(const std::filesystem::path& path, std::error_code& error,
                         std::filesystem::perms permissions = defaultFolderPermissions) override {
        log_->add(FileOperation::createDirectory, path, {}, true);
        log_->below->createDirectory(path, error, permissions);
    }
    bool remove(const std::filesystem::path& path, std::error_code& error) override {
        // Marked as changing the disk whether or not anything was there to remove.
        log_->add(FileOperation::remove, path, {}, true);
        return log_->below->remove(path, error);
    }
    std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) override {
        log_->add(FileOperation::removeAll, path, {}, true);
        return log_->below->removeAll(path, error);
    }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override {
        // from goes in path, to in otherPath.
        log_->add(FileOperation::rename, from, to, true);
        log_->below->rename(from, to, error);
    }
    void link(const std::filesystem::path& existing, const std::filesystem::path& newName,
              std::error_code& error) override {
        log_->add(FileOperation::link, existing, newName, true);
        log_->below->link(existing, newName, error);
    }
    void copy(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override {
        log_->add(FileOperation::copy, from, to, true);
        log_->below->copy(from, to, error);
    }
    void setPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                        std::error_code& error) override {
        log_->add(FileOperation::setPermissions, path, {}, true);
        log_->below->setPermissions(path, permissions, error);
    }
    void syncFolder(const std::filesystem::path& folder, std::error_code& error) override {
        // Marked as changing the disk because it makes earlier changes durable.
        log_->add(FileOperation::syncFolder, folder, {}, true);
        log_->below->syncFolder(folder, error);
    }

private:
    // Shared by the file system and each RecordingFile it made, so entries from both fall into one
    // sequence and one count per operation.
    struct Log {
        void add(FileOperation operation, const std::filesystem::path& path, const std::filesystem::path& other = {},
                 bool changesDisk = false) {
            std::lock_guard lock(mutex);
            // counts starts a new operation at 0, so the pre-increment stores its rank from 1.
            // After two writes and a read, the next write is ranked 3 and the read count stays 1.
            calls.push_back({operation, path, other, changesDisk, ++counts[operation]});
        }

        std::shared_ptr<FileSystem> below;
        mutable std::mutex mutex;
        std::vector<RecordedFileCall> calls;
        std::map<FileOperation, int> counts;
    };

    class RecordingFile final : public File {
    public:
        RecordingFile(std::shared_ptr<Log> log, std::unique_ptr<File> file, std::filesystem::path path)
            : log_(std::move(log)), file_(std::move(file)), path_(std::move(path)) {}

        std::size_t read(std::span<char> buffer, std::error_code& error) override {
            // read and readAt both log as FileOperation::read, so a test cannot tell them apart
            // and they share one count.
            log_->add(FileOperation::read, path_);
            return file_->read(buffer, error);
        }
        std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) override {
            log_->add(FileOperation::read, path_);
            return file_->readAt(offset, buffer, error);
        }
        void write(std::string_view bytes, std::error_code& error) override {
            // write and writeAt likewise share FileOperation::write and one count.
            log_->add(FileOperation::write, path_, {}, true);
            file_->write(bytes, error);
        }
        void writeAt(std::uint64_t offset, std::string_view bytes, std::error_code& error) override {
            log_->add(FileOperation::write, path_, {}, true);
            file_->writeAt(offset, bytes, error);
        }
        void seek(std::uint64_t offset, std::error_code& error) override {
            log_->add(FileOperation::seek, path_);
            file_->seek(offset, error);
        }
        void truncate(std::uint64_t size, std::error_code& error) override {
            log_->add(FileOperation::truncate, path_, {}, true);
            file_->truncate(size, error);
        }
        std::uint64_t size(std::error_code& error) override {
            log_->add(FileOperation::size, path_);
            return file_->size(error);
        }
        void sync(std::error_code& error) override {
            log_->add(FileOperation::sync, path_, {}, true);
            file_->sync(error);
        }
        void close(std::error_code& error) override {
            // Close is not marked as changing the disk; durability is recorded through sync and
            // syncFolder.
            log_->add(FileOperation::close, path_);
            file_->close(error);
        }

    private:
        // Keeps the log alive as long as the file, even past the file system.
        std::shared_ptr<Log> log_;
        std::unique_ptr<File> file_;
        std::filesystem::path path_;
    };

    std::shared_ptr<Log> log_;
};
