/*
 * Implements the operations of one database connection, each of which turns a failure of the layer
 * below, when it is of the expected case, into a DatabaseError with its own case and message
 * prefix and lets every other failure pass unchanged. open fetches the passphrase from the
 * keychain for the modes that need one, optionally encrypts or decrypts the file in place, opens
 * the handle, then upgrades the schema behind a "backup-" copy that is restored on failure.
 * executeSQL, runSQL, execSet and the sync table creation share runInFrame, which wraps a run in
 * an optional transaction with rollback on failure, and withCommitFailure, which relabels a failed
 * commit. The flags isOpen and isAvailableTransaction are set only after the underlying call
 * succeeds, so open must succeed before statements run.
 */
#include "plugins/sqlite/engine/Database.h"

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/schema/UtilsDrop.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsEncryption.h"
#include "plugins/sqlite/engine/schema/UtilsUpgrade.h"
#include "plugins/sqlite/json/ExportToJson.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/UtilsJson.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

using SQLCase = UtilsSQLCipherError::Case;
using DBCase = DatabaseError::Case;

// Table used by the sync functions and the partial-export check; the SQL texts in createSyncTable
// and setSyncDate spell the name out literally, so a rename must change both.
constexpr const char* syncTable = "sync_table";

std::int64_t nowInSeconds() {
    using namespace std::chrono;
    // duration_cast truncates toward zero; the result is stored as the sync date and passed as the
    // export date.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The companions SQLite may leave beside a database file.
void removeCompanions(const std::filesystem::path& file) {
    // Errors are ignored, so a companion that is absent, which is the usual case, does not fail a
    // restore or a deletion.
    std::error_code ignored;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

std::filesystem::path backupPathOf(const std::string& path) {
    std::filesystem::path file(path);
    // The copy sits in the same folder under a "backup-" prefix, for example "/data/fooSQLite.db"
    // gives "/data/backup-fooSQLite.db", so restoreBackup renames within one directory.
    return file.parent_path() / ("backup-" + file.filename().string());
}

// "Z", "+hhmm" or "+hh:mm" (and "-" forms): the zones a sync date may carry.
bool isAcceptedZone(std::string_view zone) {
    // True for an empty text, but the callers below always pass two or four characters.
    auto digits = [](std::string_view text) {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    if (zone == "Z") return true;
    // Rejects short texts such as "+01" and anything not led by a sign; hour and minute ranges are
    // left to the strict ICU parse.
    if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return false;
    // "+0130": the four characters after the sign must all be digits.
    if (zone.size() == 5) return digits(zone.substr(1));
    // "+01:30": six characters with the colon at index 3 and digits on both sides of it.
    return zone.size() == 6 && zone[3] == ':' && digits(zone.substr(1, 2)) && digits(zone.substr(4, 2));
}

// Seconds since 1970 of a "yyyy-MM-dd'T'HH:mm:ss.SSSZ" text, or nothing.
std::optional<std::int64_t> parseSyncDate(const std::string& text) {
    // The fixed-width prefix is 10 date characters, "T", 8 time characters, "." and 3 millisecond
    // digits, so the zone starts at index 23.
    constexpr std::size_t zoneOffset = 23;  // "yyyy-MM-ddTHH:mm:ss.SSS"
    // The "<=" rejects a text of exactly 23 characters, which has no zone at all.
    if (text.size() <= zoneOffset || !isAcceptedZone(std::string_view(text).substr(zoneOffset))) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The en_US_POSIX locale keeps digits and calendar fixed whatever the device locale is.
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZ"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Strict parsing rejects out-of-range fields, such as month 13, instead of rolling them over.
    format.setLenient(false);
    // Fixes the formatter's own zone to GMT, so the result does not depend on the device's zone.
    format.setTimeZone(*icu::TimeZone::getGMT());
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate date = format.parse(input, position);
    // The whole text must be consumed; trailing characters after a valid date also reject it.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // UDate counts milliseconds; floor rounds instants before 1970 downward, so -500 ms gives -1 s
    // rather than 0.
    return static_cast<std::int64_t>(std::floor(date / 1000.0));
}

}  // namespace

// ---- open and close -------------------------------------------------------

namespace {

// The other modes open with an empty passphrase.
bool modeUsesPassphrase(const std::string& mode) {
    return mode == "secret" || mode == "encryption" || mode == "decryption";
}

void restoreBackup(Database& db, const std::filesystem::path& backup) {
    // The handle is closed before the rename, so it never points at a file that has been replaced.
    db.close();
    std::error_code error;
    // The rename puts the copy in place of the upgraded file in one step, and the copy is then
    // gone.
    std::filesystem::rename(backup, db.path, error);
    if (error) {
        throw DatabaseError(DBCase::open, "Failed in restoreDB Error: restoreDB : " + db.dbName + " " + error.message());
    }
    // Journal files written by the failed upgrade are removed, so they are not paired with the
    // restored file.
    removeCompanions(db.path);
}

// The upgrade runs behind a copy of the file, taken while no transaction is
// open. On any failure of the upgrade the connection is closed first, then
// the copy replaces the file in one rename and stale companions go, so a
// failed upgrade never leaves a half-upgraded or lost file.
void upgradeBehindBackup(Database& db, std::int64_t currentVersion) {
    const std::filesystem::path backup = backupPathOf(db.path);
    // A failed copy stops before any upgrade step has touched the file.
    if (!UtilsFile::copyFileByPath(db.path, backup.string(), true)) {
        throw UtilsFileError(UtilsFileError::Case::copyFileFailed);
    }
    try {
        // The current version is narrowed to int for the upgrade engine.
        UtilsUpgrade::onUpgrade(db, db.vUpgDict, static_cast<int>(currentVersion), db.dbVersion);
    } catch (const std::exception& error) {
        // The backup is restored for every exception, not only for upgrade errors; the
        // classification follows.
        restoreBackup(db, backup);
        const auto* upgradeError = dynamic_cast<const UtilsUpgradeError*>(&error);
        // Only onUpgradeFailed is relabelled; the bare throw rethrows any other failure with its
        // dynamic type intact.
        if (upgradeError && upgradeError->is(UtilsUpgradeError::Case::onUpgradeFailed)) {
            throw DatabaseError(DBCase::open, "Failed OnUpgrade " + upgradeError->message());
        }
        throw;
    }
    std::error_code removal;
    // remove returns false without any error when the file is absent; both outcomes are thrown
    // even though the upgrade itself succeeded.
    const bool removed = std::filesystem::remove(backup, removal);
    if (removal) {
        throw UtilsSQLCipherError(SQLCase::deleteBackupDB,
                                  "Error: deleteBackupDB : " + db.dbName + " " + removal.message());
    }
    if (!removed) {
        throw UtilsSQLCipherError(SQLCase::deleteBackupDB,
                                  "Error: deleteBackupDB: " + backup.filename().string() + " does not exist");
    }
}

}  // namespace

void Database::open() {
    // Opening again must not leak the handle that is open now.
    if (isOpen) close();

    // Stays empty when encryption is off, the connection is not encrypted, or the mode needs no
    // passphrase.
    std::string passphrase;
    if (isEncryption && encrypted && modeUsesPassphrase(mode)) {
        // A missing stored passphrase is fatal, but a keychain read that throws falls back to the
        // empty passphrase.
        if (!UtilsSecret::hasStoredPassphrase(account)) throw DatabaseError(DBCase::open, "No Passphrase stored");
        try {
            passphrase = KeychainWrapper::getPassword(account, UtilsSecret::keychainService);
        } catch (const KeychainWrapperError&) {
            passphrase.clear();
        }
    }
    // These two modes rewrite the file in place before it is opened, and they need the
    // configuration switch even when the connection itself is not flagged as encrypted.
    if (mode == "encryption" || mode == "decryption") {
        if (!isEncryption) throw DatabaseError(DBCase::open, "No Encryption set in pellora.config");
        const bool encrypting = mode == "encryption";
        const std::string failed = encrypting ? "Failed in encryption" : "Failed in decryption";
        bool done = false;
        try {
            done = encrypting ? UtilsEncryption::encryptDatabase(path, passphrase)
                              : UtilsEncryption::decryptDatabase(path, passphrase);
        } catch (const UtilsEncryptionError& error) {
            const auto expected = encrypting ? UtilsEncryptionError::Case::encryptionFailed
                                             : UtilsEncryptionError::Case::decryptionFailed;
            // Other error cases propagate unchanged.
            if (!error.is(expected)) throw;
            throw DatabaseError(DBCase::open, failed + " " + error.message());
        }
        if (!done) throw DatabaseError(DBCase::open, failed);
        // After decryption the file is plain, so it is opened with no passphrase; after encryption
        // the passphrase is kept.
        if (!encrypting) passphrase.clear();
    }

    try {
        mDb = UtilsSQLCipher::openOrCreateDatabase(path, passphrase, readOnly);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::openOrCreateDatabase)) throw;
        throw DatabaseError(DBCase::open, "Failed in openOrCreateDatabase " + error.message());
    }
    // Set before the follow-up steps, so the close in the catch below really releases the handle.
    isOpen = true;

    try {
        UtilsSQLCipher::setForeignKeyConstraintsEnabled(*this, true);
        // Read-only and non-conformant connections skip both the version check and the upgrade.
        if (ncDB || readOnly) return;
        const std::int64_t current = UtilsSQLCipher::getVersion(*this);
        // For example, a file at version 1 with dbVersion 3 and some entries is upgraded; a file
        // at version 3, or no entries, leaves it as it is.
        if (current >= dbVersion || vUpgDict.empty()) return;
        upgradeBehindBackup(*this, current);
    } catch (const UtilsSQLCipherError& error) {
        const char* prefix = nullptr;
        // Maps the failing step to its message; any other case is rethrown at once, without
        // closing here.
        switch (error.errorCase()) {
        case SQLCase::setForeignKeyConstraintsEnabled: prefix = "Failed in setForeignKeyConstraintsEnabled "; break;
        case SQLCase::getVersion: prefix = "Failed in getVersion "; break;
        case SQLCase::setVersion: prefix = "Failed in setVersion "; break;
        case SQLCase::deleteBackupDB: prefix = "Failed in deleteBackupDB "; break;
        default: throw;
        }
        // Closes before throwing, so an open that fails at these steps leaves the record closed.
        close();
        throw DatabaseError(DBCase::open, prefix + error.message());
    }
}

void Database::close() {
    // A closed record returns at once, so repeated calls do nothing.
    if (!isOpen) return;
    try {
        UtilsSQLCipher::closeDB(*this);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::closeDB)) throw;
        throw DatabaseError(DBCase::close, "Failed in close : " + error.message());
    }
    // Both flags change only after closeDB succeeds; on failure isOpen stays true.
    isOpen = false;
    // A transaction does not outlive its handle.
    isAvailableTransaction = false;
}

// ---- transactions and version ------------------------------------------------

void Database::beginTransaction() {
    if (!isOpen) throw DatabaseError(DBCase::beginTransaction, "Failed in beginTransaction database not opened");
    try {
        UtilsSQLCipher::beginTransaction(*this);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::beginTransaction)) throw;
        throw DatabaseError(DBCase::beginTransaction, "Failed in beginTransaction " + error.message());
    }
    // The flag is set only when BEGIN succeeded; commit and rollback clear it the same way.
    isAvailableTransaction = true;
}

void Database::commitTransaction() {
    if (!isOpen) throw DatabaseError(DBCase::commitTransaction, "Failed in commitTransaction database not opened");
    try {
        UtilsSQLCipher::commitTransaction(*this);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::commitTransaction)) throw;
        throw DatabaseError(DBCase::commitTransaction, "Failed in commitTransaction " + error.message());
    }
    isAvailableTransaction = false;
}

void Database::rollbackTransaction() {
    if (!isOpen) throw DatabaseError(DBCase::rollbackTransaction, "Failed in rollbackTransaction database not opened");
    try {
        UtilsSQLCipher::rollbackTransaction(*this);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::rollbackTransaction)) throw;
        throw DatabaseError(DBCase::rollbackTransaction, "Failed in rollbackTransaction " + error.message());
    }
    isAvailableTransaction = false;
}

bool Database::isAvailTrans() const {
    if (!isOpen) throw DatabaseError(DBCase::isAvailTrans, "Failed in isAvailTrans database not opened");
    return isAvailableTransaction;
}

std::int64_t Database::getVersion() {
    if (!isOpen) throw DatabaseError(DBCase::getVersion, "Failed in getVersion database not opened");
    try {
        return UtilsSQLCipher::getVersion(*this);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::getVersion)) throw;
        throw DatabaseError(DBCase::getVersion, "Failed in getVersion " + error.message());
    }
}

// ---- statements ------------------------------------------------------------

namespace {

// sqlite3_total_changes64 counts rows changed by INSERT, UPDATE and DELETE since the handle
// opened; callers subtract a reading taken before the run, so 10 before and 13 after gives 3. A
// closed record reads 0.
std::int64_t totalChanges(const Database& db) { return db.isOpen && db.mDb ? sqlite3_total_changes64(db.mDb.get()) : 0; }

// The frame of executeSQL, runSQL and execSet: optional transaction around
// the run, rolled back on any failure of the run, with the run's own failure
// case turned into `failure` behind `prefix`. The body answers whether to
// commit.
void runInFrame(Database& db, const std::string& prefix, DatabaseError::Case failure, SQLCase runCase,
                bool transaction, const std::function<bool()>& body) {
    // A failed BEGIN is reported under the caller's case; nothing has to be rolled back then.
    if (transaction) {
        try {
            UtilsSQLCipher::beginTransaction(db);
        } catch (const UtilsSQLCipherError& error) {
            if (!error.is(SQLCase::beginTransaction)) throw;
            throw DatabaseError(failure, prefix + " " + error.message());
        }
    }
    bool commit = false;
    try {
        commit = body();
    } catch (const std::exception& error) {
        // A rollback failure is kept rather than thrown, so the run's own failure stays the one
        // reported.
        std::optional<std::string> rollbackFailure;
        if (transaction) {
            try {
                UtilsSQLCipher::rollbackTransaction(db);
            } catch (const UtilsSQLCipherError& rollbackError) {
                rollbackFailure = rollbackError.message();
            }
        }
        const auto* runError = dynamic_cast<const UtilsSQLCipherError*>(&error);
        // Failures of another type or case propagate unchanged, after the rollback.
        if (!runError || !runError->is(runCase)) throw;
        if (rollbackFailure) {
            // Both messages are combined when the rollback failed as well.
            throw DatabaseError(failure, prefix + " rollback: " + *rollbackFailure + " " + runError->message());
        }
        throw DatabaseError(failure, prefix + " " + runError->message());
    }
    if (!transaction) return;
    if (!commit) {
        // Nothing to keep: never leave the transaction open.
        UtilsSQLCipher::rollbackTransaction(db);
        return;
    }
    // A failed commit is rolled back and its UtilsSQLCipherError rethrown as is, for
    // withCommitFailure to relabel.
    try {
        UtilsSQLCipher::commitTransaction(db);
    } catch (const UtilsSQLCipherError&) {
        // A commit that failed leaves the transaction open: end it.
        try {
            UtilsSQLCipher::rollbackTransaction(db);
        } catch (const UtilsSQLCipherError&) {
        }
        throw;
    }
}

// Runs a commit-bearing frame and turns a failed commit into the operation's own words.
template <class Frame>
void withCommitFailure(const Frame& frame, const std::function<std::string(const std::string&)>& commitMessage,
                       DatabaseError::Case failure) {
    // Only a failed commit is relabelled; run failures arrive here already as DatabaseError and
    // pass through.
    try {
        frame();
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::commitTransaction)) throw;
        throw DatabaseError(failure, commitMessage(error.message()));
    }
}

// Integers are cast to long long to build the bridge values.
BridgeObject writeResult(std::int64_t changes, const UtilsSQLCipher::StatementResult& result) {
    return {{"changes", static_cast<long long>(changes)},
            {"lastId", static_cast<long long>(result.lastId)},
            {"values", result.rows}};
}

}  // namespace

std::int64_t Database::executeSQL(const std::string& statements, bool transaction) {
    const std::string prefix = "Failed in executeSQL : ";
    // Read before BEGIN; the count is taken inside the body, and COMMIT does not change
    // total_changes.
    const std::int64_t before = totalChanges(*this);
    std::int64_t changes = 0;
    withCommitFailure(
        [&] {
            runInFrame(*this, prefix, DBCase::executeSQL, SQLCase::execute, transaction, [&] {
                UtilsSQLCipher::execute(*this, statements);
                // The delta covers every statement of the script.
                changes = totalChanges(*this) - before;
                return true;
            });
        },
        [&](const std::string& message) { return prefix + message; }, DBCase::executeSQL);
    return changes;
}

BridgeObject Database::runSQL(const std::string& statement, const BridgeArray& values, bool transaction,
                              const std::string& returnMode) {
    const std::string prefix = "Failed in runSQL : ";
    const std::int64_t before = totalChanges(*this);
    UtilsSQLCipher::StatementResult result;
    std::int64_t changes = 0;
    withCommitFailure(
        [&] {
            // Only prepareSQL failures are relabelled by the frame; returnMode is passed through
            // unchanged.
            runInFrame(*this, prefix, DBCase::runSQL, SQLCase::prepareSQL, transaction, [&] {
                result = UtilsSQLCipher::prepareSQL(*this, statement, values, false, returnMode);
                changes = totalChanges(*this) - before;
                // The statement layer raises every failure, so a lastId of -1 is a
                // real row id (a row inserted with id -1): its write is kept, as
                // the result reports it.
                return true;
            });
        },
        [&](const std::string& message) { return prefix + " " + message; }, DBCase::runSQL);
    return writeResult(changes, result);
}

BridgeObject Database::execSet(const BridgeArray& set, bool transaction, const std::string& returnMode) {
    const std::string prefix = "Failed in execSet : ";
    const std::int64_t before = totalChanges(*this);
    UtilsSQLCipher::StatementResult result;
    std::int64_t changes = 0;
    withCommitFailure(
        [&] {
            runInFrame(*this, prefix, DBCase::execSet, SQLCase::executeSet, transaction, [&] {
                result = UtilsSQLCipher::executeSet(*this, set, returnMode);
                changes = totalChanges(*this) - before;
                return true;
            });
        },
        [](const std::string& message) { return message; }, DBCase::execSet);
    return writeResult(changes, result);
}

BridgeArray Database::selectSQL(const std::string& statement, const BridgeArray& values) {
    try {
        return UtilsSQLCipher::querySQL(*this, statement, values);
    } catch (const UtilsSQLCipherError& error) {
        // Only querySQL failures are relabelled.
        if (!error.is(SQLCase::querySQL)) throw;
        throw DatabaseError(DBCase::selectSQL, "Failed in selectSQL : " + error.message());
    }
}

std::vector<std::string> Database::getTableNames() {
    try {
        return UtilsDrop::getTablesNames(*this);
    } catch (const UtilsDropError& error) {
        // Only getTablesNamesFailed is relabelled.
        if (!error.is(UtilsDropError::Case::getTablesNamesFailed)) throw;
        throw DatabaseError(DBCase::getTableNames, "Failed in getTableNames : " + error.message());
    }
}

bool Database::deleteDB(const std::string& databaseName) {
    try {
        if (UtilsFile::fileExists(databaseLocation, databaseName)) {
            // An existing file is opened if closed and then closed, so the connection is closed
            // before deletion; a failure to open stops the deletion.
            if (!isOpen) open();
            close();
            UtilsSQLCipher::deleteDB(databaseLocation, databaseName);
            removeCompanions(UtilsFile::getFilePath(databaseLocation, databaseName));
        } else {
            // With no file there is nothing to remove; the connection is just closed.
            close();
        }
    } catch (const DatabaseError& error) {
        // Open and close failures become deleteDB failures; any other type propagates.
        if (!error.is(DBCase::open) && !error.is(DBCase::close)) throw;
        throw DatabaseError(DBCase::deleteDB, error.message());
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(SQLCase::deleteDB)) throw;
        throw DatabaseError(DBCase::deleteDB, error.message());
    }
    return true;
}

// ---- synchronisation -------------------------------------------------------

namespace {

// Runs `body`; an engine failure of another kind becomes `failure` with its message.
template <class Body>
auto relabelled(DatabaseError::Case failure, const Body& body) -> decltype(body()) {
    // DatabaseError is caught before EngineErrorBase, so an error already of this case keeps its
    // case; exceptions outside the engine types pass unchanged.
    try {
        return body();
    } catch (const DatabaseError& error) {
        if (error.is(failure)) throw;
        throw DatabaseError(failure, error.message());
    } catch (const EngineErrorBase& error) {
        throw DatabaseError(failure, error.message());
    }
}

}  // namespace

std::int64_t Database::createSyncTable() {
    return relabelled(DBCase::createSyncTable, [&]() -> std::int64_t {
        // An existing table yields 0 changes and is left untouched.
        if (UtilsJson::isTableExists(*this, syncTable)) return 0;
        // Both UtilsJson::isLastModified and UtilsJson::isSqlDeleted must hold.
        if (!UtilsJson::isLastModified(*this) || !UtilsJson::isSqlDeleted(*this)) {
            throw DatabaseError(DBCase::createSyncTable, "No last_modified column in tables");
        }
        const std::string prefix = "Failed in executeSQL : ";
        const std::int64_t before = totalChanges(*this);
        std::int64_t changes = 0;
        withCommitFailure(
            [&] {
                // Always in a transaction, so the table and its first row are committed together.
                runInFrame(*this, prefix, DBCase::executeSQL, SQLCase::execute, true, [&] {
                    UtilsSQLCipher::execute(*this,
                                            "CREATE TABLE IF NOT EXISTS sync_table (id INTEGER PRIMARY KEY NOT "
                                            "NULL,sync_date INTEGER);");
                    try {
                        // The first row gets id 1 and the current time; setSyncDate updates that
                        // id.
                        UtilsSQLCipher::prepareSQL(*this, "INSERT INTO sync_table (sync_date) VALUES (?);",
                                                   BridgeArray{static_cast<long long>(nowInSeconds())}, false, "no");
                    } catch (const UtilsSQLCipherError& error) {
                        if (!error.is(SQLCase::prepareSQL)) throw;
                        // Relabelled to the execute case, which is the case this frame translates.
                        throw UtilsSQLCipherError(SQLCase::execute, error.message());
                    }
                    // CREATE TABLE does not count as a change, so a fresh table yields 1, from the
                    // insert.
                    changes = totalChanges(*this) - before;
                    return true;
                });
            },
            [&](const std::string& message) { return prefix + message; }, DBCase::executeSQL);
        return changes;
    });
}

bool Database::setSyncDate(const std::string& syncDate) {
    return relabelled(DBCase::createSyncDate, [&] {
        if (!UtilsJson::isTableExists(*this, syncTable)) {
            throw DatabaseError(DBCase::createSyncDate, "No sync_table available");
        }
        // An unparseable date is rejected before any write.
        const auto seconds = parseSyncDate(syncDate);
        if (!seconds) throw DatabaseError(DBCase::createSyncDate, "wrong syncDate");
        // Runs in its own transaction; an executeSQL failure is relabelled to createSyncDate by
        // relabelled.
        BridgeObject result = runSQL("UPDATE sync_table SET sync_date = ? WHERE id = 1;",
                                     BridgeArray{static_cast<long long>(*seconds)}, true, "no");
        auto* lastId = findValue(result, "lastId");
        // True only when the result carries an integer lastId other than -1.
        return lastId && lastId->isInt() && *lastId->getInt() != -1;
    });
}

// ---- export and import -------------------------------------------------------

std::int64_t Database::getSyncDate() {
    return relabelled(DBCase::getSyncDate, [&]() -> std::int64_t {
        if (!UtilsJson::isTableExists(*this, syncTable)) {
            throw DatabaseError(DBCase::getSyncDate, "No sync_table available");
        }
        return ExportToJson::getSyncDate(*this);
    });
}

// The export date is recorded only once the export object exists, so a
// failed export moves no date.
BridgeObject Database::exportToJson(const std::string& expMode, bool encrypt) {
    // Taken before the export starts and passed in as the export date.
    const std::int64_t now = nowInSeconds();
    try {
        // A partial export needs the sync table; a full one does not.
        if (!UtilsJson::isTableExists(*this, syncTable) && expMode == "partial") {
            throw DatabaseError(DBCase::exportToJson, "No sync_table available");
        }
        // The export is encrypted only when the configuration enables it, the connection is
        // encrypted and the caller asks.
        return ExportToJson::exportDatabase(*this, expMode, isEncryption && encrypted && encrypt, now);
    } catch (const ExportToJsonError& error) {
        using ExportCase = ExportToJsonError::Case;
        // Only these two export cases and UtilsJson's tableNotExists are relabelled.
        if (!error.is(ExportCase::createExportObject) && !error.is(ExportCase::setLastExportDate)) throw;
        throw DatabaseError(DBCase::exportToJson, error.message());
    } catch (const UtilsJsonError& error) {
        if (!error.is(UtilsJsonError::Case::tableNotExists)) throw;
        throw DatabaseError(DBCase::exportToJson, error.message());
    }
}

void Database::deleteExportedRows() {
    try {
        ExportToJson::delExportedRows(*this);
    } catch (const ExportToJsonError& error) {
        // Only delExportedRows failures are relabelled.
        if (!error.is(ExportToJsonError::Case::delExportedRows)) throw;
        throw DatabaseError(DBCase::exportToJson, error.message());
    }
}

namespace {

// After a failed import foreign keys are switched on again where possible;
// the import's own failure is what the caller hears about.
void restoreForeignKeys(Database& db) noexcept {
    if (!db.isOpen) return;
    try {
        // Any failure is swallowed, because an exception escaping a noexcept function terminates
        // the program.
        UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, true);
    } catch (...) {
    }
}

}  // namespace

BridgeObject Database::importFromJson(const ImportData& importData) {
    std::int64_t changes = 0;
    try {
        changes = ImportFromJson::importFromJson(*this, importData);
    } catch (const ImportFromJsonError& error) {
        // Foreign keys are re-enabled before rethrowing on every failure path.
        restoreForeignKeys(*this);
        using ImportCase = ImportFromJsonError::Case;
        // These three import cases become importFromJson errors; other cases propagate unchanged.
        if (error.is(ImportCase::createDatabaseSchema) || error.is(ImportCase::createDatabaseData) ||
            error.is(ImportCase::createViews)) {
            throw DatabaseError(DBCase::importFromJson, error.message());
        }
        throw;
    } catch (...) {
        restoreForeignKeys(*this);
        throw;
    }
    // On success the call is not guarded, so a failure here propagates to the caller.
    UtilsSQLCipher::setForeignKeyConstraintsEnabled(*this, true);
    return {{"changes", static_cast<long long>(changes)}};
}

