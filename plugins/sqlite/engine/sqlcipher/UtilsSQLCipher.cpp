#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PercentEncoding.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/TextLengths.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"

#include <filesystem>

namespace {

using Case = UtilsSQLCipherError::Case;

constexpr const char* probeStatement = "SELECT count(*) FROM sqlite_master;";

// A wrong-key probe must print nothing: SQLCipher's own log would go to
// standard error.
void silenceCipherLog(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
}

// Only SQLCipher answers cipher_version; plain SQLite would silently ignore keys.
bool engineIsSQLCipher(sqlite3* db) {
    SqliteStatement statement;
    if (statement.prepare(db, "PRAGMA cipher_version;") != SQLITE_OK) return false;
    return sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_text(statement.get(), 0) != nullptr;
}


// Where a keyed open stopped, with the engine's extended result code there.
// unfinished: a replacement of the file's group stopped part-way (the file
// may stand beside another's journal), so it is not opened at all.
enum class OpenStep { none, unfinished, open, key, read };
struct OpenAttempt {
    SqliteHandle handle;  // open only when nothing failed
    OpenStep failedStep = OpenStep::none;
    int resultCode = SQLITE_OK;
};

// Whether the open first looks for a stopped replacement of the file's group.
// A staged file is not in place yet: no replacement can have stopped on it.
enum class ReplacementCheck { applies, staged };

// Opens `path` (a URI with SQLITE_OPEN_URI) with the flags, checks that the
// engine is SQLCipher, keys the handle when the passphrase is not empty and
// proves the key with a read of the schema.
OpenAttempt openKeyed(const std::string& path, const std::string& passphrase, int flags,
                      ReplacementCheck replacementCheck = ReplacementCheck::applies) {
    OpenAttempt attempt;
    const auto failAt = [&](OpenStep step, int resultCode) {
        attempt.handle.reset();
        attempt.failedStep = step;
        attempt.resultCode = resultCode;
        return std::move(attempt);
    };
    if (path.find('\0') != std::string::npos) return failAt(OpenStep::open, SQLITE_CANTOPEN);
    // An in-memory database has no files a replacement could have stopped on.
    const bool inMemory = path == ":memory:";
    if (replacementCheck == ReplacementCheck::applies && !inMemory && DatabaseReplacements::isUnfinishedAt(path))
        return failAt(OpenStep::unfinished, SQLITE_CANTOPEN);
    sqlite3* raw = nullptr;
    const int openResult = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    attempt.handle.reset(raw);  // closed on every failure below
    if (openResult != SQLITE_OK) return failAt(OpenStep::open, openResult);
    silenceCipherLog(attempt.handle.get());
    if (!engineIsSQLCipher(attempt.handle.get())) {
        printEngineLine("Error: the database engine is not SQLCipher");
        return failAt(OpenStep::open, SQLITE_ERROR);
    }
    if (!passphrase.empty()) {
        if (!fitsInInt(passphrase) || sqlite3_key(attempt.handle.get(), passphrase.data(),
                                                  static_cast<int>(passphrase.size())) != SQLITE_OK) {
            return failAt(OpenStep::key, SQLITE_ERROR);
        }
    }
    if (sqlite3_exec(attempt.handle.get(), probeStatement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failAt(OpenStep::read, sqlite3_extended_errcode(attempt.handle.get()));
    }
    return attempt;
}

constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// The URI of a file opened as it stands: read-only and immutable, so the
// engine takes no lock and neither reads nor makes a journal or log beside it.
std::string immutableUri(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // "file://" with an empty authority: a path beginning with "//" stays a
    // path. Every byte but letters, digits and "-._~/" is escaped, so that a
    // "?", "#" or "%" in a name stays part of it.
    return "file://" + percentEncoded((error ? file : absolute).string(), "-._~/") + "?mode=ro&immutable=1";
}

}  // namespace

namespace UtilsSQLCipher {

std::string engineFailureText(std::string_view prefix, int resultCode, sqlite3* db) {
    std::string text(prefix);
    text += std::to_string(resultCode);
    text += " message: ";
    if (db != nullptr) text += sqlite3_errmsg(db);
    return text;
}

std::int64_t totalChanges(const SqliteConnection& db) { return db.mDb ? sqlite3_total_changes64(db.mDb.get()) : 0; }

SqliteHandle openOrCreateDatabase(const std::string& path, const std::string& passphrase, bool readOnly) {
    // No engine mutex per call: a handle is used by one thread at a time (a
    // registered connection under its own mutex, any other by the one
    // operation that opened it).
    const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    OpenAttempt attempt = openKeyed(path, passphrase, flags);
    switch (attempt.failedStep) {
    case OpenStep::none: return std::move(attempt.handle);
    case OpenStep::unfinished:
        throw UtilsSQLCipherError(Case::openOrCreateDatabase,
                                  "a replacement of its files stopped part-way: it opens once that is finished");
    case OpenStep::open: throw UtilsSQLCipherError(Case::openOrCreateDatabase, "open_v2 failed");
    case OpenStep::key: throw UtilsSQLCipherError(Case::openOrCreateDatabase, "Wrong Secret");
    case OpenStep::read: break;
    }
    throw UtilsSQLCipherError(Case::openOrCreateDatabase, "Cannot open the DB");
}

void close(SqliteHandle& handle) {
    if (!handle) return;
    sqlite3* db = handle.release();
    const int result = sqlite3_close_v2(db);
    if (result != SQLITE_OK) {
        std::string text = engineFailureText("Error: closing the database rc: ", result, db);
        handle.reset(db);  // still open: the owner keeps it
        throw UtilsSQLCipherError(Case::close, std::move(text));
    }
}

void closeDB(SqliteConnection& db) {
    if (!db.isOpen) throw UtilsSQLCipherError(Case::closeDB, "Error closeDB: Database not opened");
    rethrowAs<UtilsSQLCipherError>(Case::closeDB, {Case::close}, [&] { close(db.mDb); });
}

ProbeOutcome probeOpen(const std::string& path, const std::string& passphrase) {
    OpenAttempt attempt = openKeyed(path, passphrase, readOnlyFlags);
    if (attempt.failedStep == OpenStep::read && attempt.resultCode == SQLITE_READONLY_ROLLBACK) {
        // A hot journal, left by a writer that stopped mid-transaction: only a
        // writer rolls it back, on its first read and whatever its key. The
        // file is never created here.
        openKeyed(path, passphrase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
        attempt = openKeyed(path, passphrase, readOnlyFlags);
    }
    if (attempt.failedStep != OpenStep::none) return ProbeOutcome::openFailed;
    try {
        close(attempt.handle);
    } catch (const UtilsSQLCipherError&) {
        return ProbeOutcome::closeFailed;
    }
    return ProbeOutcome::opened;
}

bool stagedFileOpens(const std::filesystem::path& file, const std::string& passphrase) {
    // Percent-encoded, a NUL would cut the name short: no file has one.
    if (file.string().find('\0') != std::string::npos) return false;
    OpenAttempt attempt = openKeyed(immutableUri(file), passphrase,
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                    ReplacementCheck::staged);
    if (attempt.failedStep != OpenStep::none) return false;
    try {
        close(attempt.handle);
    } catch (const UtilsSQLCipherError&) {
        return false;
    }
    return true;
}

void probeOpenWithPassphrase(const std::string& path, const std::string& passphrase,
                             UtilsSQLCipherError::Case errorCase) {
    switch (probeOpen(path, passphrase)) {
    case ProbeOutcome::opened: return;
    case ProbeOutcome::openFailed: throw UtilsSQLCipherError(errorCase, probeOpenFailed);
    case ProbeOutcome::closeFailed: throw UtilsSQLCipherError(errorCase, probeCloseFailed);
    }
}

namespace {

[[noreturn]] void failChange(const char* message) { throw UtilsSQLCipherError(Case::changePassword, message); }

// Re-keys the file at `path` in place and proves the result opens with the new passphrase.
void rekeyProved(const std::string& path, const std::string& oldPassphrase, const std::string& newPassphrase) {
    SqliteHandle handle = openOrCreateDatabase(path, oldPassphrase, false);
    if (!fitsInInt(newPassphrase) ||
        sqlite3_rekey(handle.get(), newPassphrase.data(), static_cast<int>(newPassphrase.size())) != SQLITE_OK) {
        failChange("change password");
    }
    try {
        close(handle);
    } catch (const UtilsSQLCipherError&) {
        failChange("close failed");
    }
    if (probeOpen(path, newPassphrase) != ProbeOutcome::opened) failChange("change password");
}

// The staged copy of the file, taken while this process holds the file's
// write lock: a writer holding it now is refused (its pending changes would
// be lost with the file it writes to), and no other can write meanwhile.
StagedDatabase lockedCopy(const std::string& path, const std::string& oldPassphrase) {
    // Opening with the old passphrase proves it.
    SqliteHandle holder = rethrowAs<UtilsSQLCipherError>(
        Case::changePassword, {ErrorCase::anyOf<UtilsSQLCipherError>()},
        [&] { return openOrCreateDatabase(path, oldPassphrase, false); });
    // A write-ahead log's changes go into the file first: the copy takes the file alone.
    sqlite3_exec(holder.get(), "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    if (sqlite3_exec(holder.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failChange("change password");
    }
    std::error_code error;
    const FileStatus log = FileSystem::current()->status(DatabaseFileNames::companionOf(path, "-wal"), error);
    if (error || log.size > 0) failChange("change password");
    try {
        StagedDatabase copy = StagedDatabase::copyOf(path);
        sqlite3_exec(holder.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
        return copy;
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        failChange("change password");
    }
}

}  // namespace

void changePassword(const std::string& path, const std::string& oldPassphrase, const std::string& newPassphrase) {
    // The file is replaced, in one rename, by a re-keyed copy proved to open
    // with the new passphrase: a failure at any step leaves it on the old one.
    StagedDatabase staged = lockedCopy(path, oldPassphrase);
    rethrowAs<UtilsSQLCipherError>(Case::changePassword, {CasePrefix::passing(Case::changePassword),
                                                          ErrorCase::anyOf<UtilsSQLCipherError>()},
                                   [&] { rekeyProved(staged.path(), oldPassphrase, newPassphrase); });
    try {
        staged.commit();
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        failChange("change password");
    }
}

void setForeignKeyConstraintsEnabled(SqliteConnection& db, bool enabled) {
    if (!db.isOpen || !db.mDb) {
        throw UtilsSQLCipherError(Case::setForeignKeyConstraintsEnabled,
                                  "Error Set Foreign Key: Database not opened");
    }
    const char* statement = enabled ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;";
    if (sqlite3_exec(db.mDb.get(), statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw UtilsSQLCipherError(Case::setForeignKeyConstraintsEnabled, "Error Set Foreign Key: not successful");
    }
}

}  // namespace UtilsSQLCipher
