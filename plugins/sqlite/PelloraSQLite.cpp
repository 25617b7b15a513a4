/*
 * The connection manager: creating it starts an optional biometric check, creates the configured
 * database folder and recovers what interrupted work left in it. It then turns caller-given names
 * into registry keys and file paths, makes Database records and keeps them in dbDict_ under keys
 * such as "RW_notes". The init state (isInit_, initMessage_, isBiometricAuth_) is guarded by
 * stateMutex_, and the registry is guarded by registryMutex_. Operations that need the folder call
 * requireInit, which throws the message stored when preparing the folder failed.
 */
#include "plugins/sqlite/PelloraSQLite.h"

#include "platform/foundation/AppContainer.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFolderMove.h"
#include "plugins/sqlite/engine/files/TemporaryLeftovers.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/SecretChange.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/sqlcipher/DatabaseBackup.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/transfer/UtilsDownloadFromHTTP.h"

#include <filesystem>

namespace {

constexpr const char* kPluginAccount = "PelloraSQLitePlugin";

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// recoverDatabaseFolder returns early unless isInit() holds, and only prepareDatabaseFolder sets
// it, so these two calls must keep this order.
std::shared_ptr<PelloraSQLite> PelloraSQLite::create(SqliteConfig config) {
    auto manager = std::make_shared<PelloraSQLite>(ConstructionToken{}, std::move(config));
    // The check's reply holds the manager weakly, so it starts once the manager is shared.
    manager->startBiometricCheck();
    manager->prepareDatabaseFolder();
    manager->recoverDatabaseFolder();
    return manager;
}

// Encryption is switched off only when the setting is exactly 0. The keychain account and prefix
// are derived only while it stays on, so with encryption off account_ stays empty.
PelloraSQLite::PelloraSQLite(ConstructionToken, SqliteConfig config) : config_(std::move(config)) {
    if (config_.iosIsEncryption == 0) isEncryption_ = false;
    if (isEncryption_) {
        account_ = UtilsSecret::accountForPrefix(config_.iosKeychainPrefix);
        prefixKeychain_ = config_.iosKeychainPrefix;
    }
}

// A failing type lookup ends the check silently, while a device without biometry posts a failure
// event. In the reply, an absent message posts success and a present one posts failure with its
// text. A reply arriving after the manager is gone posts nothing.
void PelloraSQLite::startBiometricCheck() {
    if (!isEncryption_ || config_.biometricAuth != 1) return;
    if (config_.biometricTitle) bioIdAuth_.mBiometricTitle = *config_.biometricTitle;
    BiometricType type;
    try {
        type = bioIdAuth_.biometricType();
    } catch (const BiometricIDAuthenticationError&) {
        return;
    }
    if (type == BiometricType::none) {
        BiometricIDAuthentication::postBiometricEvent(false, "Biometric not set-up");
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        // Only the check is started here: whether the manager is initialised
        // depends on the database folder alone.
        isBiometricAuth_ = true;
    }
    std::weak_ptr<PelloraSQLite> weak = weak_from_this();
    bioIdAuth_.authenticateUser([weak](const std::optional<std::string>& message) {
        if (!weak.lock()) return;
        BiometricIDAuthentication::postBiometricEvent(!message, message.value_or(""));
    });
}

// Without a location setting, init succeeds at once. When creating the folder fails, its message
// is kept in initMessage_ and isInit_ stays false. The lock is taken only for the state write, not
// around the folder creation.
void PelloraSQLite::prepareDatabaseFolder() {
    // Databases a move made for another setting left in its working folder are not this load's to see.
    DatabaseFolderMove::reportMovesForOtherLocations(config_.iosDatabaseLocation);
    if (!config_.iosDatabaseLocation) {
        std::lock_guard lock(stateMutex_);
        isInit_ = true;
        return;
    }
    databaseLocation_ = *config_.iosDatabaseLocation;
    std::string failure;
    try {
        manager_failures::allToFailed({UtilsFileError::Case::createDatabaseLocationFailed},
                                      {"Init Plugin failed : ", ErrorForm::genericDescription},
                                      [&] { UtilsFile::createDatabaseLocation(databaseLocation_); });
    } catch (const PelloraSQLiteError& error) {
        failure = error.message();
    }
    std::lock_guard lock(stateMutex_);
    if (failure.empty()) isInit_ = true;
    else initMessage_ = failure;
}

// Errors from settling are printed rather than thrown, so creating the manager never fails on
// recovery. An unresolvable folder simply skips it.
void PelloraSQLite::recoverDatabaseFolder() {
    // Whatever the database folder, a stopped download left its archive in the temporary folder.
    if (const auto container = AppContainer::current())
        UtilsDownloadFromHTTP::removeWorkingArchives(container->temporaryFolder());
    if (!isInit()) return;
    std::filesystem::path folder;
    try {
        folder = UtilsFile::getFolderURL(databaseLocation_);
    } catch (const UtilsFileError&) {
        return;
    }
    TemporaryLeftovers::removeFrom(folder);
    try {
        settleBeforeSecretOperation(UtilsSecretError::Case::setEncryptionSecret);
    } catch (const UtilsSecretError& error) {
        printEngineLine("Error: an unfinished secret change could not be finished: " + error.message());
    } catch (const std::exception& error) {
        printEngineLine("Error: recovering the database folder failed: " + errorTextForm(error));
    }
}

// Interrupted upgrades are restored before an unfinished secret change is finished, so the change
// works on restored files. Can throw; callers other than recoverDatabaseFolder receive the error.
void PelloraSQLite::settleBeforeSecretOperation(UtilsSecretError::Case operation) const {
    const std::filesystem::path folder = UtilsFile::getFolderURL(databaseLocation_);
    // A backup is keyed as its database was: plain, or on one of the passphrases the plugin knows.
    std::vector<std::string> passphrases{""};
    // Candidate order is plain first, then the stored passphrase (only when readable and
    // non-empty), then the global secret. With encryption on, a stored passphrase and a global
    // secret, three candidates are tried.
    if (isEncryption_) {
        try {
            const std::string stored = UtilsSecret::getStoredPassphrase(account_);
            if (!stored.empty()) passphrases.push_back(stored);
        } catch (const KeychainWrapperError&) {
            // A backup is then tried with the others only.
        }
    }
    if (config_.globalSecrets.hasSecret()) passphrases.push_back(config_.globalSecrets.secret);
    DatabaseBackup::restoreInterruptedIn(folder, passphrases);
    if (isEncryption_) SecretChange::finishUnfinished(account_, databaseLocation_, operation);
}

bool PelloraSQLite::isInit() const {
    std::lock_guard lock(stateMutex_);
    return isInit_;
}

std::string PelloraSQLite::initMessage() const {
    std::lock_guard lock(stateMutex_);
    return initMessage_;
}

bool PelloraSQLite::isBiometricAuth() const {
    std::lock_guard lock(stateMutex_);
    return isBiometricAuth_;
}

// ---- rules -------------------------------------------------------------------

std::string PelloraSQLite::normalizeName(const std::string& dbName) {
    // ".db" is stripped only from bare names, for example "notes.db" becomes "notes", while
    // "dir/notes.db" is kept as a path. Only one suffix goes, so "x.db.db" becomes "x.db".
    if (dbName.find('/') == std::string::npos && endsWith(dbName, ".db")) return dbName.substr(0, dbName.size() - 3);
    return dbName;
}

// For example, ("notes", true) gives "RO_notes". Read-only and writable connections to one file
// therefore hold separate registry entries.
std::string PelloraSQLite::connectionKey(const std::string& normalizedName, bool readOnly) {
    return (readOnly ? "RO_" : "RW_") + normalizedName;
}

// The check runs after normalising, so ".db" (which becomes empty) and "..db" (which becomes ".")
// are refused as well.
std::string PelloraSQLite::databaseName(const std::string& dbName) {
    std::string name = normalizeName(dbName);
    if (name.empty() || name == "." || name == "..") {
        throw PelloraSQLiteError("Database name \"" + dbName +
                                 "\" is not allowed: empty, \".\" and \"..\" name no database");
    }
    return name;
}

// Used for names that are about to be created: it also refuses names that DatabaseFileNames keeps
// for backups.
std::string PelloraSQLite::newDatabaseName(const std::string& dbName) {
    std::string name = databaseName(dbName);
    if (DatabaseFileNames::isKeptForBackups(name)) {
        throw PelloraSQLiteError(DatabaseFileNames::keptForBackupsRefusal(dbName));
    }
    return name;
}

ConnectionName PelloraSQLite::named(const std::string& dbName, bool readOnly) {
    std::string name = databaseName(dbName);
    return {connectionKey(name, readOnly), std::move(name)};
}

// A path is not normalised and always gets an "RO_" key, matching makeDatabase forcing such files
// read-only.
ConnectionName PelloraSQLite::nonConformant(const std::string& databasePath) {
    return {"RO_" + databasePath, databasePath};
}

void PelloraSQLite::requireInit() const {
    std::lock_guard lock(stateMutex_);
    if (!isInit_) throw PelloraSQLiteError(initMessage_);
}

// openWritable refuses non-conformant records as well as closed ones; State::any never throws.
void PelloraSQLite::requireState(const Database& db, const std::string& shown, Access::State state) {
    switch (state) {
    case Access::State::any: return;
    case Access::State::open:
        if (!db.isOpen) throw PelloraSQLiteError("Database " + shown + " not opened");
        return;
    case Access::State::openWritable:
        if (db.ncDB || !db.isOpen) throw PelloraSQLiteError("Database " + shown + " not opened or in read-only");
        return;
    }
}

// The shared pointer returned keeps the entry alive for its holder even after eraseConnection
// removes it from the map.
ConnectionPtr PelloraSQLite::findConnection(const std::string& key) const {
    std::lock_guard lock(registryMutex_);
    auto it = dbDict_.find(key);
    return it == dbDict_.end() ? nullptr : it->second;
}

ConnectionPtr PelloraSQLite::connection(const std::string& key, const std::string& displayName) const {
    auto found = findConnection(key);
    if (!found) throw PelloraSQLiteError("Connection to " + displayName + " not available");
    return found;
}

std::vector<std::string> PelloraSQLite::registryKeys() const {
    std::lock_guard lock(registryMutex_);
    std::vector<std::string> keys;
    keys.reserve(dbDict_.size());
    for (const auto& [key, _] : dbDict_) keys.push_back(key);
    return keys;
}

// An existing key is never replaced: its entry stays and false is returned.
bool PelloraSQLite::insertConnection(const std::string& key, std::unique_ptr<Database> database) {
    std::lock_guard lock(registryMutex_);
    return dbDict_.emplace(key, std::make_shared<RegisteredConnection>(std::move(database))).second;
}

bool PelloraSQLite::eraseConnection(const std::string& key) {
    std::lock_guard lock(registryMutex_);
    return dbDict_.erase(key) > 0;
}

// A bare name or one ending in "SQLite.db" is placed in the database folder, for example
// "notesSQLite.db". Any other path, such as "/data/x.db", is used as given and made non-conformant
// and read-only, overriding the caller's readOnly.
std::unique_ptr<Database> PelloraSQLite::makeDatabase(const std::string& fileName, int version, bool encrypted,
                                                      const std::string& mode, UpgradeEntries upgrades,
                                                      bool readOnly) const {
    std::string path;
    bool nonConformant = false;
    if (fileName.find('/') == std::string::npos || endsWith(fileName, "SQLite.db")) {
        path = UtilsFile::getFilePath(databaseLocation_, fileName);
    } else {
        path = fileName;
        nonConformant = true;
        readOnly = true;
    }
    printEngineLine("database path " + path);
    return std::make_unique<Database>(DatabaseOptions{.dbName = fileName,
                                                      .dbVersion = version,
                                                      .encrypted = encrypted,
                                                      .isEncryption = isEncryption_,
                                                      .mode = mode,
                                                      .vUpgDict = std::move(upgrades),
                                                      .databaseLocation = databaseLocation_,
                                                      .account = account_,
                                                      .path = std::move(path),
                                                      .globalData = config_.globalSecrets,
                                                      .readOnly = readOnly,
                                                      .ncDB = nonConformant});
}

// ---- registry-wide operations ---------------------------------------------------

void PelloraSQLite::closeAllConnections() {
    // The keys are copied first because erasing while iterating the map would invalidate the
    // iterator. The whole loop runs under the registry lock. A failing close throws out of the
    // loop before its entry is erased, so that entry and the ones after it stay registered.
    std::lock_guard lock(registryMutex_);
    std::vector<std::string> keys;
    for (const auto& [key, _] : dbDict_) keys.push_back(key);
    for (const auto& key : keys) {
        dbDict_.at(key)->with([](Database& db) {
            if (!db.isOpen) return;
            rethrowAs<PelloraSQLiteError>(PelloraSQLiteError::Case::failed,
                                          {{ErrorCase::anyOf<UtilsSQLCipherError>(), "Failed in close : "}},
                                          [&] { UtilsSQLCipher::close(db.mDb); });
            db.isOpen = false;
            db.isAvailableTransaction = false;
        });
        dbDict_.erase(key);
    }
}

// Without configured protection, proceed runs synchronously on the caller's thread. Otherwise
// exactly one of the callbacks runs later from the authentication reply, where an absent message
// means success. Biometry that is missing or cannot be queried refuses synchronously. The
// callbacks are moved into the reply, and unlike startBiometricCheck the reply captures no
// manager.
void PelloraSQLite::authorizeSecretChange(std::function<void()> proceed,
                                          std::function<void(const std::string&)> refuse) const {
    if (!isEncryption_ || config_.biometricAuth != 1) {
        proceed();
        return;
    }
    // Protection is configured: without biometry the change is refused, never run unprompted.
    BiometricType type = BiometricType::none;
    try {
        type = bioIdAuth_.biometricType();
    } catch (const BiometricIDAuthenticationError&) {
        type = BiometricType::none;
    }
    if (type == BiometricType::none) {
        refuse("Biometric not set-up");
        return;
    }
    bioIdAuth_.authenticateUser(
        [proceed = std::move(proceed), refuse = std::move(refuse)](const std::optional<std::string>& message) {
            if (message) refuse(*message);
            else proceed();
        });
}
