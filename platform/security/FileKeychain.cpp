#include "platform/security/FileKeychain.h"

#include "platform/security/FileKeychainFormat.h"

#include "platform/foundation/AtomicFileWriter.h"

#include <openssl/rand.h>

namespace fs = std::filesystem;

FileKeychain::FileKeychain(fs::path rootDir, std::shared_ptr<FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem)), folder_(keychainFolder(rootDir)) {}

// Put in place atomically; an existing target is never replaced unless asked.
bool FileKeychain::writeLocked(const fs::path& file, const std::string& bytes, bool replaceExisting) {
    std::error_code error;
    return writeFileAtomically(file, bytes, error,
                               {.permissions = ownerOnlyFilePermissions,
                                .replaceExisting = replaceExisting,
                                .requireDurableName = true},
                               fileSystem_);
}

fs::path FileKeychain::keychainFolder(const fs::path& rootDir) { return rootDir / "system" / "keychain"; }
fs::path FileKeychain::itemsFile() const { return folder_ / "items"; }
fs::path FileKeychain::deviceKeyFile() const { return folder_ / "device.key"; }

OSStatus FileKeychain::loadLocked() {
    if (loaded_) return errSecSuccess;
    std::error_code error;
    fileSystem_->createDirectories(folder_, error);
    if (!error) fileSystem_->setPermissions(folder_, fs::perms::owner_all, error);
    // The folders' names must last too, or a power cut could lose the key with them.
    const fs::path systemFolder = folder_.parent_path();
    if (!error) fileSystem_->syncFolder(systemFolder, error);
    if (!error) fileSystem_->syncFolder(systemFolder.parent_path(), error);
    const bool itemsExist = !error && fileSystem_->exists(itemsFile(), error);
    const bool keyExists = !error && fileSystem_->exists(deviceKeyFile(), error);
    if (error) return errSecIO;
    if (keyExists) {
        std::string key = fileSystem_->readFile(deviceKeyFile(), error);
        if (error) return errSecIO;
        if (key.size() != FileKeychainFormat::deviceKeySize) return errSecDecode;
        deviceKey_ = std::move(key);
    } else if (itemsExist) {
        // Without its key the file cannot be read; never replace it.
        return errSecDecode;
    } else {
        std::string key(FileKeychainFormat::deviceKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
            return errSecAllocate;
        }
        // Never replaces a key that appeared meanwhile: that one may already seal items.
        if (!writeLocked(deviceKeyFile(), key, false)) return errSecIO;
        deviceKey_ = std::move(key);
    }

    KeychainItems items;
    if (itemsExist) {
        const std::string sealed = fileSystem_->readFile(itemsFile(), error);
        if (error) return errSecIO;
        auto stored = FileKeychainFormat::unseal(deviceKey_, sealed);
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
    if (!writeLocked(itemsFile(), *sealed, true)) return errSecIO;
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
