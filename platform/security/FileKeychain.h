#pragma once
// The program's keychain: items kept in one file below the device root,
// encrypted with AES-256-GCM under a device key that is created on first use
// and kept beside it, outside the app's data folders (FileKeychainFormat.h has
// the layout). Files go through the FileSystem seam, owner-only, replaced
// atomically (AtomicFileWriter: temporary file, sync, rename, folder sync): a
// change reported done survives a power cut.
//
// A file that cannot be read or decrypted makes every operation fail
// (errSecIO / errSecDecode) and is never overwritten.

#include "platform/foundation/FileSystem.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainItems.h"

#include <filesystem>
#include <functional>
#include <mutex>

class FileKeychain : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path rootDir,
                          std::shared_ptr<FileSystem> fileSystem = FileSystem::current());

    OSStatus listItems(std::vector<KeychainItemAttributes>& items) override;

    // Where the keychain keeps its files below the root.
    static std::filesystem::path keychainFolder(const std::filesystem::path& rootDir);
    std::filesystem::path itemsFile() const;
    std::filesystem::path deviceKeyFile() const;

protected:
    OSStatus addStored(const KeychainItemAttributes& attributes, const std::string& data) override;
    OSStatus updateStored(const KeychainQuery& query, const std::string& data) override;
    OSStatus copyStored(const KeychainQuery& query, KeychainMatchLimit limit, std::vector<KeychainItem>& found) override;
    OSStatus deleteStored(const KeychainQuery& query) override;

private:
    OSStatus loadLocked();
    bool writeLocked(const std::filesystem::path& file, const std::string& bytes, bool replaceExisting);
    // Applies the change to a copy of the items and keeps it once it is on disk.
    OSStatus changeLocked(const std::function<OSStatus(KeychainItems&)>& change);

    const std::shared_ptr<FileSystem> fileSystem_;
    const std::filesystem::path folder_;  // <root>/system/keychain
    std::mutex mutex_;  // guards everything below and the files
    bool loaded_ = false;
    KeychainItems items_;
    std::string deviceKey_;
};
