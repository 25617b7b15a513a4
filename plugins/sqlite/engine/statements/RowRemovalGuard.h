#pragma once
// The watch over the run of a statement that RowRemovalCheck.h picked. The
// run is made inside a savepoint of its own and undone, with a refusal, when
// it removed rows of a synchronised table that no mark tells the peer of.
// Inside a transaction the application holds, only the statement is undone:
// the transaction stays open with what came before it.
//
// What is compared, before the run and after it:
// - an INSERT that may replace: the key of every row of the table (its
//   primary key, else its rowid), each looked up again afterwards by the
//   table's own comparison (a key column's collation holds). A REPLACE that
//   rewrites the row of the key it writes keeps that key; a key gone is a row
//   the REPLACE removed, unless the statement's triggers or foreign keys
//   deleted it.
// - an UPDATE that may replace: the table's row count, less the rows its
//   triggers inserted and deleted; an UPDATE never changes the count itself.
// - a DELETE or DROP TABLE whose foreign keys reach synchronised tables: the
//   rows of each that deleteExportedRows would not yet remove (live rows, and
//   marked rows whose last_modified is not earlier than the last export's
//   second), each looked up again afterwards.
// These reads are a pass over the table: only the statements picked pay it.
//
// The rows that triggers and foreign keys delete and insert in the written
// table are reported during the run, never those a REPLACE removes: by the
// connection's update hook, or, for a table without rowids (which the hook
// passes over), by two temporary triggers of the guard's own, made in its
// savepoint and dropped after the run, that call a function of its own
// (the statement is prepared again for them). With recursive triggers off,
// as they stay for the application's statements, the engine fires no
// trigger for the rows a REPLACE removes.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"

namespace UtilsSQLCipher {

// The words of a refusal, before the table's name and after it.
std::string replaceRefusal(const std::string& table);
std::string cascadeRefusal(const std::string& parent, const std::string& table);
std::string dropCascadeRefusal(const std::string& dropped, const std::string& table);

struct ValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;

// Rows of the written table that its triggers and foreign keys deleted during
// a run: by rowid, or, for a table without rowids, by their key values in key
// order.
struct DeletedRows {
    std::set<std::int64_t> rowids;
    std::vector<std::vector<OwnedValue>> keys;

    // Whether the `width` key values at `key` are those of a row deleted, the
    // same values of the same types.
    bool holdsKey(const OwnedValue* key, std::size_t width) const;
};

// Rows of one table of "main", by key, at the time they were read.
class RowKeys {
public:
    // The rows that `condition` (SQL over the table's columns, empty for
    // every row) selects with `values` bound. Fails with the engine's result.
    static RowKeys read(SqliteConnection& db, const std::string& table, const std::string& condition,
                        const std::vector<std::int64_t>& values, int& resultCode);
    // Whether a row read is gone now, the rows in `excused` aside. Fails with
    // the engine's result.
    bool anyGone(SqliteConnection& db, const DeletedRows& excused, int& resultCode) const;

private:
    std::string table_;
    std::vector<std::string> keyColumns_;  // empty: the rowid is the key
    bool hasRowid_ = true;
    std::vector<std::int64_t> rowids_;     // one per row, when the table has rowids
    std::vector<OwnedValue> keys_;         // keyColumns_.size() per row
    std::size_t rows_ = 0;
};

class RowRemovalGuard {
public:
    // Opens the savepoint and reads what the check compares; failures are
    // `failure` with `prefix` before the message.
    RowRemovalGuard(SqliteConnection& db, RowRemovalCheck check, UtilsSQLCipherError::Case failure,
                    std::string prefix);
    // Without settle (the run failed): the savepoint is let go, so the
    // statement keeps what the engine kept of it.
    ~RowRemovalGuard();
    RowRemovalGuard(const RowRemovalGuard&) = delete;
    RowRemovalGuard& operator=(const RowRemovalGuard&) = delete;

    // After the run, its statements reset or finalized: keeps the run, or
    // undoes it and fails with the refusal.
    void settle();

private:
    enum class Watch { none, updateHook, triggers };

    static void observe(void* self, int operation, const char* database, const char* table, sqlite3_int64 rowid);
    static void reported(sqlite3_context* context, int count, sqlite3_value** values);
    void startWatching();
    [[noreturn]] void fail(const std::string& what, int resultCode);
    // The engine's result of dropping the temporary triggers.
    int stopWatching();
    void release();

    SqliteConnection& db_;
    const RowRemovalCheck check_;
    const UtilsSQLCipherError::Case failure_;
    const std::string prefix_;
    bool open_ = false;
    Watch watching_ = Watch::none;
    std::vector<RowKeys> before_;        // per table: the written one, or each cascaded one
    std::int64_t countBefore_ = 0;
    // What the run's triggers and foreign keys did to the written table.
    DeletedRows deletedRows_;
    std::int64_t deleted_ = 0;
    std::int64_t inserted_ = 0;
};

}  // namespace UtilsSQLCipher
