#include "plugins/sqlite/engine/sqlcipher/DatabaseBackup.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/TextLengths.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace fs = std::filesystem;

using FileSteps::throwIf;

namespace {

using Case = UtilsSQLCipherError::Case;

[[noreturn]] void failCopy(const std::string& step, sqlite3* db) {
    throw std::runtime_error("backing up: " + step + (db != nullptr ? std::string(": ") + sqlite3_errmsg(db) : ""));
}

// Copies every page of the source's main schema into the (empty) file at `path`.
void copyPages(sqlite3* source, const std::string& path, const std::string& passphrase) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    SqliteHandle copy(raw);
    if (opened != SQLITE_OK) failCopy("opening the copy", copy.get());
    if (!passphrase.empty() &&
        (!fitsInInt(passphrase) ||
         sqlite3_key(copy.get(), passphrase.data(), static_cast<int>(passphrase.size())) != SQLITE_OK)) {
        failCopy("keying the copy", nullptr);
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source, "main");
    if (backup == nullptr) failCopy("starting", copy.get());
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) failCopy("copying", copy.get());
    try {
        UtilsSQLCipher::close(copy);
    } catch (const UtilsSQLCipherError& error) {
        throw std::runtime_error("backing up: closing the copy: " + error.message());
    }
}

// Writes every page of the backup into the database file through a handle of
// its own; the engine's failure text otherwise.
std::string copyBackupInto(const fs::path& backup, const fs::path& database, const std::string& passphrase) {
    try {
        SqliteHandle source = UtilsSQLCipher::openOrCreateDatabase(backup.string(), passphrase, true);
        SqliteHandle target = UtilsSQLCipher::openOrCreateDatabase(database.string(), passphrase, false);
        sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
        if (copy == nullptr) return sqlite3_errmsg(target.get());
        const int stepped = sqlite3_backup_step(copy, -1);
        const int finished = sqlite3_backup_finish(copy);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK) return sqlite3_errmsg(target.get());
        UtilsSQLCipher::close(target);
    } catch (const UtilsSQLCipherError& error) {
        return error.message();
    }
    return {};
}

// The first column of the statement's first row, when there is one.
std::optional<std::string> firstValue(sqlite3* db, const char* sql) {
    SqliteStatement statement;
    if (statement.prepare(db, sql) != SQLITE_OK || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// A backup to put back must be a whole database: it opens with the
// passphrase, has pages (a file shorter than one page reads as an empty
// database) and every page checks out (a copy cut short does not).
bool isWholeDatabase(const fs::path& path, const std::string& passphrase) {
    try {
        SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(path.string(), passphrase, true);
        const auto pages = firstValue(db.get(), "PRAGMA page_count;");
        return pages && *pages != "0" && firstValue(db.get(), "PRAGMA quick_check(1);") == "ok";
    } catch (const UtilsSQLCipherError&) {
        return false;
    }
}

// A failed step of a restore or a removal, in the words of the operation.
void throwAsStep(Case errorCase, std::string_view operation, const fs::path& database, const std::error_code& error) {
    if (!error) return;
    throw UtilsSQLCipherError(errorCase, "Error: " + std::string(operation) + " : " + database.filename().string() +
                                             " " + error.message());
}

// Removes the database's backup, durably, and then what SQLite left beside it
// when it was read (its handles are closed by now); a failure in the words of
// the operation.
void removeBackupOf(const fs::path& database, Case errorCase, std::string_view operation) {
    const fs::path backup = DatabaseFileNames::backupOf(database);
    std::error_code error;
    if (FileSystem::current()->remove(backup, error)) {
        FileSystem::current()->syncFolder(DatabaseFileNames::folderOf(database), error);
    }
    throwAsStep(errorCase, operation, database, error);
    // One that cannot be removed now is left to the start-up sweep.
    DatabaseFileNames::removeLeftovers(backup, error);
}

}  // namespace

namespace DatabaseBackup {

void make(sqlite3* source, const fs::path& database, const std::string& passphrase) {
    const fs::path backup = DatabaseFileNames::backupOf(database);
    StagedDatabase staged = StagedDatabase::empty(backup);
    copyPages(source, staged.path(), passphrase);
    const auto files = FileSystem::current();
    std::error_code error;
    files->syncFile(staged.path(), error);
    throwIf(error, "flushing " + backup.filename().string());
    try {
        // Durable once in place: the upgrade changes the file in place next.
        staged.commit();
    } catch (const std::system_error&) {
        // Maybe in place but not durable: no upgrade may rely on it.
        std::error_code ignored;
        files->remove(backup, ignored);
        throw;
    }
}

void restore(const fs::path& database, const std::string& passphrase) {
    const fs::path backup = DatabaseFileNames::backupOf(database);
    const std::string failure = copyBackupInto(backup, database, passphrase);
    if (!failure.empty()) {
        throw UtilsSQLCipherError(Case::restoreDB,
                                  "Error: restoreDB : " + database.filename().string() + " " + failure);
    }
    // Once the contents are back the backup must go: left, it would be put
    // back again over what is written next.
    removeBackupOf(database, Case::restoreDB, "restoreDB");
}

void remove(const fs::path& database) { removeBackupOf(database, Case::deleteBackupDB, "deleteBackupDB"); }

bool restoreInterrupted(const fs::path& database, const std::vector<std::string>& passphrases) {
    const fs::path backup = DatabaseFileNames::backupOf(database);
    std::error_code error;
    if (!FileSystem::current()->status(backup, error).isRegular()) return false;
    const auto companionsBefore = DatabaseFileNames::companionsOf(backup);
    for (const std::string& passphrase : passphrases) {
        if (!isWholeDatabase(backup, passphrase)) continue;
        printEngineLine("Restoring " + database.filename().string() + " from the backup of an interrupted upgrade");
        restore(database, passphrase);
        return true;
    }
    printEngineLine("Error: " + backup.filename().string() + " is no whole database: left as it is");
    // As it is: without what SQLite made beside it while it was read.
    for (const auto suffix : DatabaseFileNames::companionsOf(backup)) {
        if (std::find(companionsBefore.begin(), companionsBefore.end(), suffix) != companionsBefore.end()) continue;
        FileSystem::current()->remove(DatabaseFileNames::companionOf(backup, suffix), error);
    }
    return false;
}

void restoreInterruptedIn(const fs::path& folder, const std::vector<std::string>& passphrases) {
    std::error_code error;
    for (const std::string& name : FileSystem::current()->list(folder, error)) {
        // Only the plugin's own backups ("backup-xSQLite.db"): any other file is the app's.
        if (!ReservedNames::isUpgradeBackup(name)) continue;
        const fs::path database = folder / name.substr(DatabaseFileNames::backupPrefix.size());
        try {
            restoreInterrupted(database, passphrases);
        } catch (const UtilsSQLCipherError& failure) {
            printEngineLine(failure.message());
        }
    }
}

}  // namespace DatabaseBackup
