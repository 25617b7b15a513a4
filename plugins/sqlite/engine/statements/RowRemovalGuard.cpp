#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"

#include <new>
#include <string_view>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

constexpr const char* kSavepoint = "SAVEPOINT pellora_row_check;";
constexpr const char* kRelease = "RELEASE pellora_row_check;";
constexpr const char* kUndo = "ROLLBACK TO pellora_row_check; RELEASE pellora_row_check;";
constexpr const char* kRollback = "ROLLBACK;";

int exec(sqlite3* handle, const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }

// The date deleteExportedRows compares with: the last export's second, when
// one is recorded as deleteExportedRows reads it.
std::optional<std::int64_t> lastExportDate(sqlite3* handle) {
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

RowRemovalGuard::RowRemovalGuard(SqliteConnection& db, RowRemovalCheck check, UtilsSQLCipherError::Case failure,
                                 std::string prefix)
    : db_(db), check_(std::move(check)), failure_(failure), prefix_(std::move(prefix)) {
    sqlite3* handle = db_.mDb.get();
    ownsTransaction_ = sqlite3_get_autocommit(handle) != 0;
    const int rc = exec(handle, kSavepoint);
    if (rc != SQLITE_OK) fail("row check savepoint failed rc: ", rc);
    open_ = true;
    read();
    startWatching();
}

RowRemovalGuard::~RowRemovalGuard() {
    if (open_) undo();
}

void RowRemovalGuard::read() {
    using Kind = RowRemovalCheck::Kind;
    if (check_.kind != Kind::replacingInsert && check_.kind != Kind::replacingUpdate) return;
    sqlite3* handle = db_.mDb.get();
    int rc = TableLayout::read(handle, check_.table, layout_);
    if (rc == SQLITE_OK && check_.kind == Kind::replacingUpdate) rc = countRows(handle, check_.table, countBefore_);
    if (rc == SQLITE_OK && check_.kind == Kind::replacingInsert && layout_.needsWholeRead)
        before_ = RowKeys::read(db_, check_.table, layout_, rc);
    if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
}

void RowRemovalGuard::startWatching() {
    using Kind = RowRemovalCheck::Kind;
    sqlite3* handle = db_.mDb.get();
    std::string triggers;
    if (check_.kind == Kind::cascade || check_.kind == Kind::dropCascade) {
        const std::optional<std::int64_t> lastExport = lastExportDate(handle);
        for (std::size_t position = 0; position < check_.cascaded.size(); ++position) {
            const std::string& table = check_.cascaded[position];
            triggers += cascadeTrigger(position, table, visitedByDeleteExportedRows(table) ? lastExport : std::nullopt);
        }
    } else {
        if (layout_.hasRowid) {
            sqlite3_update_hook(handle, &observe, this);
            hooked_ = true;
        } else {
            triggers += excuseTriggers(check_.table, layout_, !recursiveTriggersOn(handle));
        }
        if (check_.kind == Kind::replacingInsert && !before_) triggers += candidateTrigger(check_.table, layout_);
    }
    if (triggers.empty()) return;
    int rc = sqlite3_create_function_v2(handle, kReportFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &reported,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
    reporting_ = true;
    triggers_ = true;
    rc = exec(handle, triggers);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
}

void RowRemovalGuard::observe(void* self, int operation, const char* database, const char* table,
                              sqlite3_int64 rowid) {
    auto& guard = *static_cast<RowRemovalGuard*>(self);
    if (database == nullptr || table == nullptr || std::string_view(database) != "main" ||
        guard.check_.table != table)
        return;
    RunReports& reports = guard.reports_;
    try {
        if (operation == SQLITE_DELETE) {
            reports.deletedRowids.insert(rowid);
            ++reports.deleted;
        } else if (operation == SQLITE_INSERT) {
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
    sqlite3_result_null(context);
    try {
        guard.reports_.take(count, values);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

int RowRemovalGuard::stopWatching() {
    sqlite3* handle = db_.mDb.get();
    if (hooked_) sqlite3_update_hook(handle, nullptr, nullptr);
    hooked_ = false;
    int rc = SQLITE_OK;
    if (triggers_) rc = exec(handle, dropTriggers(check_.cascaded.size()));
    triggers_ = false;
    if (reporting_)
        sqlite3_create_function_v2(handle, kReportFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    reporting_ = false;
    return rc;
}

std::optional<std::string> RowRemovalGuard::verdict(int& resultCode) {
    resultCode = SQLITE_OK;
    using Kind = RowRemovalCheck::Kind;
    switch (check_.kind) {
    case Kind::replacingInsert: {
        const bool removed = before_ ? before_->anyGone(db_, reports_, resultCode)
                                     : anyCandidateRemoved(db_, check_.table, layout_, reports_, resultCode);
        if (removed) return replaceRefusal(check_.table);
        break;
    }
    case Kind::replacingUpdate: {
        std::int64_t countAfter = 0;
        resultCode = countRows(db_.mDb.get(), check_.table, countAfter);
        if (resultCode == SQLITE_OK && countAfter < countBefore_ + reports_.inserted - reports_.deleted)
            return replaceRefusal(check_.table);
        break;
    }
    case Kind::cascade:
    case Kind::dropCascade:
        if (reports_.cascadeHits.empty()) break;
        const std::string& table = check_.cascaded.at(*reports_.cascadeHits.begin());
        return check_.kind == Kind::cascade ? cascadeRefusal(check_.table, table)
                                            : dropCascadeRefusal(check_.table, table);
    }
    return std::nullopt;
}

void RowRemovalGuard::undo() {
    stopWatching();
    // Outside the application's transaction the savepoint is the transaction.
    exec(db_.mDb.get(), ownsTransaction_ ? kRollback : kUndo);
    open_ = false;
}

void RowRemovalGuard::fail(const std::string& what, int resultCode) {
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
        throw UtilsSQLCipherError(failed.errorCase(), failed.message() + ". " + *refusal);
    }
    release();
}

}  // namespace UtilsSQLCipher
