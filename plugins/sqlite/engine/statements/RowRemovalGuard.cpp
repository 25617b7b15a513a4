/*
 * Runs a statement picked by rowRemovalCheckFor inside a savepoint and undoes it if it removed
 * rows of a synchronised table without a mark. The constructor opens the savepoint, reads what
 * each replaced table holds beforehand, then installs an update hook and temporary triggers that
 * report through one SQL function into watched_ and cascadeHits_. The caller runs the statement,
 * then calls settle, or settleFailedRun when the run failed. Both drop the watch, judge the
 * reports, and either release the savepoint or roll it back and throw the refusal. A guard still
 * open at destruction is rolled back.
 */
#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

constexpr const char* kSavepoint = "SAVEPOINT pellora_row_check;";
constexpr const char* kRelease = "RELEASE pellora_row_check;";
// ROLLBACK TO leaves the savepoint on the stack, so it is released afterwards.
constexpr const char* kUndo = "ROLLBACK TO pellora_row_check; RELEASE pellora_row_check;";
// Used when the guard's SAVEPOINT itself began the transaction, so the whole transaction goes.
constexpr const char* kRollback = "ROLLBACK;";

// Only the result code is kept; rows and the error text are not collected.
int exec(sqlite3* handle, const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }

// The date deleteExportedRows compares with: the last export's second, when
// one is recorded as deleteExportedRows reads it.
std::optional<std::int64_t> lastExportDate(sqlite3* handle) {
    // Any failure or missing value gives nothing: no table, no row with id 2, a non-integer value,
    // or a date of 0 or less.
    SqliteStatement statement;
    if (statement.prepare(handle, "SELECT sync_date FROM main.sync_table WHERE id = 2;") != SQLITE_OK) return {};
    if (sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER)
        return {};
    const std::int64_t date = sqlite3_column_int64(statement.get(), 0);
    if (date <= 0) return {};
    return date;
}

// deleteExportedRows passes over tables named "_temp_..." (any letter case).
bool visitedByDeleteExportedRows(const std::string& table) { return !Ascii::startsWithIgnoringCase(table, "_temp_"); }

bool recursiveTriggersOn(sqlite3* handle) {
    SqliteStatement statement;
    if (statement.prepare(handle, "PRAGMA recursive_triggers;") != SQLITE_OK) return true;
    return sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_int64(statement.get(), 0) != 0;
}

// On failure `count` is left as it was and the engine's code is returned.
int countRows(sqlite3* handle, const std::string& table, std::int64_t& count) {
    SqliteStatement statement;
    int rc = statement.prepare(handle, "SELECT count(*) FROM main." + UtilsSQLStatement::quoteName(table) + ";");
    if (rc != SQLITE_OK) return rc;
    if ((rc = sqlite3_step(statement.get())) != SQLITE_ROW) return rc;
    count = sqlite3_column_int64(statement.get(), 0);
    return SQLITE_OK;
}

// `doing` and `todo`: the statement's way with the parent, as the app would
// write it ("deleting from grp", "delete from grp").
std::string refusalOfCascade(const std::string& doing, const std::string& todo, const std::string& table) {
    return "Undone: " + doing + " removes rows of " + table +
           ", a synchronised table, by its foreign keys without a mark for the peer: delete those rows first, and " +
           todo + " once an export has carried them";
}

}  // namespace

std::string replaceRefusal(const std::string& table) {
    return "Undone: the REPLACE removed other rows of " + table +
           ", a synchronised table, without a mark for the peer: write with INSERT … ON CONFLICT(…) DO UPDATE "
           "instead";
}

std::string cascadeRefusal(const std::string& parent, const std::string& table) {
    return refusalOfCascade("deleting from " + parent, "delete from " + parent, table);
}

std::string dropCascadeRefusal(const std::string& dropped, const std::string& table) {
    return refusalOfCascade("dropping " + dropped, "drop " + dropped, table);
}

std::string replaceCascadeRefusal(const std::string& written, const std::string& table) {
    return "Undone: the REPLACE on " + written + " removes rows of " + table +
           ", a synchronised table, by its foreign keys without a mark for the peer: write with INSERT … "
           "ON CONFLICT(…) DO UPDATE instead";
}

RowRemovalGuard::RowRemovalGuard(SqliteConnection& db, RowRemovalCheck check, UtilsSQLCipherError::Case failure,
                                 std::string prefix)
    : db_(db), check_(std::move(check)), failure_(failure), prefix_(std::move(prefix)) {
    // Autocommit is read before the SAVEPOINT, since afterwards a transaction is always open.
    sqlite3* handle = db_.mDb.get();
    ownsTransaction_ = sqlite3_get_autocommit(handle) != 0;
    const int rc = exec(handle, kSavepoint);
    if (rc != SQLITE_OK) fail("row check savepoint failed rc: ", rc);
    // Set only once the savepoint exists, so a failing SAVEPOINT is not rolled back by fail.
    open_ = true;
    // The before-state is read ahead of any hook or trigger, so these reads are not reported.
    read();
    startWatching();
}

RowRemovalGuard::~RowRemovalGuard() {
    if (open_) undo();
}

void RowRemovalGuard::read() {
    sqlite3* handle = db_.mDb.get();
    watched_.resize(check_.replaced.size());
    for (std::size_t position = 0; position < watched_.size(); ++position) {
        const ReplacedTable& table = check_.replaced[position];
        Watched& watched = watched_[position];
        // The row count is needed only where the statement updates, and the whole key set only
        // where it inserts and the layout calls for it. Other inserts get a candidate trigger
        // instead.
        int rc = TableLayout::read(handle, table.name, watched.layout);
        if (rc == SQLITE_OK && table.byUpdate) rc = countRows(handle, table.name, watched.countBefore);
        if (rc == SQLITE_OK && table.byInsert && watched.layout.needsWholeRead)
            watched.before = RowKeys::read(db_, table.name, watched.layout, rc);
        if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
    }
}

void RowRemovalGuard::startWatching() {
    sqlite3* handle = db_.mDb.get();
    std::string triggers;
    // The export date is read only when a cascade is watched. Tables deleteExportedRows skips get
    // no date.
    const std::optional<std::int64_t> lastExport = check_.cascaded.empty() ? std::nullopt : lastExportDate(handle);
    for (std::size_t position = 0; position < check_.cascaded.size(); ++position) {
        const std::string& table = check_.cascaded[position];
        triggers += cascadeTrigger(position, table, visitedByDeleteExportedRows(table) ? lastExport : std::nullopt,
                                   parentGoneCondition(handle, table));
    }
    const bool recursive = !watched_.empty() && recursiveTriggersOn(handle);
    for (std::size_t position = 0; position < watched_.size(); ++position) {
        const ReplacedTable& table = check_.replaced[position];
        const Watched& watched = watched_[position];
        // The update hook does not report tables without a rowid, so these are watched by triggers
        // instead.
        if (!watched.layout.hasRowid) {
            triggers += excuseTriggers(position, table.name, watched.layout, !recursive);
        } else {
            hooked_ = true;
            // The row count of an updated table needs the rewrites of the inserts beside it.
            if (table.byInsert && table.byUpdate) triggers += landedTrigger(position, table.name, watched.layout);
        }
        if (table.byInsert && !watched.before) triggers += candidateTrigger(position, table.name, watched.layout);
    }
    // sqlite3_update_hook replaces any hook already set on the connection.
    if (hooked_) sqlite3_update_hook(handle, &observe, this);
    if (triggers.empty()) return;
    // The report function exists before the triggers that call it are created.
    int rc = sqlite3_create_function_v2(handle, kReportFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &reported,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
    reporting_ = true;
    // Set before exec, because the script may create some triggers and then fail, and stopWatching
    // must drop those as well.
    triggers_ = true;
    rc = exec(handle, triggers);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
}

void RowRemovalGuard::observe(void* self, int operation, const char* database, const char* table,
                              sqlite3_int64 rowid) {
    auto& guard = *static_cast<RowRemovalGuard*>(self);
    // Only tables in "main" that are listed in `replaced` are recorded. SQLITE_UPDATE reports are
    // ignored.
    if (database == nullptr || table == nullptr || std::string_view(database) != "main") return;
    const auto& replaced = guard.check_.replaced;
    const auto found = std::find_if(replaced.begin(), replaced.end(),
                                    [&](const ReplacedTable& watched) { return watched.name == table; });
    if (found == replaced.end()) return;
    RunReports& reports = guard.watched_[static_cast<std::size_t>(found - replaced.begin())].reports;
    try {
        if (operation == SQLITE_DELETE) {
            reports.deletedRowids.insert(rowid);
            ++reports.deleted;
        } else if (operation == SQLITE_INSERT) {
            // Each insert keeps its order of arrival, counted from the table's sequence.
            reports.insertedRowids.emplace(rowid, ++reports.sequence);
            ++reports.inserted;
        }
    } catch (const std::bad_alloc&) {
        // The hook cannot fail the statement: without the record the rows count as removed.
        reports.deletedRowids.clear();
        reports.insertedRowids.clear();
    }
}

void RowRemovalGuard::reported(sqlite3_context* context, int count, sqlite3_value** values) {
    auto& guard = *static_cast<RowRemovalGuard*>(sqlite3_user_data(context));
    // The report returns NULL. When memory runs out, the statement fails with a nomem error
    // instead.
    sqlite3_result_null(context);
    try {
        guard.take(count, values);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// A report names what it tells, then the position of its table.
void RowRemovalGuard::take(int count, sqlite3_value** values) {
    // A report needs at least a text name and an integer position. Anything else is ignored. The
    // values after these two go to the table's RunReports.
    const auto* named = count > 1 ? sqlite3_value_text(values[0]) : nullptr;
    if (named == nullptr || sqlite3_value_type(values[1]) != SQLITE_INTEGER) return;
    const std::string_view what(reinterpret_cast<const char*>(named));
    const auto position = static_cast<std::size_t>(sqlite3_value_int64(values[1]));
    if (what == "cascade") {
        // The position indexes `cascaded`, not `watched_`, so it is not checked against watched_.
        cascadeHits_.insert(position);
    } else if (position < watched_.size()) {
        watched_[position].reports.take(what, count - 2, values + 2);
    }
}

// Each flag is cleared, so a second call does nothing. Only the result of dropping the triggers is
// returned.
int RowRemovalGuard::stopWatching() {
    sqlite3* handle = db_.mDb.get();
    if (hooked_) sqlite3_update_hook(handle, nullptr, nullptr);
    hooked_ = false;
    int rc = SQLITE_OK;
    if (triggers_) rc = exec(handle, dropTriggers(watched_.size(), check_.cascaded.size()));
    triggers_ = false;
    if (reporting_)
        sqlite3_create_function_v2(handle, kReportFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    reporting_ = false;
    return rc;
}

bool RowRemovalGuard::removedRows(std::size_t position, int& resultCode) {
    const ReplacedTable& table = check_.replaced[position];
    const Watched& watched = watched_[position];
    resultCode = SQLITE_OK;
    if (table.byInsert) {
        // An insert is judged by the key set read before, or else by the candidates the triggers
        // reported.
        const bool removed = watched.before
                                 ? watched.before->anyGone(db_, watched.reports, resultCode)
                                 : anyCandidateRemoved(db_, table.name, watched.layout, watched.reports, resultCode);
        if (removed || resultCode != SQLITE_OK) return removed;
    }
    if (table.byUpdate) {
        std::int64_t countAfter = 0;
        resultCode = countRows(db_.mDb.get(), table.name, countAfter);
        const RunReports& reports = watched.reports;
        return resultCode == SQLITE_OK &&
               countAfter < watched.countBefore + reports.inserted - reports.deleted - reports.rewrites;
    }
    return false;
}

std::optional<std::string> RowRemovalGuard::verdict(int& resultCode) {
    resultCode = SQLITE_OK;
    // The first table found with removed rows decides. A read error stops the check with no
    // refusal and a code that is not OK.
    for (std::size_t position = 0; position < watched_.size(); ++position) {
        if (removedRows(position, resultCode)) return replaceRefusal(check_.replaced[position].name);
        if (resultCode != SQLITE_OK) return std::nullopt;
    }
    if (cascadeHits_.empty()) return std::nullopt;
    // A cascade hit names the cascaded table at its position. The cause picks the wording.
    const std::string& table = check_.cascaded.at(*cascadeHits_.begin());
    switch (check_.cause) {
    case CascadeCause::deleteFrom: break;
    case CascadeCause::dropTable: return dropCascadeRefusal(check_.parent, table);
    case CascadeCause::replace: return replaceCascadeRefusal(check_.parent, table);
    }
    return cascadeRefusal(check_.parent, table);
}

void RowRemovalGuard::undo() {
    // Results are ignored here, and the guard counts as closed even when the rollback fails.
    stopWatching();
    // Outside the application's transaction the savepoint is the transaction.
    exec(db_.mDb.get(), ownsTransaction_ ? kRollback : kUndo);
    open_ = false;
}

void RowRemovalGuard::fail(const std::string& what, int resultCode) {
    // The engine's text is read before undo, since the rollback would replace it.
    const std::string message = engineFailureText(what, resultCode, db_.mDb.get());
    if (open_) undo();
    throw UtilsSQLCipherError(failure_, prefix_ + message);
}

int RowRemovalGuard::release() {
    const int rc = exec(db_.mDb.get(), kRelease);
    if (rc == SQLITE_OK) {
        open_ = false;
        return rc;
    }
    // Commonly a commit that another connection's lock keeps out: nothing of
    // the run may stay behind in a transaction no one holds.
    undo();
    return rc;
}

// The watch is dropped first, so that no trigger stays behind past the release. A guard already
// closed by an earlier failure has nothing left to settle.
void RowRemovalGuard::settle() {
    const int dropped = stopWatching();
    if (!open_) return;
    if (dropped != SQLITE_OK) fail("row check watch failed rc: ", dropped);
    int rc = SQLITE_OK;
    const std::optional<std::string> refusal = verdict(rc);
    if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
    if (refusal) {
        undo();
        throw UtilsSQLCipherError(failure_, prefix_ + *refusal);
    }
    // When the release fails, fail rolls the run back and throws.
    rc = exec(db_.mDb.get(), kRelease);
    if (rc == SQLITE_OK) {
        open_ = false;
        return;
    }
    fail("row check release failed rc: ", rc);
}

void RowRemovalGuard::settleFailedRun(const UtilsSQLCipherError& failed) {
    const int dropped = stopWatching();
    if (!open_) return;
    // The engine ended the transaction, the savepoint with it, and kept nothing.
    if (sqlite3_get_autocommit(db_.mDb.get()) != 0) {
        open_ = false;
        return;
    }
    int rc = dropped;
    std::optional<std::string> refusal;
    if (rc == SQLITE_OK) refusal = verdict(rc);
    // What could not be judged is not kept.
    if (rc != SQLITE_OK) return undo();
    if (refusal) {
        undo();
        if (!failed.hasMessage()) throw UtilsSQLCipherError(failure_, prefix_ + *refusal);
        // The refusal is joined to the run's own message and keeps its error case.
        throw UtilsSQLCipherError(failed.errorCase(), failed.message() + ". " + *refusal);
    }
    // A failing release rolls back by itself. Its code is not passed on.
    release();
}

}  // namespace UtilsSQLCipher
