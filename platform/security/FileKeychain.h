#pragma once
// The program's keychain: items kept in one file below the device root,
// encrypted with AES-256-GCM under a device key that is created on first use
// and kept beside it, outside the app's data folders. Files are owner-only and
// replaced atomically (temporary file, fsync, rename).
//
// A file that cannot be read or decrypted makes every operation fail
// (errSecIO / errSecDecode) and is never overwritten.

#include "platform/security/Keychain.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

class FileKeychain : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path rootDir);

    OSStatus copyItemData(const std::string& service, const std::string& account, std::string& data) override;
    OSStatus addItem(const std::string& service, const std::string& account, const std::string& data) override;
    OSStatus updateItem(const std::string& service, const std::string& account, const std::string& data) override;
    OSStatus deleteItem(const std::string& service, const std::string& account) override;
    OSStatus copyAccounts(const std::string& service, std::vector<std::string>& accounts) override;

    // Where the keychain keeps its files below the root.
    static std::filesystem::path keychainFolder(const std::filesystem::path& rootDir);
    std::filesystem::path itemsFile() const;
    std::filesystem::path deviceKeyFile() const;

private:
    using Items = std::map<std::pair<std::string, std::string>, std::string>;

    OSStatus loadLocked();
    OSStatus saveLocked(const Items& items);

    std::filesystem::path folder_;
    std::mutex mutex_;  // guards everything below and the files
    bool loaded_ = false;
    Items items_;
    std::string deviceKey_;
};
