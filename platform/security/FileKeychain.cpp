#include "platform/security/FileKeychain.h"

#include "platform/security/FileKeychainFormat.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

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

enum class Replace { allowed, never };

// Temporary file beside the target, fsync, rename (or link, when an existing
// target must never be replaced), fsync of the folder.
bool writeFileAtomically(const fs::path& target, const std::string& bytes, Replace replace = Replace::allowed) {
    std::string pattern = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) return false;
    bool ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 &&
              fd.closeNow();
    if (ok && replace == Replace::allowed) {
        ok = ::rename(pattern.c_str(), target.c_str()) == 0;
    } else if (ok) {
        ok = ::link(pattern.c_str(), target.c_str()) == 0;
        ::unlink(pattern.c_str());
    }
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

FileKeychain::FileKeychain(fs::path rootDir) : folder_(keychainFolder(rootDir)) {}

fs::path FileKeychain::keychainFolder(const fs::path& rootDir) { return rootDir / "system" / "keychain"; }
fs::path FileKeychain::itemsFile() const { return folder_ / "items"; }
fs::path FileKeychain::deviceKeyFile() const { return folder_ / "device.key"; }

OSStatus FileKeychain::loadLocked() {
    if (loaded_) return errSecSuccess;
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) return errSecIO;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return errSecIO;

    const bool itemsExist = fs::exists(itemsFile(), error);
    if (error) return errSecIO;
    const bool keyExists = fs::exists(deviceKeyFile(), error);
    if (error) return errSecIO;
    if (keyExists) {
        auto key = readFile(deviceKeyFile());
        if (!key) return errSecIO;
        if (key->size() != FileKeychainFormat::deviceKeySize) return errSecDecode;
        deviceKey_ = std::move(*key);
    } else if (itemsExist) {
        // Without its key the file cannot be read; never replace it.
        return errSecDecode;
    } else {
        std::string key(FileKeychainFormat::deviceKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
            return errSecAllocate;
        }
        // Never replaces a key that appeared meanwhile: that one may already seal items.
        if (!writeFileAtomically(deviceKeyFile(), key, Replace::never)) return errSecIO;
        deviceKey_ = std::move(key);
    }

    KeychainItems items;
    if (itemsExist) {
        auto sealed = readFile(itemsFile());
        if (!sealed) return errSecIO;
        auto stored = FileKeychainFormat::unseal(deviceKey_, *sealed);
        if (!stored) return errSecDecode;
        for (const auto& item : *stored) {
            if (items.add(item.attributes, item.data) != errSecSuccess) return errSecDecode;
        }
    }
    items_ = std::move(items);
    loaded_ = true;
    return errSecSuccess;
}

OSStatus FileKeychain::changeLocked(const std::function<OSStatus(KeychainItems&)>& change) {
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    KeychainItems next = items_;
    if (OSStatus status = change(next); status != errSecSuccess) return status;
    std::vector<KeychainItem> all;
    next.copy({}, KeychainMatchLimit::all, all);
    auto sealed = FileKeychainFormat::seal(deviceKey_, all);
    for (auto& item : all) OPENSSL_cleanse(item.data.data(), item.data.size());
    if (!sealed) return errSecAllocate;
    if (!writeFileAtomically(itemsFile(), *sealed)) return errSecIO;
    items_ = std::move(next);
    return errSecSuccess;
}

OSStatus FileKeychain::listItems(std::vector<KeychainItemAttributes>& items) {
    std::lock_guard lock(mutex_);
    items.clear();
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    items = items_.attributes();
    return errSecSuccess;
}

OSStatus FileKeychain::addStored(const KeychainItemAttributes& attributes, const std::string& data) {
    std::lock_guard lock(mutex_);
    return changeLocked([&](KeychainItems& items) { return items.add(attributes, data); });
}

OSStatus FileKeychain::updateStored(const KeychainQuery& query, const std::string& data) {
    std::lock_guard lock(mutex_);
    return changeLocked([&](KeychainItems& items) { return items.update(query, data); });
}

OSStatus FileKeychain::copyStored(const KeychainQuery& query, KeychainMatchLimit limit,
                                  std::vector<KeychainItem>& found) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    return items_.copy(query, limit, found);
}

OSStatus FileKeychain::deleteStored(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    return changeLocked([&](KeychainItems& items) { return items.remove(query); });
}
