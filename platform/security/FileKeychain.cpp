/*
 * Stores keychain items in a sealed "items" file, encrypted with a random device key kept beside
 * it in "device.key". Each public call holds mutex_ and loads lazily through loadLocked; after one
 * successful load, loaded_ keeps later calls from reading the files again. A change copies items_,
 * edits the copy, seals and writes it, and only then adopts it. Damage found while loading is kept
 * in damage_ with the files it spoils. Adding or updating first moves those files aside and
 * reloads; listing, copying and deleting keep failing until then.
 */
#include "platform/security/FileKeychain.h"

#include "platform/security/FileKeychainFormat.h"

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/SystemLog.h"

#include <openssl/rand.h>

namespace fs = std::filesystem;

namespace {

// Builds the fault text recorded in damage_ when a file read fails.
std::string unreadable(const std::error_code& error) { return "cannot be read (" + error.message() + ")"; }

}  // namespace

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

// A root of "/data" gives "/data/system/keychain"; loadLocked syncs "/data/system" and "/data",
// the two folders above it.
fs::path FileKeychain::keychainFolder(const fs::path& rootDir) { return rootDir / "system" / "keychain"; }
fs::path FileKeychain::itemsFile() const { return folder_ / "items"; }
fs::path FileKeychain::deviceKeyFile() const { return folder_ / "device.key"; }

// Returns the status so that callers can record damage and return in one expression; loaded_ stays
// false, so the next call loads again.
OSStatus FileKeychain::damagedLocked(OSStatus status, const fs::path& file, const std::string& fault,
                                     std::vector<fs::path> files) {
    damage_ = Damage{file.string() + " " + fault, std::move(files)};
    return status;
}

OSStatus FileKeychain::loadLocked() {
    if (loaded_) return errSecSuccess;
    // Cleared so that a retry which succeeds leaves no stale description.
    damage_.reset();
    std::error_code error;
    fileSystem_->createDirectories(folder_, error);
    // Each step runs only if the ones before succeeded, so the first error is kept and becomes
    // errSecIO below.
    if (!error) fileSystem_->setPermissions(folder_, fs::perms::owner_all, error);
    // The folders' names must last too, or a power cut could lose the key with them.
    const fs::path systemFolder = folder_.parent_path();
    if (!error) fileSystem_->syncFolder(systemFolder, error);
    if (!error) fileSystem_->syncFolder(systemFolder.parent_path(), error);
    const bool itemsExist = !error && fileSystem_->exists(itemsFile(), error);
    const bool keyExists = !error && fileSystem_->exists(deviceKeyFile(), error);
    if (error) return errSecIO;
    // Items sealed with a key that is gone are as lost as the key.
    std::vector<fs::path> withItems{deviceKeyFile()};
    // A damaged key spoils the items too, so both files are set aside together.
    if (itemsExist) withItems.insert(withItems.begin(), itemsFile());
    if (keyExists) {
        std::string key = fileSystem_->readFile(deviceKeyFile(), error);
        if (error) return damagedLocked(errSecIO, deviceKeyFile(), unreadable(error), withItems);
        if (key.size() != FileKeychainFormat::deviceKeySize)
            return damagedLocked(errSecDecode, deviceKeyFile(), "is no device key (wrong size)", withItems);
        deviceKey_ = std::move(key);
    } else if (itemsExist) {
        // Only the items file is set aside; the reload then finds neither file and creates a fresh
        // key.
        return damagedLocked(errSecDecode, itemsFile(), "cannot be decrypted: its device key is missing", {itemsFile()});
    } else {
        // No files at all: first use, so a new key is made.
        std::string key(FileKeychainFormat::deviceKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
            return errSecAllocate;
        }
        // Never replaces a key that appeared meanwhile: that one may already seal items.
        if (!writeLocked(deviceKeyFile(), key, false)) return errSecIO;
        deviceKey_ = std::move(key);
    }

    // Built in a local set, so a failure part way leaves items_ as it was.
    KeychainItems items;
    if (itemsExist) {
        const std::string sealed = fileSystem_->readFile(itemsFile(), error);
        if (error) return damagedLocked(errSecIO, itemsFile(), unreadable(error), {itemsFile()});
        auto stored = FileKeychainFormat::unseal(deviceKey_, sealed);
        if (!stored) {
            return damagedLocked(errSecDecode, itemsFile(), "cannot be decrypted with the device key (damaged)",
                                 {itemsFile()});
        }
        for (const auto& item : *stored) {
            // add refusing an item is taken as a duplicate in the stored list.
            if (items.add(item.attributes, item.data) != errSecSuccess)
                return damagedLocked(errSecDecode, itemsFile(), "holds one item twice", {itemsFile()});
        }
    }
    items_ = std::move(items);
    loaded_ = true;
    return errSecSuccess;
}

// When loading fails with recorded damage, moves each listed file aside, syncs the folder so the
// moves last, and loads again. For example, a key of the wrong size sets aside both files; the
// reload finds neither file and starts empty with a new key. The first move that fails stops this
// with the original status; files moved before it stay moved.
OSStatus FileKeychain::keepDamageAsideLocked() {
    const OSStatus status = loadLocked();
    if (status == errSecSuccess || !damage_) return status;
    for (const auto& file : damage_->files) {
        if (auto failure = damaged_file::keepAside(file, *fileSystem_)) {
            logLine(LogLevel::info, "Keychain: cannot move the damaged " + file.string() + " aside: " + *failure);
            return status;
        }
    }
    std::error_code error;
    fileSystem_->syncFolder(folder_, error);
    if (error) return errSecIO;
    return loadLocked();
}

std::optional<std::string> FileKeychain::damage() {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (!damage_) return std::nullopt;
    std::string keptAs;
    for (const auto& file : damage_->files)
        keptAs += (keptAs.empty() ? "" : " and ") + damaged_file::keptCopy(file).filename().string();
    return damage_->description + "; every keychain call fails until an item is stored, which keeps it as " + keptAs;
}

std::shared_ptr<FileKeychain> FileKeychain::open(const fs::path& rootDir) {
    auto keychain = std::make_shared<FileKeychain>(rootDir);
    if (auto damage = keychain->damage()) logLine(LogLevel::info, "Keychain: " + *damage);
    return keychain;
}

OSStatus FileKeychain::changeLocked(const std::function<OSStatus(KeychainItems&)>& change, bool replacesDamage) {
    if (OSStatus status = replacesDamage ? keepDamageAsideLocked() : loadLocked(); status != errSecSuccess)
        return status;
    // The change works on a copy, so a refused change or a failed write leaves items_ untouched.
    KeychainItems next = items_;
    if (OSStatus status = change(next); status != errSecSuccess) return status;
    std::vector<KeychainItem> all;
    next.copy({}, KeychainMatchLimit::all, all);
    auto sealed = FileKeychainFormat::seal(deviceKey_, all);
    // Runs before sealed is checked, so the plaintext copies are wiped on both paths.
    for (auto& item : all) OPENSSL_cleanse(item.data.data(), item.data.size());
    if (!sealed) return errSecAllocate;
    if (!writeLocked(itemsFile(), *sealed, true)) return errSecIO;
    items_ = std::move(next);
    return errSecSuccess;
}

OSStatus FileKeychain::listItems(std::vector<KeychainItemAttributes>& items) {
    std::lock_guard lock(mutex_);
    // Cleared first, so the caller gets an empty list on failure.
    items.clear();
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    items = items_.attributes();
    return errSecSuccess;
}

OSStatus FileKeychain::addStored(const KeychainItemAttributes& attributes, const std::string& data) {
    std::lock_guard lock(mutex_);
    return changeLocked([&](KeychainItems& items) { return items.add(attributes, data); }, true);
}

OSStatus FileKeychain::updateStored(const KeychainQuery& query, const std::string& data) {
    std::lock_guard lock(mutex_);
    return changeLocked([&](KeychainItems& items) { return items.update(query, data); }, true);
}

OSStatus FileKeychain::copyStored(const KeychainQuery& query, KeychainMatchLimit limit,
                                  std::vector<KeychainItem>& found) {
    std::lock_guard lock(mutex_);
    if (OSStatus status = loadLocked(); status != errSecSuccess) return status;
    return items_.copy(query, limit, found);
}

OSStatus FileKeychain::deleteStored(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    // Passes false: deleting never sets damaged files aside, so it fails while damage remains.
    return changeLocked([&](KeychainItems& items) { return items.remove(query); }, false);
}
