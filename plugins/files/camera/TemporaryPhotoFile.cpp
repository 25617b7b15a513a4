#include "plugins/files/camera/TemporaryPhotoFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Names tried before giving up on a folder that keeps answering "taken".
constexpr int kMaxNameAttempts = 100000;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const auto n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Reserves the next free name; nothing when the folder refuses.
std::optional<std::filesystem::path> reserveName(const std::filesystem::path& folder,
                                                 const std::function<std::int64_t()>& nextNumber) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        auto path = folder / numberedPhotoName(nextNumber());
        FileDescriptor reserved(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (reserved.valid()) return path;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Writes the data beside `target` and renames it into place.
bool replaceWith(const std::filesystem::path& target, const std::vector<std::uint8_t>& data) {
    std::string partial = target.string() + ".XXXXXX";
    FileDescriptor file(::mkstemp(partial.data()));
    if (!file.valid()) return false;
    const bool written = writeAll(file.get(), data) && ::fsync(file.get()) == 0 && file.close() &&
                         ::rename(partial.c_str(), target.c_str()) == 0;
    if (!written) ::unlink(partial.c_str());
    return written;
}

}  // namespace

std::string numberedPhotoName(std::int64_t number) { return "photo-" + std::to_string(number) + ".jpg"; }

std::optional<std::filesystem::path> writeNumberedPhoto(const std::filesystem::path& folder,
                                                        const std::vector<std::uint8_t>& data,
                                                        const std::function<std::int64_t()>& nextNumber) {
    auto path = reserveName(folder, nextNumber);
    if (!path) return std::nullopt;
    if (!replaceWith(*path, data)) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    return path;
}
