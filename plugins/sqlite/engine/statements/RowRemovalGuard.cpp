#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"

#include <optional>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using UtilsSQLStatement::quoteName;

constexpr const char* kSavepoint = "SAVEPOINT pellora_row_check;";
constexpr const char* kRelease = "RELEASE pellora_row_check;";
constexpr const char* kUndo = "ROLLBACK TO pellora_row_check; RELEASE pellora_row_check;";

std::string mainTable(const std::string& table) { return "main." + quoteName(table); }

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The names of the primary key's columns in key order, and whether the
// table has rowids; the engine's result.
int readKeyLayout(sqlite3* handle, const std::string& table, std::vector<std::string>& keyColumns, bool& hasRowid) {
    SqliteStatement statement;
    int rc = statement.prepare(handle, "SELECT name FROM pragma_table_info(?1, 'main') WHERE pk > 0 ORDER BY pk;");
    if (rc != SQLITE_OK) return rc;
    bindText(statement.get(), 1, table);
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        keyColumns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
    if (rc != SQLITE_DONE) return rc;
    rc = statement.prepare(handle, "SELECT wr FROM pragma_table_list(?1) WHERE schema = 'main';");
    if (rc != SQLITE_OK) return rc;
    bindText(statement.get(), 1, table);
    if ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) hasRowid = sqlite3_column_int64(statement.get(), 0) == 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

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

int countRows(sqlite3* handle, const std::string& table, std::int64_t& count) {
    SqliteStatement statement;
    int rc = statement.prepare(handle, "SELECT count(*) FROM " + mainTable(table) + ";");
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

RowKeys RowKeys::read(SqliteConnection& db, const std::string& table, const std::string& condition,
                      const std::vector<std::int64_t>& values, int& resultCode) {
    sqlite3* handle = db.mDb.get();
    RowKeys keys;
    keys.table_ = table;
    resultCode = readKeyLayout(handle, table, keys.keyColumns_, keys.hasRowid_);
    if (resultCode != SQLITE_OK) return keys;
    std::string columns = keys.hasRowid_ ? "rowid" : "";
    for (const std::string& column : keys.keyColumns_) columns += (columns.empty() ? "" : ", ") + quoteName(column);
    SqliteStatement statement;
    resultCode = statement.prepare(handle, "SELECT " + columns + " FROM " + mainTable(table) +
                                               (condition.empty() ? "" : " WHERE " + condition) + ";");
    if (resultCode != SQLITE_OK) return keys;
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_int64(statement.get(), static_cast<int>(i + 1), values[i]);
    const int first = keys.hasRowid_ ? 1 : 0;
    while ((resultCode = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (keys.hasRowid_) keys.rowids_.push_back(sqlite3_column_int64(statement.get(), 0));
        for (std::size_t k = 0; k < keys.keyColumns_.size(); ++k)
            keys.keys_.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement.get(), first + static_cast<int>(k))));
        ++keys.rows_;
    }
    if (resultCode == SQLITE_DONE) resultCode = SQLITE_OK;
    return keys;
}

bool RowKeys::anyGone(SqliteConnection& db, const std::set<std::int64_t>& excused, int& resultCode) const {
    std::string condition;
    for (std::size_t k = 0; k < keyColumns_.size(); ++k)
        condition += (k == 0 ? "" : " AND ") + quoteName(keyColumns_[k]) + " IS ?" + std::to_string(k + 1);
    if (condition.empty()) condition = "rowid = ?1";
    SqliteStatement lookup;
    resultCode = lookup.prepare(db.mDb.get(), "SELECT 1 FROM " + mainTable(table_) + " WHERE " + condition + ";");
    if (resultCode != SQLITE_OK) return false;
    const std::size_t width = keyColumns_.size();
    for (std::size_t row = 0; row < rows_; ++row) {
        if (hasRowid_ && excused.contains(rowids_[row])) continue;
        sqlite3_reset(lookup.get());
        if (width == 0) sqlite3_bind_int64(lookup.get(), 1, rowids_[row]);
        for (std::size_t k = 0; k < width; ++k)
            sqlite3_bind_value(lookup.get(), static_cast<int>(k + 1), keys_[row * width + k].get());
        resultCode = sqlite3_step(lookup.get());
        if (resultCode == SQLITE_DONE) {
            resultCode = SQLITE_OK;
            return true;
        }
        if (resultCode != SQLITE_ROW) return false;
    }
    resultCode = SQLITE_OK;
    return false;
}

RowRemovalGuard::RowRemovalGuard(SqliteConnection& db, RowRemovalCheck check, UtilsSQLCipherError::Case failure,
                                 std::string prefix)
    : db_(db), check_(std::move(check)), failure_(failure), prefix_(std::move(prefix)) {
    sqlite3* handle = db_.mDb.get();
    int rc = sqlite3_exec(handle, kSavepoint, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check savepoint failed rc: ", rc);
    open_ = true;
    using Kind = RowRemovalCheck::Kind;
    switch (check_.kind) {
    case Kind::replacingInsert: before_.push_back(RowKeys::read(db_, check_.table, "", {}, rc)); break;
    case Kind::replacingUpdate: rc = countRows(handle, check_.table, countBefore_); break;
    case Kind::cascade:
    case Kind::dropCascade: {
        const std::optional<std::int64_t> lastExport = lastExportDate(handle);
        for (const std::string& table : check_.cascaded) {
            if (lastExport && visitedByDeleteExportedRows(table)) {
                before_.push_back(RowKeys::read(db_, table, "NOT coalesce(sql_deleted = 1 AND last_modified < ?1, 0)",
                                                {*lastExport}, rc));
            } else {
                before_.push_back(RowKeys::read(db_, table, "", {}, rc));
            }
            if (rc != SQLITE_OK) break;
        }
        break;
    }
    }
    if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
    if (check_.kind != Kind::cascade && check_.kind != Kind::dropCascade) {
        sqlite3_update_hook(handle, &observe, this);
        watching_ = true;
    }
}

RowRemovalGuard::~RowRemovalGuard() {
    stopWatching();
    // A failed run: what the engine kept of it stays, unless the engine
    // ended the whole transaction (and the savepoint with it).
    if (open_ && sqlite3_get_autocommit(db_.mDb.get()) == 0)
        sqlite3_exec(db_.mDb.get(), kRelease, nullptr, nullptr, nullptr);
}

void RowRemovalGuard::observe(void* self, int operation, const char* database, const char* table,
                              sqlite3_int64 rowid) {
    auto& guard = *static_cast<RowRemovalGuard*>(self);
    if (database == nullptr || table == nullptr || std::string_view(database) != "main" ||
        guard.check_.table != table)
        return;
    if (operation == SQLITE_DELETE) {
        guard.deletedRowids_.insert(rowid);
        ++guard.deleted_;
    } else if (operation == SQLITE_INSERT) {
        ++guard.inserted_;
    }
}

void RowRemovalGuard::stopWatching() {
    if (!watching_) return;
    sqlite3_update_hook(db_.mDb.get(), nullptr, nullptr);
    watching_ = false;
}

void RowRemovalGuard::fail(const std::string& what, int resultCode) {
    const std::string message = engineFailureText(what, resultCode, db_.mDb.get());
    if (open_) {
        stopWatching();
        sqlite3_exec(db_.mDb.get(), kUndo, nullptr, nullptr, nullptr);
        open_ = false;
    }
    throw UtilsSQLCipherError(failure_, prefix_ + message);
}

void RowRemovalGuard::release() {
    const int rc = sqlite3_exec(db_.mDb.get(), kRelease, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check release failed rc: ", rc);
    open_ = false;
}

void RowRemovalGuard::settle() {
    stopWatching();
    if (!open_) return;
    int rc = SQLITE_OK;
    std::optional<std::string> refusal;
    using Kind = RowRemovalCheck::Kind;
    switch (check_.kind) {
    case Kind::replacingInsert:
        if (before_.front().anyGone(db_, deletedRowids_, rc)) refusal = replaceRefusal(check_.table);
        break;
    case Kind::replacingUpdate: {
        std::int64_t countAfter = 0;
        rc = countRows(db_.mDb.get(), check_.table, countAfter);
        if (rc == SQLITE_OK && countAfter < countBefore_ + inserted_ - deleted_) refusal = replaceRefusal(check_.table);
        break;
    }
    case Kind::cascade:
    case Kind::dropCascade:
        for (std::size_t i = 0; i < before_.size() && !refusal && rc == SQLITE_OK; ++i) {
            if (!before_[i].anyGone(db_, {}, rc)) continue;
            refusal = check_.kind == Kind::cascade ? cascadeRefusal(check_.table, check_.cascaded[i])
                                                   : dropCascadeRefusal(check_.table, check_.cascaded[i]);
        }
        break;
    }
    if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
    if (!refusal) {
        release();
        return;
    }
    sqlite3_exec(db_.mDb.get(), kUndo, nullptr, nullptr, nullptr);
    open_ = false;
    throw UtilsSQLCipherError(failure_, prefix_ + *refusal);
}

}  // namespace UtilsSQLCipher
