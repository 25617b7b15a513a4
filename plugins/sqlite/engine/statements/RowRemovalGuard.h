#pragma once
// The watch over the run of a statement that RowRemovalCheck.h picked. The
// run is made inside a savepoint of its own and undone, with a refusal, when
// it removed rows of a synchronised table that no mark tells the peer of,
// whether the run then succeeded or failed part way (a FAIL resolution keeps
// what came before it). Inside a transaction the application holds, only the
// statement is undone: the transaction stays open with what came before it.
// Outside one the savepoint is the transaction: a release that cannot commit
// rolls it back, as the engine does with a statement of its own.
//
// What is watched (RowRemovalWatch.h), in each synchronised table the
// statement or one of its triggers writes by REPLACE:
// - inserts that may replace: the rows each new row meets on a unique index
//   or the rowid, reported by a temporary BEFORE INSERT trigger of the
//   guard's and looked up after the run (a table with a unique index on an
//   expression is read whole before and after instead). A REPLACE that
//   rewrites the row of the key it writes keeps that key.
// - updates that may replace: the table's row count, against the rows
//   inserted and deleted there and the rows inserts rewrote under their own
//   keys (the key written over a row before the insert, and inserted after
//   it); an UPDATE never changes the count itself.
// - a DELETE, DROP TABLE or REPLACE whose foreign keys reach synchronised tables:
//   temporary AFTER DELETE triggers on each report a row deleted that
//   deleteExportedRows would not yet remove (live, or marked at or after the
//   last export's second) and whose parent by a cascading foreign key is
//   gone: what the app's own triggers delete beside the cascade is theirs.
// The rows the statement's triggers and foreign keys delete and insert in a
// watched table are no REPLACE's doing: the connection's update hook reports
// them, or, for a table without rowids (which the hook passes over), two more
// temporary triggers. With recursive triggers off, as they stay for the
// application's statements, the engine fires no trigger and calls no hook for
// the rows a REPLACE removes; an application that turns them on makes its
// deletes in a table without rowids count as removals.
// The guard's triggers are made and dropped inside its savepoint (the
// statement is prepared again for them) and report through a function of its
// own that only they and top-level SQL may call.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"
#include "plugins/sqlite/engine/statements/RowRemovalWatch.h"

namespace UtilsSQLCipher {

// The words of a refusal, before the table's name and after it.
std::string replaceRefusal(const std::string& table);
std::string cascadeRefusal(const std::string& parent, const std::string& table);
std::string dropCascadeRefusal(const std::string& dropped, const std::string& table);
std::string replaceCascadeRefusal(const std::string& written, const std::string& table);

class RowRemovalGuard {
public:
    // Opens the savepoint, reads what the check compares and starts the
    // watch; failures are `failure` with `prefix` before the message, with
    // nothing of the guard left.
    RowRemovalGuard(SqliteConnection& db, RowRemovalCheck check, UtilsSQLCipherError::Case failure,
                    std::string prefix);
    // Without a settle (a failure of another kind): the run is undone.
    ~RowRemovalGuard();
    RowRemovalGuard(const RowRemovalGuard&) = delete;
    RowRemovalGuard& operator=(const RowRemovalGuard&) = delete;

    // After a run that succeeded, its statements reset or finalized: keeps
    // the run, or undoes it and fails with the refusal.
    void settle();
    // After a run that failed with `failed`: undoes it and fails with the
    // refusal after the failure's message when what the engine kept of it
    // removed rows unmarked; otherwise keeps that and returns.
    void settleFailedRun(const UtilsSQLCipherError& failed);

private:
    // One watched table of check_.replaced, at the same position.
    struct Watched {
        TableLayout layout;
        std::optional<RowKeys> before;  // the whole table, where no look-up follows its indexes
        std::int64_t countBefore = 0;
        RunReports reports;
    };

    static void observe(void* self, int operation, const char* database, const char* table, sqlite3_int64 rowid);
    static void reported(sqlite3_context* context, int count, sqlite3_value** values);
    void take(int count, sqlite3_value** values);
    void read();
    void startWatching();
    // The engine's result of dropping the triggers.
    int stopWatching();
    // The refusal the run earns, if any; `resultCode` tells a read that failed.
    std::optional<std::string> verdict(int& resultCode);
    bool removedRows(std::size_t position, int& resultCode);
    void undo();
    [[noreturn]] void fail(const std::string& what, int resultCode);
    // Releases the savepoint, or undoes the run when it will not go; the
    // engine's result of the release.
    int release();

    SqliteConnection& db_;
    const RowRemovalCheck check_;
    const UtilsSQLCipherError::Case failure_;
    const std::string prefix_;
    bool ownsTransaction_ = false;  // the savepoint began the transaction
    bool open_ = false;
    bool hooked_ = false;
    bool reporting_ = false;        // the report function is defined
    bool triggers_ = false;         // triggers of the guard's may stand
    std::vector<Watched> watched_;
    // The cascaded tables, by position, of which the run removed rows no export carried.
    std::set<std::size_t> cascadeHits_;
};

}  // namespace UtilsSQLCipher
