#pragma once
// Which statements could remove rows of a synchronised table (one with
// "last_modified" and "sql_deleted") without the mark the peer needs, decided
// once, when the statement is prepared: from what the engine reports it
// writes (its authoriser), the statement's own head (read with the SQL
// tokenizer) and the table's schema. RowRemovalGuard.h then watches the run
// of the statements picked here; every other statement runs unwatched. An
// ordinary insert costs a look at its head and the engine's column look-up,
// one into a synchronised table two small catalogue reads more.
//
// Two ways rows go without a mark:
// - the REPLACE conflict resolution (REPLACE INTO, INSERT OR REPLACE, UPDATE
//   OR REPLACE, or a constraint declared ON CONFLICT REPLACE) deletes the rows
//   that stand in its way, also where a trigger writes (the statement's own
//   resolution is the one its triggers' writes take; without one each
//   trigger statement's, or the table's, decides). The engine fires no
//   DELETE trigger for those rows while recursive triggers are off (they stay
//   off for the application's statements) and reports them to no hook;
// - a DELETE on a table without the sync columns removes, by its foreign
//   keys' actions, rows of a synchronised table that references it; so does
//   a DROP TABLE of any table, whose rows the engine deletes first while
//   foreign keys are on, and so does a REPLACE on any table, whose removals
//   the engine hands to the foreign keys (the statement's own or its
//   triggers'), as does a trigger's DELETE. Only the rows these actually take
//   count: a REPLACE writing a new row, or one on a parent without such
//   children, removes nothing.
// Stateless apart from StatementWrites, which lives for one prepare.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

namespace UtilsSQLCipher {

// What a statement writes, as the engine reports it while the statement is
// prepared. The statement's own writes leave out those of its triggers and
// include those of its foreign keys' actions (which the engine reports
// without a trigger); what its triggers insert or update is kept apart. Only
// tables of "main" count.
struct StatementWrites {
    // The tables whose rows it deletes, in the engine's order (a DELETE's own
    // table first; a DROP TABLE's after the catalogue), each once. The
    // engine reports the deletes of foreign-key actions here, also those
    // that a trigger's write or delete sets off.
    std::vector<std::string> deletedTables;
    // The table a DROP TABLE drops, empty when none.
    std::string droppedTable;
    // The first table it inserts into or updates (an INSERT's or UPDATE's
    // own), empty when none; whether that is an update; the columns it sets there.
    std::string writtenTable;
    bool writtenByUpdate = false;
    std::vector<std::string> updatedColumns;
    // A table one of the triggers it fires inserts into or updates: each
    // table, trigger and way once, with the columns an update sets.
    struct TriggerWrite {
        std::string table;
        std::string trigger;
        bool update = false;
        std::vector<std::string> columns;
    };
    std::vector<TriggerWrite> triggerWrites;
    // The tables the triggers it fires delete from, each once.
    std::vector<std::string> triggerDeletes;
};

// Fills `writes` with what the statements prepared on the connection during
// this object's life report (the engine's authoriser, which it holds meanwhile).
class WriteWatch {
public:
    WriteWatch(sqlite3* handle, StatementWrites& writes);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

private:
    static int observe(void* self, int action, const char* table, const char* column, const char* database,
                       const char* trigger);
    static void noteTriggerWrite(StatementWrites& writes, const char* table, const char* trigger, bool update,
                                 const char* column);
    sqlite3* handle_;
    StatementWrites& writes_;
};

// The words that open a statement after its comments and any WITH clause:
// the keyword (upper case: "INSERT", "REPLACE", "UPDATE", "DELETE", ...) and
// the conflict resolution it names ("REPLACE", "IGNORE", ..., or empty when
// it names none; REPLACE INTO names "REPLACE"). A keyword that cannot be
// told (a WITH clause the reader does not follow) is empty.
struct StatementHead {
    std::string keyword;
    std::string conflict;
};
StatementHead statementHead(std::string_view statement);

// Whether a statement that opens with this keyword deletes rows only by
// foreign-key actions: an INSERT, REPLACE or UPDATE removes none itself, so
// the deletes its prepare reports are those of the foreign keys of the rows
// its REPLACE (or its triggers) take.
bool deletesOnlyByForeignKeys(std::string_view keyword);

// Whether a CREATE TABLE text declares ON CONFLICT REPLACE on any of its
// constraints (the words in a literal or a comment do not count).
bool declaresReplace(std::string_view createTable);

// A synchronised table whose rows the statement's REPLACE may remove, by the
// rows it (or a trigger it fires) inserts or updates there.
struct ReplacedTable {
    std::string name;
    bool byInsert = false;
    bool byUpdate = false;
};

// What sets off the deletes of a cascade, as the refusal names it.
enum class CascadeCause { deleteFrom, dropTable, replace };

// A statement whose run is watched, and what for.
struct RowRemovalCheck {
    std::vector<ReplacedTable> replaced;
    // The table a DELETE targets, a DROP TABLE drops or a REPLACE writes
    // (`cause`), whose foreign keys delete rows of the synchronised tables
    // `cascaded`; empty when none do.
    std::string parent;
    CascadeCause cause = CascadeCause::deleteFrom;
    std::vector<std::string> cascaded;
};

// The check the statement's run needs, or nothing. `statement` is the text as
// prepared, `writes` what its prepare reported. Catalogue reads that fail
// count as "not synchronised": the statement's own run reports the fault.
std::optional<RowRemovalCheck> rowRemovalCheckFor(SqliteConnection& db, std::string_view statement,
                                                  const StatementWrites& writes);

// Whether the table of "main" has both sync columns. Fails with
// TableColumnsError (TableColumns.h).
bool isSynchronisedTable(SqliteConnection& db, const std::string& table);

}  // namespace UtilsSQLCipher
