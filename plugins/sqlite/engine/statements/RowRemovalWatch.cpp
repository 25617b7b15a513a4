#include "plugins/sqlite/engine/statements/RowRemovalWatch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using UtilsSQLStatement::quoteName;

constexpr const char* kDeletedTrigger = "pellora_row_check_deleted";
constexpr const char* kInsertedTrigger = "pellora_row_check_inserted";
constexpr const char* kCandidateTrigger = "pellora_row_check_candidates";
constexpr const char* kCascadeTrigger = "pellora_row_check_cascade_";

std::string mainTable(const std::string& table) { return "main." + quoteName(table); }

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string textColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

// Steps a catalogue query over `table`, handing each row to `onRow`.
template <class OnRow>
int eachRow(sqlite3* handle, const char* sql, const std::string& table, OnRow onRow) {
    SqliteStatement statement;
    int rc = statement.prepare(handle, sql);
    if (rc != SQLITE_OK) return rc;
    bindText(statement.get(), 1, table);
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) onRow(statement.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void appendInteger(std::string& text, std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    text.append(bytes, sizeof value);
}

// `"c1" IS <prefix>"c1" COLLATE "x" AND ...`, or the same with `?1, ?2, ...`
// for an empty prefix.
std::string keyMatch(const TableLayout& layout, std::string_view op, const std::string& prefix) {
    std::string match;
    for (std::size_t k = 0; k < layout.keyColumns.size(); ++k) {
        const std::string column = quoteName(layout.keyColumns[k]);
        match += (k == 0 ? "" : " AND ") + column + " " + std::string(op) + " " +
                 (prefix.empty() ? "?" + std::to_string(k + 1) : prefix + column) + " COLLATE " +
                 quoteName(layout.keyCollations[k]);
    }
    return match;
}

// The key a trigger reports for a row: its key columns, or its rowid.
std::string reportedKey(const TableLayout& layout, const std::string& prefix) {
    if (layout.keyColumns.empty()) return ", " + prefix + "rowid";
    std::string key;
    for (const std::string& column : layout.keyColumns) key += ", " + prefix + quoteName(column);
    return key;
}

// Whether a row met is the one the new row rewrites under its own key. A
// key with a null is no key a new row can meet a row on.
std::string ownKey(const TableLayout& layout) {
    if (layout.keyColumns.empty()) return "rowid = NEW.rowid";
    std::string own = keyMatch(layout, "IS", "NEW.");
    for (const std::string& column : layout.keyColumns) own += " AND " + quoteName(column) + " IS NOT NULL";
    return own;
}

// The rows a new row meets on one unique index (nulls meet nothing).
std::string indexMatch(const UniqueIndex& index) {
    std::string match;
    for (std::size_t c = 0; c < index.columns.size(); ++c) {
        const std::string column = quoteName(index.columns[c]);
        match += (c == 0 ? "" : " AND ") + column + " = NEW." + column + " COLLATE " + quoteName(index.collations[c]);
    }
    return match;
}

bool anyNull(const KeyValues& key) {
    return std::any_of(key.begin(), key.end(),
                       [](const OwnedValue& value) { return sqlite3_value_type(value.get()) == SQLITE_NULL; });
}

KeyValues copyValues(int from, int count, sqlite3_value** values) {
    KeyValues key;
    for (int i = from; i < count; ++i) {
        key.emplace_back(sqlite3_value_dup(values[i]));
        if (!key.back()) throw std::bad_alloc();
    }
    return key;
}

// Looks rows up by key (with the key's own comparison) or by rowid.
class RowLookup {
public:
    RowLookup(SqliteConnection& db, const std::string& table, const TableLayout& layout)
        : db_(db), table_(table), layout_(layout) {}

    // Whether a row of the key stands, or, for a table with rowids whose key
    // is the rowid or holds a null (a row no new row rewrites), of the rowid.
    bool stands(std::optional<std::int64_t> rowid, const KeyValues& key, int& resultCode) {
        const bool byRowid = rowid && (layout_.keyColumns.empty() || anyNull(key));
        SqliteStatement& lookup = byRowid ? byRowid_ : byKey_;
        if (!lookup.get()) {
            const std::string where = byRowid ? "rowid = ?1" : keyMatch(layout_, "IS", "");
            resultCode = lookup.prepare(db_.mDb.get(), "SELECT 1 FROM " + mainTable(table_) + " WHERE " + where + ";");
            if (resultCode != SQLITE_OK) return true;
        }
        sqlite3_reset(lookup.get());
        if (byRowid) sqlite3_bind_int64(lookup.get(), 1, *rowid);
        else
            for (std::size_t k = 0; k < key.size(); ++k)
                sqlite3_bind_value(lookup.get(), static_cast<int>(k + 1), key[k].get());
        resultCode = sqlite3_step(lookup.get());
        const bool found = resultCode == SQLITE_ROW;
        sqlite3_reset(lookup.get());
        if (resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) resultCode = SQLITE_OK;
        return found || resultCode != SQLITE_OK;
    }

private:
    SqliteConnection& db_;
    const std::string& table_;
    const TableLayout& layout_;
    SqliteStatement byKey_, byRowid_;
};

// Whether the run's triggers or foreign keys deleted the row.
bool deletedByStatement(const TableLayout& layout, const RunReports& reports, std::optional<std::int64_t> rowid,
                        const KeyValues& key) {
    if (layout.hasRowid) return rowid && reports.deletedRowids.contains(*rowid);
    return reports.deletedKeys.contains(keyText(key));
}

}  // namespace

int TableLayout::read(sqlite3* handle, const std::string& table, TableLayout& layout) {
    layout = TableLayout{};
    int rc = eachRow(handle, "SELECT name FROM pragma_table_info(?1, 'main') WHERE pk > 0 ORDER BY pk;", table,
                     [&](sqlite3_stmt* row) { layout.keyColumns.push_back(textColumn(row, 0)); });
    if (rc == SQLITE_OK)
        rc = eachRow(handle, "SELECT wr FROM pragma_table_list(?1) WHERE schema = 'main';", table,
                     [&](sqlite3_stmt* row) { layout.hasRowid = sqlite3_column_int64(row, 0) == 0; });
    std::vector<std::string> generated;
    if (rc == SQLITE_OK)
        rc = eachRow(handle, "SELECT name FROM pragma_table_xinfo(?1, 'main') WHERE hidden IN (2, 3);", table,
                     [&](sqlite3_stmt* row) { generated.push_back(textColumn(row, 0)); });
    struct Index {
        std::string name;
        bool primary;
    };
    std::vector<Index> indexes;
    if (rc == SQLITE_OK)
        rc = eachRow(handle, "SELECT name, origin = 'pk' FROM pragma_index_list(?1, 'main') WHERE \"unique\" = 1;",
                     table, [&](sqlite3_stmt* row) {
                         indexes.push_back({textColumn(row, 0), sqlite3_column_int64(row, 1) != 0});
                     });
    layout.keyCollations.assign(layout.keyColumns.size(), "BINARY");
    bool keyIndexed = false;
    for (const Index& index : indexes) {
        if (rc != SQLITE_OK) break;
        UniqueIndex unique;
        rc = eachRow(handle, "SELECT cid, name, coll FROM pragma_index_xinfo(?1, 'main') WHERE key = 1 ORDER BY seqno;",
                     index.name, [&](sqlite3_stmt* row) {
                         const std::string name = textColumn(row, 1);
                         if (sqlite3_column_int64(row, 0) < 0 ||
                             std::find(generated.begin(), generated.end(), name) != generated.end())
                             layout.needsWholeRead = true;
                         unique.columns.push_back(name);
                         unique.collations.push_back(textColumn(row, 2));
                     });
        if (!index.primary) {
            layout.uniqueIndexes.push_back(std::move(unique));
        } else if (unique.collations.size() == layout.keyColumns.size()) {
            keyIndexed = true;
            layout.keyCollations = std::move(unique.collations);
        }
    }
    layout.keyIsRowid = layout.hasRowid && layout.keyColumns.size() == 1 && !keyIndexed;
    return rc;
}

std::string keyText(const KeyValues& key) {
    std::string text;
    for (const OwnedValue& owned : key) {
        sqlite3_value* value = owned.get();
        const int type = sqlite3_value_type(value);
        text.push_back(static_cast<char>(type));
        if (type == SQLITE_INTEGER) {
            appendInteger(text, sqlite3_value_int64(value));
        } else if (type == SQLITE_FLOAT) {
            const double number = sqlite3_value_double(value);
            std::int64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            appendInteger(text, bits);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                                    : sqlite3_value_blob(value);
            const int size = sqlite3_value_bytes(value);
            appendInteger(text, size);
            if (size > 0) text.append(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
        }
    }
    return text;
}

void RunReports::take(int count, sqlite3_value** values) {
    const auto* named = count > 0 ? sqlite3_value_text(values[0]) : nullptr;
    if (named == nullptr) return;
    const std::string_view what(reinterpret_cast<const char*>(named));
    if (what == "inserted") {
        ++inserted;
    } else if (what == "deleted") {
        ++deleted;
        deletedKeys.insert(keyText(copyValues(1, count, values)));
    } else if (what == "wrote" && count > 1) {
        firstWrites.emplace(keyText(copyValues(2, count, values)),
                            Write{sqlite3_value_int64(values[1]) != 0, ++sequence});
    } else if (what == "candidate" && count > 1) {
        Candidate candidate;
        if (sqlite3_value_type(values[1]) == SQLITE_INTEGER) candidate.rowid = sqlite3_value_int64(values[1]);
        candidate.key = copyValues(2, count, values);
        candidate.seen = ++sequence;
        const std::string text = (candidate.rowid ? std::to_string(*candidate.rowid) : "") + ":" + keyText(candidate.key);
        if (candidateTexts.insert(text).second) candidates.push_back(std::move(candidate));
    } else if (what == "cascade" && count > 1) {
        cascadeHits.insert(static_cast<std::size_t>(sqlite3_value_int64(values[1])));
    }
}

bool RunReports::madeByRun(const Candidate& candidate) const {
    const auto write = firstWrites.find(keyText(candidate.key));
    if (write != firstWrites.end() && write->second.at < candidate.seen) return !write->second.existed;
    if (!candidate.rowid) return false;
    const auto insert = insertedRowids.find(*candidate.rowid);
    return insert != insertedRowids.end() && insert->second < candidate.seen;
}

std::string excuseTriggers(const std::string& table, const TableLayout& layout, bool withDeletes) {
    std::string sql;
    if (withDeletes)
        sql += "CREATE TEMP TRIGGER " + std::string(kDeletedTrigger) + " AFTER DELETE ON " + mainTable(table) +
               " BEGIN SELECT " + kReportFunction + "('deleted'" + reportedKey(layout, "OLD.") + "); END;";
    sql += "CREATE TEMP TRIGGER " + std::string(kInsertedTrigger) + " AFTER INSERT ON " + mainTable(table) +
           " BEGIN SELECT " + kReportFunction + "('inserted'); END;";
    return sql;
}

std::string candidateTrigger(const std::string& table, const TableLayout& layout) {
    const std::string from = " FROM " + mainTable(table) + " WHERE ";
    const std::string report = std::string("SELECT ") + kReportFunction + "('candidate', " +
                               (layout.hasRowid ? "rowid" : "NULL") + reportedKey(layout, "") + ")" + from;
    const std::string notOwn = " AND NOT (" + ownKey(layout) + ");";
    std::string body;
    for (const UniqueIndex& index : layout.uniqueIndexes) body += report + indexMatch(index) + notOwn;
    // A new row that names a rowid meets the row of that rowid, whatever its key.
    if (layout.hasRowid && !layout.keyColumns.empty() && !layout.keyIsRowid) body += report + "rowid = NEW.rowid" + notOwn;
    // The key written, unless the engine picks it (a rowid of -1 before the insert).
    std::string known = layout.hasRowid && (layout.keyColumns.empty() || layout.keyIsRowid) ? "NEW.rowid <> -1" : "1";
    for (const std::string& column : layout.keyColumns) known += " AND NEW." + quoteName(column) + " IS NOT NULL";
    const std::string match = layout.keyColumns.empty() ? "rowid = NEW.rowid" : keyMatch(layout, "IS", "NEW.");
    body += std::string("SELECT ") + kReportFunction + "('wrote', EXISTS (SELECT 1" + from + match + ")" +
            reportedKey(layout, "NEW.") + ") WHERE " + known + ";";
    return "CREATE TEMP TRIGGER " + std::string(kCandidateTrigger) + " BEFORE INSERT ON " + mainTable(table) +
           " BEGIN " + body + " END;";
}

std::string cascadeTrigger(std::size_t position, const std::string& table, std::optional<std::int64_t> lastExport) {
    const std::string when =
        lastExport ? " WHEN NOT coalesce(OLD.sql_deleted = 1 AND OLD.last_modified < " + std::to_string(*lastExport) +
                         ", 0)"
                   : "";
    return "CREATE TEMP TRIGGER " + std::string(kCascadeTrigger) + std::to_string(position) + " AFTER DELETE ON " +
           mainTable(table) + when + " BEGIN SELECT " + kReportFunction + "('cascade', " + std::to_string(position) +
           "); END;";
}

std::string dropTriggers(std::size_t cascaded) {
    std::string sql;
    for (const char* name : {kDeletedTrigger, kInsertedTrigger, kCandidateTrigger})
        sql += "DROP TRIGGER IF EXISTS temp." + std::string(name) + ";";
    for (std::size_t position = 0; position < cascaded; ++position)
        sql += "DROP TRIGGER IF EXISTS temp." + std::string(kCascadeTrigger) + std::to_string(position) + ";";
    return sql;
}

bool anyCandidateRemoved(SqliteConnection& db, const std::string& table, const TableLayout& layout,
                         const RunReports& reports, int& resultCode) {
    resultCode = SQLITE_OK;
    RowLookup lookup(db, table, layout);
    for (const RunReports::Candidate& candidate : reports.candidates) {
        if (deletedByStatement(layout, reports, candidate.rowid, candidate.key)) continue;
        // A row the run made itself was never the peer's.
        if (reports.madeByRun(candidate)) continue;
        if (!lookup.stands(candidate.rowid, candidate.key, resultCode)) return true;
        if (resultCode != SQLITE_OK) return false;
    }
    return false;
}

RowKeys RowKeys::read(SqliteConnection& db, const std::string& table, const TableLayout& layout, int& resultCode) {
    RowKeys keys;
    keys.table_ = table;
    keys.layout_ = layout;
    std::string columns = layout.hasRowid ? "rowid" : "";
    for (const std::string& column : layout.keyColumns) columns += (columns.empty() ? "" : ", ") + quoteName(column);
    SqliteStatement statement;
    resultCode = statement.prepare(db.mDb.get(), "SELECT " + columns + " FROM " + mainTable(table) + ";");
    if (resultCode != SQLITE_OK) return keys;
    const int first = layout.hasRowid ? 1 : 0;
    while ((resultCode = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (layout.hasRowid) keys.rowids_.push_back(sqlite3_column_int64(statement.get(), 0));
        KeyValues key;
        if (layout.keyColumns.empty()) key.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement.get(), 0)));
        for (std::size_t k = 0; k < layout.keyColumns.size(); ++k)
            key.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement.get(), first + static_cast<int>(k))));
        if (std::any_of(key.begin(), key.end(), [](const OwnedValue& value) { return !value; })) {
            resultCode = SQLITE_NOMEM;
            return keys;
        }
        keys.keys_.push_back(std::move(key));
    }
    if (resultCode == SQLITE_DONE) resultCode = SQLITE_OK;
    return keys;
}

bool RowKeys::anyGone(SqliteConnection& db, const RunReports& excused, int& resultCode) const {
    resultCode = SQLITE_OK;
    RowLookup lookup(db, table_, layout_);
    for (std::size_t row = 0; row < keys_.size(); ++row) {
        std::optional<std::int64_t> rowid;
        if (layout_.hasRowid) rowid = rowids_[row];
        if (lookup.stands(rowid, keys_[row], resultCode)) {
            if (resultCode != SQLITE_OK) return false;
            continue;
        }
        if (!deletedByStatement(layout_, excused, rowid, keys_[row])) return true;
    }
    return false;
}

}  // namespace UtilsSQLCipher
