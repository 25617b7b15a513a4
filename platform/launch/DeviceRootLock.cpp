#include "platform/launch/DeviceRootLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The process id the holder wrote, when the file holds one.
std::optional<pid_t> holderNamedIn(int fd) {
    char text[32];
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text, text + size, pid);
    if (error != std::errc() || pid <= 0 || (end != text + size && *end != '\n')) return std::nullopt;
    return pid;
}

void writeOwnId(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // Only a courtesy for whoever is turned away: a failure changes nothing.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) return;
}

// The file opened, created owner-only when missing (`created` says whether
// this call made it); -1 with errno on failure.
int openOrCreate(const std::filesystem::path& file, bool& created) {
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    for (;;) {
        const int fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
        if (fd >= 0 || errno != EEXIST) return fd;
        const int existing = ::open(file.c_str(), flags);
        if (existing >= 0 || errno != ENOENT) return existing;
        // Removed between the two: try again.
    }
}

}  // namespace

DeviceRootLock::DeviceRootLock(const std::filesystem::path& file) {
    fd_ = openOrCreate(file, createdFile_);
    if (fd_ < 0) throwErrno("cannot open " + file.string());
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        std::optional<pid_t> holder = error == EWOULDBLOCK ? holderNamedIn(fd_) : std::nullopt;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) throw Busy(holder);
        errno = error;
        throwErrno("cannot lock " + file.string());
    }
    writeOwnId(fd_);
}

DeviceRootLock::~DeviceRootLock() {
    if (fd_ >= 0) ::close(fd_);
}

DeviceRootLock::DeviceRootLock(DeviceRootLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), createdFile_(other.createdFile_) {}

DeviceRootLock& DeviceRootLock::operator=(DeviceRootLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        createdFile_ = other.createdFile_;
    }
    return *this;
}
