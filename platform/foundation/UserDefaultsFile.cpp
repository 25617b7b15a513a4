#include "platform/foundation/UserDefaultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeJson.h"

namespace fs = std::filesystem;

namespace user_defaults_file {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lastError() { return std::strerror(errno); }

}  // namespace

Loaded load(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error) && !error) return {};
    std::ifstream in(file, std::ios::binary);
    if (error || !in) return {{}, "cannot be opened"};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {{}, "cannot be read"};
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return {{}, "is not JSON"};
    if (!json.is_object()) return {{}, "is not a JSON object"};
    return {*fromJson(json).getObject(), std::nullopt};
}

std::optional<std::string> save(const fs::path& file, const BridgeObject& domain) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return error.message();
    const std::string bytes = toJson(BridgeValue(domain)).dump(2) + "\n";
    std::string temporary = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) return lastError();
    const bool written = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0 && fd.closeNow() && ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!written) {
        auto reason = lastError();
        ::unlink(temporary.c_str());
        return reason;
    }
    FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.get() >= 0) ::fsync(folder.get());
    return std::nullopt;
}

fs::path damagedCopy(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".damaged"); }

std::optional<std::string> keepDamaged(const fs::path& file) {
    if (::rename(file.c_str(), damagedCopy(file).c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return lastError();
}

}  // namespace user_defaults_file
