#pragma once
// The database plugin's layer over the SQLCipher connection interface:
// keyed opening, closing, probe opens, re-keying and
// foreign-key enforcement. Stateless; the statement layer adds its functions
// to the same namespace in UtilsSQLCipherStatements.h, the probes that need
// the keychain theirs in secret/DatabaseStateProbe.h.
//
// Passphrases are applied with sqlite3_key / sqlite3_rekey (never spliced into
// SQL text) and never written to any log or message.

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

enum class UtilsSQLCipherErrorCase {
    openOrCreateDatabase,
    setForeignKeyConstraintsEnabled,
    getForeignKeysStateFailed,
    getVersion,
    setVersion,
    closeDB,
    close,
    changePassword,
    rollbackTransaction,
    beginTransaction,
    commitTransaction,
    execute,
    prepareSQL,
    deleteSQL,
    querySQL,
    fetchColumnInfo,
    deleteDB,
    executeSet,
    restoreDB,
    deleteBackupDB,
    openDBNoPassword,
    openDBStoredPassword,
    openDBGlobalPassword,
    returningWorkAround,
    bindFailed,  // carries no message
};

struct UtilsSQLCipherErrorTraits {
    using Case = UtilsSQLCipherErrorCase;
    static constexpr std::string_view typeName = "UtilsSQLCipherError";
    static constexpr std::string_view caseNames[] = {
        "openOrCreateDatabase", "setForeignKeyConstraintsEnabled", "getForeignKeysStateFailed",
        "getVersion", "setVersion", "closeDB", "close", "changePassword", "rollbackTransaction",
        "beginTransaction", "commitTransaction", "execute", "prepareSQL", "deleteSQL", "querySQL",
        "fetchColumnInfo", "deleteDB", "executeSet", "restoreDB", "deleteBackupDB",
        "openDBNoPassword", "openDBStoredPassword", "openDBGlobalPassword", "returningWorkAround",
        "bindFailed",
    };
};

using UtilsSQLCipherError = EngineError<UtilsSQLCipherErrorTraits>;

namespace UtilsSQLCipher {

// Engine failure text: prefix + result code + " message: " + sqlite3_errmsg.
std::string engineFailureText(std::string_view prefix, int resultCode, sqlite3* db);

// The connection's change counter (sqlite3_total_changes64); 0 without a handle.
std::int64_t totalChanges(const SqliteConnection& db);

// Opens (read-only, or read-write creating a missing file), checks that the
// engine is SQLCipher, keys the handle when the passphrase is not empty and
// proves the key with a read of the schema.
// Failures (case openOrCreateDatabase): "open_v2 failed", "Wrong Secret", "Cannot open the DB", and a
// refusal while a replacement of the file stopped part-way (DatabaseReplacements::isUnfinishedAt).
SqliteHandle openOrCreateDatabase(const std::string& path, const std::string& passphrase, bool readOnly);

// Closes and empties the handle; case close with the engine failure text.
void close(SqliteHandle& handle);
// Closes the record's handle; case closeDB. Leaves isOpen to the caller.
void closeDB(SqliteConnection& db);

// A probe open: read-only, closed again at once.
enum class ProbeOutcome { opened, openFailed, closeFailed };
ProbeOutcome probeOpen(const std::string& path, const std::string& passphrase);

// Whether a staged file, not yet in place, opens as it stands, keyed with the
// passphrase when it is not empty, and its schema reads. Opened read-only and
// immutable: no lock is taken, no journal or log beside it is read or made, so
// nothing is rolled back or checkpointed and nothing is left beside it; only
// the header and the schema are read. No stopped replacement is looked for.
// Nothing stays open.
bool stagedFileOpens(const std::filesystem::path& file, const std::string& passphrase);

// A probe open whose failures carry probeOpenFailed or probeCloseFailed.
inline constexpr const char* probeOpenFailed = "Open";
inline constexpr const char* probeCloseFailed = "Close";
void probeOpenWithPassphrase(const std::string& path, const std::string& passphrase,
                             UtilsSQLCipherError::Case errorCase);
// Re-keys a file from the old to the new passphrase; case changePassword.
void changePassword(const std::string& path, const std::string& oldPassphrase, const std::string& newPassphrase);

// "PRAGMA foreign_keys = ON/OFF"; case setForeignKeyConstraintsEnabled.
void setForeignKeyConstraintsEnabled(SqliteConnection& db, bool enabled);

}  // namespace UtilsSQLCipher
