#pragma once
// The statement layer of UtilsSQLCipher: single statements with bound values
// and their rows, the four return modes of a write, statement lists and sets,
// transactions, the user version, and removal or restoration of database
// files. Every operation runs on the caller's thread and raises
// UtilsSQLCipherError.
//
// Rows: when a statement produces at least one row, the first element is
// {"ios_columns": [column names in the statement's order]}, followed by one
// object per row mapping each column name to its value (a later column of the
// same name wins). No row gives an empty array, without the column entry.
// Values by storage class: INTEGER an integer, FLOAT a floating number, TEXT a
// text (its bytes as stored, an embedded NUL included), BLOB an array of byte
// values (an empty array for a zero-length blob), NULL null.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"
#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"

namespace UtilsSQLCipher {

// The connection's last inserted row id after the statement, and its rows.
struct StatementResult {
    std::int64_t lastId = -1;
    BridgeArray rows;
};

// Return modes: "no" (RETURNING cut off, one step that must end the
// statement), "wA..." (RETURNING cut off, the touched rows read back),
// "one" (the engine's RETURNING, first row), "all" or anything else (every
// row). With fromJson false a DELETE becomes a soft delete where its table
// takes part in synchronisation.
StatementResult prepareSQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values, bool fromJson,
                           const std::string& returnMode);

// "wA" modes: steps the prepared and bound statement once and returns the
// rows it touched: for an INSERT the rows of its table above the table's
// highest rowid before the step; for an UPDATE the rows its WHERE clause
// selected before the step, as they are after it; for a DELETE those rows as
// they were before it.
BridgeArray returningWorkAround(SqliteConnection& db, sqlite3_stmt* statement, const std::string& sql,
                                const BridgeArray& values, const std::string& names, const std::string& returnMode);

// Steps the statement and reads its rows; "one" stops after the first row.
BridgeArray fetchColumnInfo(sqlite3_stmt* statement, std::string_view returnMode);

BridgeArray querySQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values);

// querySQL's run and failures, with no row object built: `onRow` reads each
// row where the statement stands, as it is stepped. What `onRow` throws
// passes unchanged (a fetchColumnInfo failure becomes querySQL's, as there).
void queryEachRow(SqliteConnection& db, const std::string& sql, const BridgeArray& values,
                  const std::function<void(sqlite3_stmt*)>& onRow);

// Whether execute watches the runs of its statements for rows of
// synchronised tables removed without a mark (see runWatched). The upgrade
// statements run unwatched.
enum class RemovalWatch { on, off };

// Runs every statement of the text in order, split by the engine's own
// tokenizer; a top-level DELETE with a WHERE clause becomes a soft delete.
void execute(SqliteConnection& db, const std::string& sql, RemovalWatch watch = RemovalWatch::on);

// The rest of `sql` after its first statement, trimmed, when it holds another
// one (anything but blanks, comments and ";"); nothing otherwise. Where the
// first statement ends is the engine's word: its prepare tail, or, for a
// statement that does not prepare (yet: a table that an earlier entry of a
// set makes), the first ";" its tokenizer takes for the end of a complete
// statement. Nothing is run.
std::optional<std::string> statementAfterFirst(SqliteConnection& db, std::string_view sql);

// Each entry {"statement": text, "values": array}; values whose first element
// is an array run the statement once per inner array (all must be arrays).
StatementResult executeSet(SqliteConnection& db, const BridgeArray& set, const std::string& returnMode);

void beginTransaction(SqliteConnection& db);
void commitTransaction(SqliteConnection& db);
void rollbackTransaction(SqliteConnection& db);

std::int64_t getVersion(SqliteConnection& db);
void setVersion(SqliteConnection& db, std::int64_t version);

// Files of a database location; fileName is a plain file name. restoreDB
// writes a plain backup's contents into the file in place (DatabaseBackup.h).
void deleteBackupDB(const std::string& databaseLocation, const std::string& fileName);
void restoreDB(const std::string& databaseLocation, const std::string& fileName);
void deleteDB(const std::string& databaseLocation, const std::string& fileName);

// Refuses, before anything runs, a statement (`statement`, which deletes
// rows of the `deleted` tables, as StatementWrites in RowRemovalCheck.h
// reports them) that deletes rows of a table taking part in
// synchronisation without being the DELETE that the soft delete rewrites (a
// DELETE after a WITH clause): its rows would go without a mark for the
// peer. A DROP removes the table itself, rows and all, and an INSERT,
// REPLACE or UPDATE deletes only by its foreign keys' actions: both pass,
// and what their foreign keys remove runWatched's check watches. Case
// `failure`, the message after `prefix`.
void refuseUnmarkedDelete(SqliteConnection& db, std::string_view statement, const std::vector<std::string>& deleted,
                          UtilsSQLCipherError::Case failure, const std::string& prefix);

// Runs `run` (the run of the prepared `statement`, whose prepare reported
// `writes`) after refusing an unmarked delete (refuseUnmarkedDelete), and,
// when the statement could remove rows of a synchronised table without a
// mark (RowRemovalCheck.h), inside the watch of RowRemovalGuard.h: such a run
// is undone and refused, also when it fails part way. `run` must leave its
// statement reset or finalized. Failures of case `failure`, their message
// after `prefix`.
template <class Run>
auto runWatched(SqliteConnection& db, std::string_view statement, const StatementWrites& writes,
                UtilsSQLCipherError::Case failure, const std::string& prefix, const Run& run) -> decltype(run()) {
    refuseUnmarkedDelete(db, statement, writes.deletedTables, failure, prefix);
    std::optional<RowRemovalCheck> check = rowRemovalCheckFor(db, statement, writes);
    if (!check) return run();
    RowRemovalGuard guard(db, std::move(*check), failure, prefix);
    const auto watched = [&]() -> decltype(run()) {
        try {
            return run();
        } catch (const UtilsSQLCipherError& failed) {
            guard.settleFailedRun(failed);
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(run())>) {
        watched();
        guard.settle();
    } else {
        auto result = watched();
        guard.settle();
        return result;
    }
}

// The soft delete of one DELETE statement: the UPDATE to run in its place
// (after the foreign-key actions on referencing rows are done), or the
// statement unchanged when its table has no "last_modified" and "sql_deleted".
std::string deleteSQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values);

}  // namespace UtilsSQLCipher
