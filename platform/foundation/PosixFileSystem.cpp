/*
 * Implements File and the file system calls on POSIX system calls, reporting each outcome through
 * a std::error_code that is cleared on success. open hands a checked descriptor to PosixFile,
 * whose reads and writes loop until the whole span has moved and retry calls a signal interrupted.
 * Descriptor closes the descriptor on every early return. status and linkStatus read statx and
 * treat a missing path as no error. copy refuses an existing destination, then copyItem walks the
 * source recursively, recreating symlinks, folders and regular files, each given its final
 * permissions only after it has been filled.
 */
#include "platform/foundation/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

// errno is read at the call, so this must come straight after the failing system call, before
// anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retryingInterrupts(Call call) {
    // Only EINTR is retried; any other -1 is returned with errno as the call set it, and the same
    // loop serves calls returning int or ssize_t.
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

class Descriptor {
public:
    // Owns one descriptor; the destructor skips a negative value, which is what release and take
    // leave behind.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // The close(2) result; the descriptor is gone either way.
    int release() { return ::close(std::exchange(fd_, -1)); }
    // Hands the descriptor over without closing it.
    int take() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}

    // A short count with no error means the end of the file was reached.
    std::size_t read(std::span<char> buffer, std::error_code& error) override {
        return transfer(buffer.size(), error, [&](std::size_t done) {
            return ::read(fd_.get(), buffer.data() + done, buffer.size() - done);
        });
    }

    // The offset advances with each pass: 100 bytes asked at offset 4096, of which 60 move first,
    // continue at 4156. pread leaves the descriptor's own position unchanged.
    std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) override {
        return transfer(buffer.size(), error, [&](std::size_t done) {
            return ::pread(fd_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        });
    }

    void write(std::string_view bytes, std::error_code& error) override {
        const std::size_t written = transfer(bytes.size(), error, [&](std::size_t done) {
            return ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        });
        requireWhole(written, bytes.size(), error);
    }

    void writeAt(std::uint64_t offset, std::string_view bytes, std::error_code& error) override {
        const std::size_t written = transfer(bytes.size(), error, [&](std::size_t done) {
            return ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        });
        requireWhole(written, bytes.size(), error);
    }

    void seek(std::uint64_t offset, std::error_code& error) override {
        // Sets the position that read and write use; readAt and writeAt do not depend on it.
        report(::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0, error);
    }

    void truncate(std::uint64_t size, std::error_code& error) override {
        report(retryingInterrupts([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(size)); }) == 0, error);
    }

    std::uint64_t size(std::error_code& error) override {
        struct stat info {};
        // On failure this answers 0 with the error set; 0 with no error is an empty file.
        if (!report(::fstat(fd_.get(), &info) == 0, error)) return 0;
        return static_cast<std::uint64_t>(info.st_size);
    }

    void sync(std::error_code& error) override { report(::fsync(fd_.get()) == 0, error); }

    void close(std::error_code& error) override {
        // After a close the descriptor is -1, so a second close reports bad_file_descriptor rather
        // than closing a number that may have been reused.
        if (fd_.get() < 0) {
            error = std::make_error_code(std::errc::bad_file_descriptor);
            return;
        }
        // Not retried: after EINTR the descriptor is already closed on Linux.
        report(fd_.release() == 0, error);
    }

private:
    static bool report(bool succeeded, std::error_code& error) {
        error = succeeded ? std::error_code() : lastError();
        return succeeded;
    }

    // A write that stopped short without an error still failed.
    static void requireWhole(std::size_t written, std::size_t wanted, std::error_code& error) {
        if (!error && written < wanted) error = std::make_error_code(std::errc::io_error);
    }

    // Repeats a read or write until `total` bytes moved, the end of the file
    // (a read of 0) or an error.
    template <typename Step>
    static std::size_t transfer(std::size_t total, std::error_code& error, Step step) {
        // Cleared first, so a caller sees no stale error when total is 0 and the loop never runs.
        error.clear();
        std::size_t done = 0;
        while (done < total) {
            const ssize_t moved = retryingInterrupts([&] { return step(done); });
            if (moved < 0) {
                error = lastError();
                break;
            }
            // A read of 0 is the end of the file; a write of 0 also ends the loop, and
            // requireWhole then turns it into io_error.
            if (moved == 0) break;
            done += static_cast<std::size_t>(moved);
        }
        return done;
    }

    Descriptor fd_;
};

struct FolderCloser {
    // The deleter of the directory stream in list, so the stream is closed on every return.
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// replace truncates, append writes only at the end, and createNew fails with EEXIST when the path
// exists; a value outside the enumeration opens read-only.
int openFlags(OpenMode mode) {
    switch (mode) {
    case OpenMode::read: return O_RDONLY;
    case OpenMode::update: return O_RDWR;
    case OpenMode::updateOrCreate: return O_RDWR | O_CREAT;
    case OpenMode::replace: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::append: return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::createNew: return O_RDWR | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

// The seconds and nanoseconds are summed before converting: tv_sec 10 and tv_nsec 500000000 give
// 10.5 s after the epoch, in system_clock's ticks.
std::chrono::system_clock::time_point timeOf(const struct statx_timestamp& stamp) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(stamp.tv_sec) +
                                                                          nanoseconds(stamp.tv_nsec)));
}

FileStatus statusOf(const fs::path& path, int flags, std::error_code& error) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        const int cause = errno;
        // Nothing there is an answer, not a failure.
        if (cause == ENOENT || cause == ENOTDIR) {
            error.clear();
        } else {
            error = {cause, std::generic_category()};
        }
        return {};
    }
    error.clear();
    FileStatus status;
    status.type = typeOf(info.stx_mode);
    status.size = info.stx_size;
    // Keeps the low twelve mode bits: read, write and execute for owner, group and others, plus
    // setuid, setgid and sticky.
    status.permissions = static_cast<fs::perms>(info.stx_mode & 07777);
    status.modified = timeOf(info.stx_mtime);
    // The birth time is used only when the file system reports it in stx_mask; otherwise the
    // status-change time stands in.
    status.created = timeOf((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime);
    // Device and inode together identify the file, so two paths with equal ids reach the same
    // file.
    status.id = {::makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    status.linkCount = info.stx_nlink;
    return status;
}

void report(bool succeeded, std::error_code& error) { error = succeeded ? std::error_code() : lastError(); }

}  // namespace

std::unique_ptr<File> PosixFileSystem::open(const fs::path& path, OpenMode mode, std::error_code& error,
                                            fs::perms permissions) {
    // Non-blocking, so that a FIFO without a writer (or a device) answers at
    // once; what the descriptor reaches is then checked on the descriptor
    // itself, so nothing can be swapped in between.
    Descriptor fd(retryingInterrupts([&] {
        // O_CLOEXEC keeps the descriptor out of programs this process executes, and O_NOCTTY stops
        // a terminal from becoming the controlling one. `permissions` counts only when O_CREAT
        // creates the file.
        return ::open(path.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                      static_cast<mode_t>(permissions));
    }));
    if (fd.get() < 0) {
        error = lastError();
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastError();
        return nullptr;
    }
    // Regular files and directories pass; FIFOs, sockets and devices are refused with
    // not_supported.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_supported);
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Turns O_NONBLOCK off again so later reads and writes block as usual; the flags are read
    // first so that others, such as O_APPEND, stay set.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = lastError();
        return nullptr;
    }
    error.clear();
    // take gives up ownership, so the local Descriptor no longer closes it.
    return std::make_unique<PosixFile>(fd.take());
}

FileStatus PosixFileSystem::status(const fs::path& path, std::error_code& error) {
    return statusOf(path, 0, error);
}

FileStatus PosixFileSystem::linkStatus(const fs::path& path, std::error_code& error) {
    return statusOf(path, AT_SYMLINK_NOFOLLOW, error);
}

fs::path PosixFileSystem::readLink(const fs::path& path, std::error_code& error) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            error = lastError();
            return {};
        }
        // readlink writes no terminating NUL and at most the buffer's size, so a length equal to
        // the size may be cut short. The buffer then doubles, 256 to 512 to 1024, until the length
        // is smaller.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            error.clear();
            return target;
        }
        target.resize(target.size() * 2);  // it may have been cut short
    }
}

std::vector<std::string> PosixFileSystem::list(const fs::path& folder, std::error_code& error) {
    std::unique_ptr<DIR, FolderCloser> entries(::opendir(folder.c_str()));
    if (!entries) {
        error = lastError();
        return {};
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir answers null both at the end and on failure; resetting errno before each call
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (!entry) break;
        const std::string_view name = entry->d_name;
        // "." and ".." are skipped, so the names are only real entries, in readdir's order, which
        // is not sorted.
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) {
        error = lastError();
        return {};
    }
    error.clear();
    return names;
}

void PosixFileSystem::createDirectory(const fs::path& path, std::error_code& error, fs::perms permissions) {
    report(::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0, error);
}

// remove(3) deletes a file or an empty folder; a missing path answers false without an error.
bool PosixFileSystem::remove(const fs::path& path, std::error_code& error) {
    if (::remove(path.c_str()) == 0) {
        error.clear();
        return true;
    }
    if (errno == ENOENT) {
        error.clear();
    } else {
        error = lastError();
    }
    return false;
}

std::uintmax_t PosixFileSystem::removeAll(const fs::path& path, std::error_code& error) {
    // std::filesystem::remove_all does the recursion; on any error the count answered is 0, even
    // if some entries are already gone.
    const std::uintmax_t removed = fs::remove_all(path, error);
    return error ? 0 : removed;
}

void PosixFileSystem::rename(const fs::path& from, const fs::path& to, std::error_code& error) {
    report(::rename(from.c_str(), to.c_str()) == 0, error);
}

void PosixFileSystem::link(const fs::path& existing, const fs::path& newName, std::error_code& error) {
    report(::link(existing.c_str(), newName.c_str()) == 0, error);
}

void PosixFileSystem::copy(const fs::path& from, const fs::path& to, std::error_code& error) {
    // linkStatus does not follow links, so even a dangling symlink at `to` counts as existing and
    // is refused with file_exists.
    if (linkStatus(to, error).exists()) {
        error = std::make_error_code(std::errc::file_exists);
        return;
    }
    // A failure of the check itself, other than nothing being there, stops the copy.
    if (error) return;
    copyItem(from, to, error);
}

void PosixFileSystem::copyItem(const fs::path& from, const fs::path& to, std::error_code& error) {
    // Links are not followed, so a symlink is copied as a link with the same target text, not as
    // what it points to.
    const FileStatus item = linkStatus(from, error);
    if (error) return;
    switch (item.type) {
    case FileType::none: error = std::make_error_code(std::errc::no_such_file_or_directory); return;
    case FileType::symlink: {
        const fs::path target = readLink(from, error);
        if (!error) report(::symlink(target.c_str(), to.c_str()) == 0, error);
        return;
    }
    case FileType::directory: {
        // Writable while it is filled, then given the source's permissions.
        createDirectory(to, error, fs::perms::owner_all);
        if (error) return;
        for (const std::string& name : list(from, error)) {
            copyItem(from / name, to / name, error);
            if (error) return;
        }
        // Skipped when list failed, since list then answers an empty vector with the error set.
        if (!error) setPermissions(to, item.permissions, error);
        return;
    }
    case FileType::regular: copyFile(from, to, item.permissions, error); return;
    case FileType::other: error = std::make_error_code(std::errc::not_supported); return;
    }
}

void PosixFileSystem::copyFile(const fs::path& from, const fs::path& to, fs::perms permissions,
                               std::error_code& error) {
    auto source = open(from, OpenMode::read, error);  // refuses what became a FIFO or a device meanwhile
    if (!source) return;
    const std::uint64_t size = source->size(error);  // a file that grows meanwhile is copied at this length
    if (error) return;
    // createNew fails if `to` has appeared since the check in copy; the copy stays owner
    // read-write until it is finished.
    auto copy = open(to, OpenMode::createNew, error, fs::perms::owner_read | fs::perms::owner_write);
    if (!copy) return;
    // The buffer is min(size, 1 MiB): a 2.5 MiB file is read as 1, 1 and 0.5 MiB. An empty file
    // gets an empty buffer and skips the loop, which leaves an empty copy.
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)), '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
        const std::size_t count = source->read(std::span<char>(buffer.data(), wanted), error);
        // A count of 0 means the source shrank; the loop stops, and the copy keeps what was read.
        if (error || count == 0) break;
        copy->write(std::string_view(buffer.data(), count), error);
        if (error) return;
        done += count;
    }
    if (error) return;
    // The copy is closed explicitly so that a failing close is reported; only after that does it
    // get the source's permissions.
    copy->close(error);
    if (!error) setPermissions(to, permissions, error);
}

void PosixFileSystem::setPermissions(const fs::path& path, fs::perms permissions, std::error_code& error) {
    report(::chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0, error);
}

void PosixFileSystem::syncFolder(const fs::path& folder, std::error_code& error) {
    // O_DIRECTORY makes the open fail unless the path is a folder. An fsync of a folder's
    // descriptor flushes its entries, so creations, renames and removals in it last.
    Descriptor fd(retryingInterrupts([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (fd.get() < 0) {
        error = lastError();
        return;
    }
    report(::fsync(fd.get()) == 0, error);
}
