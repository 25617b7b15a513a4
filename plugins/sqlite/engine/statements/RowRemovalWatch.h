#pragma once
// The pieces RowRemovalGuard.h watches a run with: the layout of the written
// table, what the guard's own temporary triggers and the update hook report
// while the statement runs, the triggers' text, and the look-ups made after
// the run. Engine failures come back as the engine's result code.
//
// A REPLACE removes a row only where the new row meets it on a unique index
// or on the rowid: the guard's BEFORE INSERT trigger looks the rows in the
// new row's way up by those (index look-ups, no pass over the table) and
// reports each, with its rowid and key, as a candidate; it also reports the
// key each new row writes and whether a row had it then. After the run a
// candidate still there (by key), deleted by the statement's triggers or
// foreign keys, or made by the run itself, is no removal. A unique index on
// an expression or a generated column cannot be followed so: a table that has
// one is read whole before the run and after it (RowKeys).

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

namespace UtilsSQLCipher {

struct ValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;
using KeyValues = std::vector<OwnedValue>;

// One unique index beside the primary key: the columns it compares, with
// their collations, and for each the value a REPLACE puts in place of a null
// (a NOT NULL column's constant default), empty when none.
struct UniqueIndex {
    std::vector<std::string> columns;
    std::vector<std::string> collations;
    std::vector<std::string> nullDefaults;
};

// How the rows of one table of "main" are told apart and met.
struct TableLayout {
    // The primary key's columns in key order; empty: the rowid is the key.
    std::vector<std::string> keyColumns;
    std::vector<std::string> keyCollations;  // the primary key's comparison, per column
    bool hasRowid = true;
    // An INTEGER PRIMARY KEY: the key is the rowid under a name.
    bool keyIsRowid = false;
    std::vector<UniqueIndex> uniqueIndexes;
    // A unique index on an expression or a generated column, or on a NOT NULL
    // column whose default is no constant: no look-up follows it.
    bool needsWholeRead = false;

    static int read(sqlite3* handle, const std::string& table, TableLayout& layout);
};

// What the guard's triggers and the update hook report about one watched
// table during one run.
struct RunReports {
    struct Candidate {
        std::optional<std::int64_t> rowid;
        KeyValues key;  // the rowid, for a table keyed by it
        std::uint64_t seen;
    };
    struct Write {
        bool existed;  // a row had the key then
        std::uint64_t at;
    };

    // Rows of the table that the statement's triggers and foreign keys
    // deleted (a REPLACE's removals are reported by neither), and every row
    // inserted, each rowid with its first insert.
    std::set<std::int64_t> deletedRowids;
    std::set<std::string> deletedKeys;  // a table without rowids, by keyText
    std::unordered_map<std::int64_t, std::uint64_t> insertedRowids;
    std::int64_t deleted = 0;
    std::int64_t inserted = 0;
    // Rows a REPLACE rewrote under their own key: the engine removed the old
    // row unreported and inserted the new one. Told by the key's write before
    // the insert (a row had it then) and its insert after (no upsert).
    std::int64_t rewrites = 0;
    std::unordered_map<std::string, std::int64_t> keysWrittenOverRows;
    // Rows met by a new row on a unique index or the rowid, each once.
    std::vector<Candidate> candidates;
    std::set<std::string> candidateTexts;
    // Each key the run wrote (by keyText), at its first write.
    std::unordered_map<std::string, Write> firstWrites;
    // Orders the reports above: what the run made before a candidate was met.
    std::uint64_t sequence = 0;

    // Takes one report of a trigger about this table, `what` naming it
    // ("deleted", "inserted", "landed", "candidate", "wrote") and `values`
    // what it reports. Throws std::bad_alloc.
    void take(std::string_view what, int count, sqlite3_value** values);
    // Whether the candidate is a row the run made before it was met: its key
    // first written then with no row of it, or, for a key the engine picked
    // or one with a null, its rowid inserted then.
    bool madeByRun(const Candidate& candidate) const;
};

// The stored values of a key, types included, as one text that compares
// equal exactly when the values do.
std::string keyText(const KeyValues& key);

// The name of the function the guard's triggers report through.
inline constexpr const char* kReportFunction = "pellora_row_check_report";

// The guard's temporary triggers, each text "CREATE TEMP TRIGGER ...;", on
// the `position`th watched table and reporting with that position after
// the report's name.
// On a table without rowids: reports of the rows the statement's triggers
// insert and, unless `withDeletes` is false (recursive triggers on: the
// REPLACE's removals would fire it too), delete.
std::string excuseTriggers(std::size_t position, const std::string& table, const TableLayout& layout,
                           bool withDeletes);
// On a table with rowids, whose inserts the update hook counts: the key of
// each row inserted, to tell rewrites by.
std::string landedTrigger(std::size_t position, const std::string& table, const TableLayout& layout);
// Before each insert: the rows in the new row's way, and the key it writes.
std::string candidateTrigger(std::size_t position, const std::string& table, const TableLayout& layout);
// A row of the cascaded table `table` (the `position`th) deleted while the
// next purge of exported rows would keep it (a live row, or one marked at or
// after `lastExport`'s second; every row, without one) and whose parent row
// by one of its foreign keys is gone, as a cascade leaves it: what the app's
// own triggers delete beside the cascade does not count.
std::string cascadeTrigger(std::size_t position, const std::string& table, std::optional<std::int64_t> lastExport,
                           const std::string& parentGone);
// The condition, on OLD, that a row of `table` references by one of its
// foreign keys a parent row that no longer stands; "1" (every row) when its
// foreign keys cannot be read.
std::string parentGoneCondition(sqlite3* handle, const std::string& table);
// Every trigger above, for the drop: "DROP TRIGGER IF EXISTS ...;" each.
std::string dropTriggers(std::size_t watched, std::size_t cascaded);

// Whether a candidate is gone and was there before the run: a row the REPLACE removed.
bool anyCandidateRemoved(SqliteConnection& db, const std::string& table, const TableLayout& layout,
                         const RunReports& reports, int& resultCode);

// Rows of one table of "main", by key, as they were read: for a table whose
// unique indexes no look-up follows.
class RowKeys {
public:
    static RowKeys read(SqliteConnection& db, const std::string& table, const TableLayout& layout, int& resultCode);
    // Whether a row read is gone now, those the run's triggers and foreign
    // keys deleted aside.
    bool anyGone(SqliteConnection& db, const RunReports& excused, int& resultCode) const;

private:
    std::string table_;
    TableLayout layout_;
    std::vector<std::int64_t> rowids_;  // one per row, when the table has rowids
    std::vector<KeyValues> keys_;       // one per row
};

}  // namespace UtilsSQLCipher
