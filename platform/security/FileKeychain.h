#pragma once
// The program's keychain: items kept in one file below the device root,
// encrypted with AES-256-GCM under a device key that is created on first use
// and kept beside it, outside the app's data folders (FileKeychainFormat.h has
// the layout). Files go through the FileSystem seam, owner-only, replaced
// atomically (AtomicFileWriter: temporary file, sync, rename, folder sync): a
// change reported done survives a power cut.
//
// A file that cannot be read or decrypted (or a device key that cannot) makes
// every operation fail (errSecIO / errSecDecode) and is never overwritten:
// the next add or update first moves it aside ("<name>.damaged", beside it;
// with the items, when the key is what is damaged) and starts an empty
// keychain. Deletes and look-ups leave it where it is.

#include "platform/foundation/FileSystem.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainItems.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FileKeychain : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path rootDir,
                          std::shared_ptr<FileSystem> fileSystem = FileSystem::current());

    // The program's keychain below the root: one standard-error line at once
    // when its files are damaged, naming the file and the fault (never its contents).
    static std::shared_ptr<FileKeychain> open(const std::filesystem::path& rootDir);

    OSStatus listItems(std::vector<KeychainItemAttributes>& items) override;
    // What makes the files unusable and what becomes of them; nothing when they load.
    std::optional<std::string> damage();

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
    // Loads the files once; a fault of theirs is kept in damage_.
    OSStatus loadLocked();
    OSStatus damagedLocked(OSStatus status, const std::filesystem::path& file, const std::string& fault,
                           std::vector<std::filesystem::path> files);
    // Loads, moving damaged files aside first so that a write can start afresh.
    OSStatus keepDamageAsideLocked();
    bool writeLocked(const std::filesystem::path& file, const std::string& bytes, bool replaceExisting);
    // Applies the change to a copy of the items and keeps it once it is on disk.
    // `replacesDamage`: a write that may move damaged files aside (adds and updates).
    OSStatus changeLocked(const std::function<OSStatus(KeychainItems&)>& change, bool replacesDamage);

    struct Damage {
        std::string description;  // the file and its fault, never its contents
        std::vector<std::filesystem::path> files;  // what goes aside before a write
    };

    const std::shared_ptr<FileSystem> fileSystem_;
    const std::filesystem::path folder_;  // <root>/system/keychain
    std::mutex mutex_;  // guards everything below and the files
    bool loaded_ = false;
    KeychainItems items_;
    std::string deviceKey_;
    std::optional<Damage> damage_;
};
