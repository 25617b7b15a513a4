#include "plugins/sqlite/Database.h"

#include "plugins/sqlite/DatabaseExport.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/schema/UtilsDrop.h"
#include "plugins/sqlite/engine/schema/UtilsUpgrade.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/sqlcipher/DatabaseBackup.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsEncryption.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/Transaction.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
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
#include <optional>

namespace {

using SQLCase = UtilsSQLCipherError::Case;
using DBCase = DatabaseError::Case;

constexpr const char* syncTable = "sync_table";

std::int64_t nowInSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// "Z", "+hhmm" or "+hh:mm" (and "-" forms): the zones a sync date may carry.
bool isAcceptedZone(std::string_view zone) {
    auto digits = [](std::string_view text) {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    if (zone == "Z") return true;
    if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return false;
    if (zone.size() == 5) return digits(zone.substr(1));
    return zone.size() == 6 && zone[3] == ':' && digits(zone.substr(1, 2)) && digits(zone.substr(4, 2));
}

// Seconds since 1970 of a "yyyy-MM-dd'T'HH:mm:ss.SSSZ" text, or nothing.
std::optional<std::int64_t> parseSyncDate(const std::string& text) {
    constexpr std::size_t zoneOffset = 23;  // "yyyy-MM-ddTHH:mm:ss.SSS"
    if (text.size() <= zoneOffset || !isAcceptedZone(std::string_view(text).substr(zoneOffset))) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZ"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    format.setLenient(false);
    format.setTimeZone(*icu::TimeZone::getGMT());
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate date = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(date / 1000.0));
}

}  // namespace

// ---- open and close -------------------------------------------------------

namespace {

bool modeUsesPassphrase(const std::string& mode) {
    return mode == "secret" || mode == "encryption" || mode == "decryption";
}

// Opens the connection's handle on `file` (the database file, or a staged
// copy of it); the connection is then open.
void openHandle(Database& db, const std::string& file, const std::string& passphrase, bool readOnly) {
    db.mDb = rethrowAs<DatabaseError>(DBCase::open,
                                      {{SQLCase::openOrCreateDatabase, "Failed in openOrCreateDatabase "}},
                                      [&] { return UtilsSQLCipher::openOrCreateDatabase(file, passphrase, readOnly); });
    db.isOpen = true;
    UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, true);
}

// The upgrade runs in place behind a backup (DatabaseBackup): the open file
// is backed up, upgraded version by version, and the backup removed. A
// failure writes the backup's contents back into the file, so the file is as
// it was before the open and the connection closed; a crash leaves the
// backup, which the next open restores first. In place, restore included,
// the file keeps its identity: other connections to it see the upgraded
// schema, then the restored one, and are never left on a replaced file.
void upgradeBehindBackup(Database& db, std::int64_t currentVersion, const std::string& passphrase) {
    try {
        DatabaseBackup::make(db.mDb.get(), db.path, passphrase);
    } catch (const std::exception& error) {
        printEngineLine(std::string("Error: ") + error.what());
        db.close();
        throw UtilsFileError(UtilsFileError::Case::copyFileFailed);
    }
    try {
        rethrowAs<DatabaseError>(DBCase::open, {{UtilsUpgradeError::Case::onUpgradeFailed, "Failed OnUpgrade "}}, [&] {
            UtilsUpgrade::onUpgrade(db, db.vUpgDict, static_cast<int>(currentVersion), db.dbVersion);
        });
    } catch (const std::exception&) {
        // The restore writes through a handle of its own, after this one has
        // ended what it left; a failing close replaces the failure, and so
        // does a failing restore.
        db.close();
        rethrowAs<DatabaseError>(DBCase::open, {{SQLCase::restoreDB, "Failed in restoreDB "}},
                                 [&] { DatabaseBackup::restore(db.path, passphrase); });
        throw;
    }
    rethrowAs<DatabaseError>(DBCase::open, {{SQLCase::deleteBackupDB, "Failed in deleteBackupDB "}},
                             [&] { DatabaseBackup::remove(db.path); });
}

// A backup left beside the file means an upgrade of it was interrupted: the
// backup is put back before anything reads the file.
void restoreInterruptedUpgrade(const Database& db, const std::string& passphrase) {
    if (db.ncDB) return;
    std::vector<std::string> passphrases{passphrase};
    if (!passphrase.empty()) passphrases.emplace_back();
    rethrowAs<DatabaseError>(DBCase::open, {{SQLCase::restoreDB, "Failed in restoreDB "}},
                             [&] { DatabaseBackup::restoreInterrupted(db.path, passphrases); });
}

// Failures of the steps after the file opened, each behind its own words.
const CasePrefix openStepFailures[] = {
    {SQLCase::setForeignKeyConstraintsEnabled, "Failed in setForeignKeyConstraintsEnabled "},
    {SQLCase::getVersion, "Failed in getVersion "},
    {SQLCase::setVersion, "Failed in setVersion "},
};

}  // namespace

void Database::open() {
    const bool converts = mode == "encryption" || mode == "decryption";
    // Refused before anything reads or writes the file.
    if (readOnly && converts) {
        const std::string failedIn = mode == "encryption" ? "Failed in encryption" : "Failed in decryption";
        throw DatabaseError(DBCase::open, failedIn + ": a read-only connection does not convert its file");
    }
    // Opening again must not leak the handle that is open now.
    if (isOpen) close();

    std::string passphrase;
    if (isEncryption && encrypted && modeUsesPassphrase(mode)) {
        if (!UtilsSecret::hasStoredPassphrase(account)) throw DatabaseError(DBCase::open, "No Passphrase stored");
        try {
            passphrase = KeychainWrapper::getPassword(account, UtilsSecret::keychainService);
        } catch (const KeychainWrapperError&) {
            passphrase.clear();
        }
    }
    restoreInterruptedUpgrade(*this, passphrase);
    if (converts) {
        if (!isEncryption) throw DatabaseError(DBCase::open, "No Encryption set in pellora.config");
        const bool encrypting = mode == "encryption";
        const std::string failed = encrypting ? "Failed in encryption" : "Failed in decryption";
        const std::string failedWithCause = failed + " ";
        const auto expected =
            encrypting ? UtilsEncryptionError::Case::encryptionFailed : UtilsEncryptionError::Case::decryptionFailed;
        const bool done = rethrowAs<DatabaseError>(DBCase::open, {{expected, failedWithCause}}, [&] {
            return encrypting ? UtilsEncryption::encryptDatabase(path, passphrase)
                              : UtilsEncryption::decryptDatabase(path, passphrase);
        });
        if (!done) throw DatabaseError(DBCase::open, failed);
        if (!encrypting) passphrase.clear();
    }

    try {
        rethrowAs<DatabaseError>(DBCase::open, openStepFailures, [&] {
            openHandle(*this, path, passphrase, readOnly);
            if (ncDB || readOnly) return;
            const std::int64_t current = UtilsSQLCipher::getVersion(*this);
            if (current >= dbVersion || vUpgDict.empty()) return;
            upgradeBehindBackup(*this, current, passphrase);
        });
    } catch (const DatabaseError& error) {
        // A connection that failed to open is not left open (a failed
        // upgrade has closed it already).
        if (error.is(DBCase::open)) close();
        throw;
    }
}

void Database::close() {
    if (!isOpen) return;
    rethrowAs<DatabaseError>(DBCase::close, {{SQLCase::closeDB, "Failed in close : "}},
                             [&] { UtilsSQLCipher::closeDB(*this); });
    isOpen = false;
    // A transaction does not outlive its handle.
    isAvailableTransaction = false;
}

// ---- transactions and version ------------------------------------------------

namespace {

// One of the application's transaction steps: the statement layer's operation
// and case, the connection's case, and the words its failures begin with.
struct TransactionStep {
    void (*run)(SqliteConnection&);
    SQLCase stepCase;
    DBCase ownCase;
    std::string_view failedIn;
};

constexpr TransactionStep beginStep{UtilsSQLCipher::beginTransaction, SQLCase::beginTransaction,
                                    DBCase::beginTransaction, "Failed in beginTransaction"};
constexpr TransactionStep commitStep{UtilsSQLCipher::commitTransaction, SQLCase::commitTransaction,
                                     DBCase::commitTransaction, "Failed in commitTransaction"};
constexpr TransactionStep rollbackStep{UtilsSQLCipher::rollbackTransaction, SQLCase::rollbackTransaction,
                                       DBCase::rollbackTransaction, "Failed in rollbackTransaction"};

void runTransactionStep(Database& db, const TransactionStep& step) {
    const std::string failedIn(step.failedIn);
    if (!db.isOpen) throw DatabaseError(step.ownCase, failedIn + " database not opened");
    rethrowAs<DatabaseError>(step.ownCase, {{step.stepCase, failedIn + " "}}, [&] { step.run(db); });
}

}  // namespace

void Database::beginTransaction() {
    runTransactionStep(*this, beginStep);
    isAvailableTransaction = true;
}

void Database::commitTransaction() {
    runTransactionStep(*this, commitStep);
    isAvailableTransaction = false;
}

void Database::rollbackTransaction() {
    runTransactionStep(*this, rollbackStep);
    isAvailableTransaction = false;
}

bool Database::isAvailTrans() const {
    if (!isOpen) throw DatabaseError(DBCase::isAvailTrans, "Failed in isAvailTrans database not opened");
    return isAvailableTransaction;
}

std::int64_t Database::getVersion() {
    if (!isOpen) throw DatabaseError(DBCase::getVersion, "Failed in getVersion database not opened");
    return rethrowAs<DatabaseError>(DBCase::getVersion, {{SQLCase::getVersion, "Failed in getVersion "}},
                                    [&] { return UtilsSQLCipher::getVersion(*this); });
}

// ---- statements ------------------------------------------------------------

namespace {

using Wording = UtilsSQLCipher::TransactionWording<DatabaseError>;

// The words of the three statement operations (commit failures as each has them).
constexpr Wording executeWording{DBCase::executeSQL, "Failed in executeSQL : ", SQLCase::execute,
                                 "Failed in executeSQL : "};
constexpr Wording runWording{DBCase::runSQL, "Failed in runSQL : ", SQLCase::prepareSQL, "Failed in runSQL :  "};
constexpr Wording setWording{DBCase::execSet, "Failed in execSet : ", SQLCase::executeSet, ""};

BridgeObject writeResult(std::int64_t changes, UtilsSQLCipher::StatementResult result) {
    return {{"changes", changes}, {"lastId", result.lastId}, {"values", std::move(result.rows)}};
}

// The start of a long text for a message, cut between characters.
std::string shortened(std::string text) {
    constexpr std::size_t limit = 80;
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

// run and each entry of a set take one statement: the engine would prepare
// the first and leave the rest unrun. Checked on the text as sent, before
// anything runs.
void refuseSecondStatement(Database& db, const std::string& sql, const Wording& wording, const std::string& where) {
    if (!db.isOpen) return;  // the statement layer says so in its words
    if (const auto rest = UtilsSQLCipher::statementAfterFirst(db, sql)) {
        throw DatabaseError(wording.failure, std::string(wording.prefix) + " Nothing run: " + where +
                                                 "a second statement follows the first: " + shortened(*rest));
    }
}

}  // namespace

std::int64_t Database::executeSQL(const std::string& statements, bool transaction) {
    return UtilsSQLCipher::runInTransaction(*this, executeWording, transaction,
                                            [&] { UtilsSQLCipher::execute(*this, statements); });
}

BridgeObject Database::runSQL(const std::string& statement, const BridgeArray& values, bool transaction,
                              const std::string& returnMode) {
    refuseSecondStatement(*this, statement, runWording, "");
    UtilsSQLCipher::StatementResult result;
    // The statement layer raises every failure, so a lastId of -1 is a real
    // row id (a row inserted with id -1): its write is kept, as the result
    // reports it.
    const std::int64_t changes = UtilsSQLCipher::runInTransaction(*this, runWording, transaction, [&] {
        result = UtilsSQLCipher::prepareSQL(*this, statement, values, false, returnMode);
    });
    return writeResult(changes, std::move(result));
}

BridgeObject Database::execSet(const BridgeArray& set, bool transaction, const std::string& returnMode) {
    for (std::size_t entry = 0; entry < set.size(); ++entry) {
        const BridgeValue* sql = set[entry].find("statement");
        if (sql != nullptr && sql->isString()) {
            refuseSecondStatement(*this, *sql->getString(), setWording, "entry " + std::to_string(entry) + ": ");
        }
    }
    UtilsSQLCipher::StatementResult result;
    const std::int64_t changes = UtilsSQLCipher::runInTransaction(
        *this, setWording, transaction, [&] { result = UtilsSQLCipher::executeSet(*this, set, returnMode); });
    return writeResult(changes, std::move(result));
}

BridgeArray Database::selectSQL(const std::string& statement, const BridgeArray& values) {
    return rethrowAs<DatabaseError>(DBCase::selectSQL, {{SQLCase::querySQL, "Failed in selectSQL : "}},
                                    [&] { return UtilsSQLCipher::querySQL(*this, statement, values); });
}

std::vector<std::string> Database::getTableNames() {
    return rethrowAs<DatabaseError>(DBCase::getTableNames,
                                    {{UtilsDropError::Case::getTablesNamesFailed, "Failed in getTableNames : "}},
                                    [&] { return UtilsDrop::getTablesNames(*this); });
}

bool Database::deleteDB(const std::string& databaseName) {
    rethrowAs<DatabaseError>(DBCase::deleteDB, {DBCase::open, DBCase::close, SQLCase::deleteDB}, [&] {
        if (UtilsFile::fileExists(databaseLocation, databaseName)) {
            if (!isOpen) open();
            close();
            UtilsSQLCipher::deleteDB(databaseLocation, databaseName);
            std::error_code ignored;
            DatabaseFileNames::removeLeftovers(UtilsFile::getFilePath(databaseLocation, databaseName), ignored);
        } else {
            close();
        }
    });
    return true;
}

// ---- synchronisation -------------------------------------------------------

namespace {

// Runs `body`; any engine failure becomes `failure` with its message.
template <class Body>
auto relabelled(DatabaseError::Case failure, const Body& body) -> decltype(body()) {
    return rethrowAs<DatabaseError>(failure, {ErrorCase::anyEngineError()}, body);
}

}  // namespace

std::int64_t Database::createSyncTable() {
    return relabelled(DBCase::createSyncTable, [&]() -> std::int64_t {
        if (UtilsJson::isTableExists(*this, syncTable)) return 0;
        if (!UtilsJson::isLastModified(*this) || !UtilsJson::isSqlDeleted(*this)) {
            throw DatabaseError(DBCase::createSyncTable, "No last_modified column in tables");
        }
        return UtilsSQLCipher::runInTransaction(*this, executeWording, true, [&] {
            UtilsSQLCipher::execute(*this,
                                    "CREATE TABLE IF NOT EXISTS sync_table (id INTEGER PRIMARY KEY NOT "
                                    "NULL,sync_date INTEGER);");
            rethrowAs<UtilsSQLCipherError>(SQLCase::execute, {SQLCase::prepareSQL}, [&] {
                UtilsSQLCipher::prepareSQL(*this, "INSERT INTO sync_table (sync_date) VALUES (?);",
                                           BridgeArray{nowInSeconds()}, false, "no");
            });
        });
    });
}

bool Database::setSyncDate(const std::string& syncDate) {
    return relabelled(DBCase::createSyncDate, [&] {
        if (!UtilsJson::isTableExists(*this, syncTable)) {
            throw DatabaseError(DBCase::createSyncDate, "No sync_table available");
        }
        const auto seconds = parseSyncDate(syncDate);
        if (!seconds) throw DatabaseError(DBCase::createSyncDate, "wrong syncDate");
        // Row 1 holds the date; a table without it gets it.
        const std::int64_t changes = UtilsSQLCipher::runInTransaction(*this, runWording, true, [&] {
            const BridgeArray values{*seconds};
            UtilsSQLCipher::prepareSQL(*this, "UPDATE sync_table SET sync_date = ? WHERE id = 1;", values, false, "no");
            if (sqlite3_changes64(mDb.get()) > 0) return;
            UtilsSQLCipher::prepareSQL(*this, "INSERT INTO sync_table (id, sync_date) VALUES (1, ?);", values, false,
                                       "no");
        });
        return changes > 0;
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
    const std::int64_t now = nowInSeconds();
    using ExportCase = ExportToJsonError::Case;
    return rethrowAs<DatabaseError>(
        DBCase::exportToJson,
        {ExportCase::createExportObject, ExportCase::setLastExportDate, UtilsJsonError::Case::tableNotExists}, [&] {
            if (!UtilsJson::isTableExists(*this, syncTable) && expMode == "partial") {
                throw DatabaseError(DBCase::exportToJson, "No sync_table available");
            }
            // The export refuses an encrypted form it cannot honour, naming why.
            return ExportToJson::exportDatabase(*this, expMode, encrypt, now);
        });
}

void Database::deleteExportedRows() {
    rethrowAs<DatabaseError>(DBCase::exportToJson, {ExportToJsonError::Case::delExportedRows},
                             [&] { ExportToJson::delExportedRows(*this); });
}

namespace {

// After a failed import foreign keys are switched on again where possible;
// the import's own failure is what the caller hears about.
void restoreForeignKeys(Database& db) noexcept {
    if (!db.isOpen) return;
    try {
        UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, true);
    } catch (...) {
    }
}

}  // namespace

BridgeObject Database::importFromJson(const ImportData& importData) {
    using ImportCase = ImportFromJsonError::Case;
    std::int64_t changes = 0;
    try {
        changes = rethrowAs<DatabaseError>(
            DBCase::importFromJson,
            {ImportCase::createDatabaseSchema, ImportCase::createDatabaseData, ImportCase::createViews},
            [&] { return ImportFromJson::importFromJson(*this, importData); });
    } catch (...) {
        restoreForeignKeys(*this);
        throw;
    }
    UtilsSQLCipher::setForeignKeyConstraintsEnabled(*this, true);
    return {{"changes", changes}};
}

