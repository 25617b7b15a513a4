#include "platform/security/FileKeychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view fileMagic = "PKC1";
constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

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

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> seal(const std::string& key, const std::string& plaintext) {
    std::string nonce(nonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1) {
        return std::nullopt;
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string ciphertext(plaintext.size(), '\0');
    std::string tag(tagSize, '\0');
    int length = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.data());
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keyBytes, nonceBytes) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(fileMagic.data()),
                          static_cast<int>(fileMagic.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ciphertext.data()), &length,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ciphertext.data()) + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), tag.data()) == 1;
    if (!ok) return std::nullopt;
    return std::string(fileMagic) + nonce + ciphertext + tag;
}

std::optional<std::string> unseal(const std::string& key, const std::string& sealed) {
    if (sealed.size() < fileMagic.size() + nonceSize + tagSize || sealed.compare(0, fileMagic.size(), fileMagic) != 0) {
        return std::nullopt;
    }
    const std::string nonce = sealed.substr(fileMagic.size(), nonceSize);
    std::string tag = sealed.substr(sealed.size() - tagSize);
    const std::string ciphertext =
        sealed.substr(fileMagic.size() + nonceSize, sealed.size() - fileMagic.size() - nonceSize - tagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plaintext(ciphertext.size(), '\0');
    int length = 0;
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(fileMagic.data()),
                          static_cast<int>(fileMagic.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                          reinterpret_cast<const unsigned char*>(ciphertext.data()),
                          static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + length, &length) == 1;
    if (!ok) return std::nullopt;
    return plaintext;
}

void appendField(std::string& out, const std::string& field) {
    const auto size = static_cast<std::uint32_t>(field.size());
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    out += field;
}

bool readField(const std::string& in, std::size_t& offset, std::string& field) {
    if (in.size() - offset < 4) return false;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(in[offset + i]);
    offset += 4;
    if (in.size() - offset < size) return false;
    field = in.substr(offset, size);
    offset += size;
    return true;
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
        if (key->size() != keySize) return errSecDecode;
        deviceKey_ = std::move(*key);
    } else if (itemsExist) {
        // Without its key the file cannot be read; never replace it.
        return errSecDecode;
    } else {
        std::string key(keySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
            return errSecAllocate;
        }
        // Never replaces a key that appeared meanwhile: that one may already seal items.
        if (!writeFileAtomically(deviceKeyFile(), key, Replace::never)) return errSecIO;
        deviceKey_ = std::move(key);
    }

    Items items;
    if (itemsExist) {
        auto sealed = readFile(itemsFile());
        if (!sealed) return errSecIO;
        auto plain = unseal(deviceKey_, *sealed);
        if (!plain) return errSecDecode;
        std::size_t offset = 0;
        while (offset < plain->size()) {
            std::string service, account, data;
            if (!readField(*plain, offset, service) || !readField(*plain, offset, account) ||
                !readField(*plain, offset, data)) {
                return errSecDecode;
            }
            items[{std::move(service), std::move(account)}] = std::move(data);
        }
    }
    items_ = std::move(items);
    loaded_ = true;
    return errSecSuccess;
}

OSStatus FileKeychain::saveLocked(const Items& items) {
    std::string plain;
    for (const auto& [key, data] : items) {
        appendField(plain, key.first);
        appendField(plain, key.second);
        appendField(plain, data);
    }
    auto sealed = seal(deviceKey_, plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!sealed) return errSecAllocate;
    if (!writeFileAtomically(itemsFile(), *sealed)) return errSecIO;
    items_ = items;
    return errSecSuccess;
}

OSStatus FileKeychain::copyItemData(const std::string& service, const std::string& account, std::string& data) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    auto it = items_.find({service, account});
    if (it == items_.end()) return errSecItemNotFound;
    data = it->second;
    return errSecSuccess;
}

OSStatus FileKeychain::addItem(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    if (items_.contains({service, account})) return errSecDuplicateItem;
    Items next = items_;
    next[{service, account}] = data;
    return saveLocked(next);
}

OSStatus FileKeychain::updateItem(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    if (!items_.contains({service, account})) return errSecItemNotFound;
    Items next = items_;
    next[{service, account}] = data;
    return saveLocked(next);
}

OSStatus FileKeychain::deleteItem(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    if (!items_.contains({service, account})) return errSecItemNotFound;
    Items next = items_;
    next.erase({service, account});
    return saveLocked(next);
}

OSStatus FileKeychain::copyAccounts(const std::string& service, std::vector<std::string>& accounts) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    accounts.clear();
    for (const auto& [key, data] : items_) {
        if (key.first == service) accounts.push_back(key.second);
    }
    return errSecSuccess;
}
