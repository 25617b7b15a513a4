#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using UtilsSQLStatement::quoteName;

constexpr const char* kSavepoint = "SAVEPOINT pellora_row_check;";
constexpr const char* kRelease = "RELEASE pellora_row_check;";
constexpr const char* kUndo = "ROLLBACK TO pellora_row_check; RELEASE pellora_row_check;";
constexpr const char* kReport = "pellora_row_check_report";
constexpr const char* kDropTriggers =
    "DROP TRIGGER IF EXISTS temp.pellora_row_check_deleted; DROP TRIGGER IF EXISTS temp.pellora_row_check_inserted;";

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

// The guard's triggers on a table without rowids: each row deleted is
// reported with its key, each row inserted without.
std::string reportingTriggers(const std::string& table, const std::vector<std::string>& keyColumns) {
    std::string key;
    for (const std::string& column : keyColumns) key += ", OLD." + quoteName(column);
    return "CREATE TEMP TRIGGER pellora_row_check_deleted AFTER DELETE ON " + mainTable(table) + " BEGIN SELECT " +
           kReport + "('deleted'" + key + "); END; CREATE TEMP TRIGGER pellora_row_check_inserted AFTER INSERT ON " +
           mainTable(table) + " BEGIN SELECT " + kReport + "('inserted'); END;";
}

// The same stored value: a row's key as read and as its delete reported it.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    if (a == nullptr || b == nullptr || sqlite3_value_type(a) != sqlite3_value_type(b)) return false;
    switch (sqlite3_value_type(a)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: return sqlite3_value_double(a) == sqlite3_value_double(b);
    case SQLITE_NULL: return true;
    default: {
        const bool text = sqlite3_value_type(a) == SQLITE_TEXT;
        const void* bytesA = text ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
        const void* bytesB = text ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
        const int size = sqlite3_value_bytes(a);
        return size == sqlite3_value_bytes(b) &&
               (size == 0 || std::memcmp(bytesA, bytesB, static_cast<std::size_t>(size)) == 0);
    }
    }
}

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

bool DeletedRows::holdsKey(const OwnedValue* key, std::size_t width) const {
    return std::any_of(keys.begin(), keys.end(), [&](const std::vector<OwnedValue>& deleted) {
        if (deleted.size() != width) return false;
        for (std::size_t k = 0; k < width; ++k) {
            if (!sameValue(deleted[k].get(), key[k].get())) return false;
        }
        return true;
    });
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

bool RowKeys::anyGone(SqliteConnection& db, const DeletedRows& excused, int& resultCode) const {
    std::string condition;
    for (std::size_t k = 0; k < keyColumns_.size(); ++k)
        condition += (k == 0 ? "" : " AND ") + quoteName(keyColumns_[k]) + " IS ?" + std::to_string(k + 1);
    if (condition.empty()) condition = "rowid = ?1";
    SqliteStatement lookup;
    resultCode = lookup.prepare(db.mDb.get(), "SELECT 1 FROM " + mainTable(table_) + " WHERE " + condition + ";");
    if (resultCode != SQLITE_OK) return false;
    const std::size_t width = keyColumns_.size();
    for (std::size_t row = 0; row < rows_; ++row) {
        if (hasRowid_ && excused.rowids.contains(rowids_[row])) continue;
        sqlite3_reset(lookup.get());
        if (width == 0) sqlite3_bind_int64(lookup.get(), 1, rowids_[row]);
        for (std::size_t k = 0; k < width; ++k)
            sqlite3_bind_value(lookup.get(), static_cast<int>(k + 1), keys_[row * width + k].get());
        resultCode = sqlite3_step(lookup.get());
        if (resultCode == SQLITE_ROW) continue;
        if (resultCode != SQLITE_DONE) return false;
        if (!hasRowid_ && excused.holdsKey(&keys_[row * width], width)) continue;
        resultCode = SQLITE_OK;
        return true;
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
    if (check_.kind == Kind::replacingInsert || check_.kind == Kind::replacingUpdate) startWatching();
}

RowRemovalGuard::~RowRemovalGuard() {
    // A failed run: what the engine kept of it stays, unless the engine
    // ended the whole transaction (and the savepoint with it). Triggers of
    // the guard's that cannot be dropped go with the run.
    const bool dropped = stopWatching() == SQLITE_OK;
    if (open_ && sqlite3_get_autocommit(db_.mDb.get()) == 0)
        sqlite3_exec(db_.mDb.get(), dropped ? kRelease : kUndo, nullptr, nullptr, nullptr);
}

void RowRemovalGuard::startWatching() {
    sqlite3* handle = db_.mDb.get();
    std::vector<std::string> keyColumns;
    bool hasRowid = true;
    int rc = readKeyLayout(handle, check_.table, keyColumns, hasRowid);
    if (rc != SQLITE_OK) fail("row check read failed rc: ", rc);
    if (hasRowid) {
        sqlite3_update_hook(handle, &observe, this);
        watching_ = Watch::updateHook;
        return;
    }
    // Inside the savepoint: undoing it takes the triggers away too. Only
    // temporary triggers and top-level SQL may call the function.
    rc = sqlite3_create_function_v2(handle, kReport, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &reported, nullptr,
                                    nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
    watching_ = Watch::triggers;
    rc = sqlite3_exec(handle, reportingTriggers(check_.table, keyColumns).c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("row check watch failed rc: ", rc);
}

void RowRemovalGuard::observe(void* self, int operation, const char* database, const char* table,
                              sqlite3_int64 rowid) {
    auto& guard = *static_cast<RowRemovalGuard*>(self);
    if (database == nullptr || table == nullptr || std::string_view(database) != "main" ||
        guard.check_.table != table)
        return;
    if (operation == SQLITE_DELETE) {
        guard.deletedRows_.rowids.insert(rowid);
        ++guard.deleted_;
    } else if (operation == SQLITE_INSERT) {
        ++guard.inserted_;
    }
}

void RowRemovalGuard::reported(sqlite3_context* context, int count, sqlite3_value** values) {
    auto& guard = *static_cast<RowRemovalGuard*>(sqlite3_user_data(context));
    sqlite3_result_null(context);
    const auto* what = count > 0 ? sqlite3_value_text(values[0]) : nullptr;
    if (what == nullptr) return;
    if (std::string_view(reinterpret_cast<const char*>(what)) == "inserted") {
        ++guard.inserted_;
        return;
    }
    ++guard.deleted_;
    try {
        std::vector<OwnedValue> key;
        for (int i = 1; i < count; ++i) key.emplace_back(sqlite3_value_dup(values[i]));
        guard.deletedRows_.keys.push_back(std::move(key));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

int RowRemovalGuard::stopWatching() {
    sqlite3* handle = db_.mDb.get();
    int rc = SQLITE_OK;
    if (watching_ == Watch::updateHook) sqlite3_update_hook(handle, nullptr, nullptr);
    if (watching_ == Watch::triggers) {
        rc = sqlite3_exec(handle, kDropTriggers, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(handle, kReport, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    }
    watching_ = Watch::none;
    return rc;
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
    const int dropped = stopWatching();
    if (!open_) return;
    if (dropped != SQLITE_OK) fail("row check watch failed rc: ", dropped);
    int rc = SQLITE_OK;
    std::optional<std::string> refusal;
    using Kind = RowRemovalCheck::Kind;
    switch (check_.kind) {
    case Kind::replacingInsert:
        if (before_.front().anyGone(db_, deletedRows_, rc)) refusal = replaceRefusal(check_.table);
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
