#include "plugins/sqlite/engine/statements/RowRemovalWatch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using UtilsSQLStatement::quoteName;

// Each trigger's name is a stem plus its watched table's position, and dropTriggers rebuilds the
// same names, so changing a stem changes both. excuseTriggers and landedTrigger share the inserted
// stem, so a table gets only one of them.
constexpr const char* kDeletedTrigger = "pellora_row_check_deleted_";
constexpr const char* kInsertedTrigger = "pellora_row_check_inserted_";
constexpr const char* kCandidateTrigger = "pellora_row_check_candidates_";
constexpr const char* kCascadeTrigger = "pellora_row_check_cascade_";

// Qualifying with "main" keeps a temporary table of the same name, which an unqualified name would
// find first, from being read or triggered on instead.
std::string mainTable(const std::string& table) { return "main." + quoteName(table); }

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes the engine copy the text, so `text` need not outlive the binding.
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string textColumn(sqlite3_stmt* statement, int column) {
    // The length comes from sqlite3_column_bytes, so a zero byte inside the text does not cut it
    // short; a NULL column gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

// Steps a catalogue query over `table`, handing each row to `onRow`.
template <class OnRow>
int eachRow(sqlite3* handle, const char* sql, const std::string& table, OnRow onRow) {
    SqliteStatement statement;
    // Every catalogue query here takes the table name as ?1. Stepping stops at the first result
    // that is not a row, and DONE becomes SQLITE_OK so callers test a single code.
    int rc = statement.prepare(handle, sql);
    if (rc != SQLITE_OK) return rc;
    bindText(statement.get(), 1, table);
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) onRow(statement.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void appendInteger(std::string& text, std::int64_t value) {
    // The bytes are copied in the machine's own order, so texts built from them compare only
    // within one process.
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    text.append(bytes, sizeof value);
}

// `"c1" IS <prefix>"c1" COLLATE "x" AND ...`, or the same with `?1, ?2, ...`
// for an empty prefix.
std::string keyMatch(const TableLayout& layout, std::string_view op, const std::string& prefix) {
    // With key columns a and b, op "IS" and prefix "NEW.", the result is `"a" IS NEW."a" COLLATE
    // "BINARY" AND "b" IS NEW."b" COLLATE "BINARY"`; with an empty prefix the right-hand sides
    // become ?1 and ?2, bound in key order by RowLookup.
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
    // A table keyed by its rowid reports the rowid, so a reported key never comes out empty.
    if (layout.keyColumns.empty()) return ", " + prefix + "rowid";
    std::string key;
    for (const std::string& column : layout.keyColumns) key += ", " + prefix + quoteName(column);
    return key;
}

// Whether a row met is the one the new row rewrites under its own key (it
// stands by that key after the run: no need to look it up). A key with a
// null is no key a new row can meet a row on; before the insert a rowid the
// engine has still to pick reads as -1, which tells no row apart.
std::string ownKey(const TableLayout& layout) {
    if (layout.keyColumns.empty()) return "rowid = NEW.rowid AND NEW.rowid <> -1";
    std::string own = keyMatch(layout, "IS", "NEW.");
    // IS treats two nulls as equal, so each key column must also be IS NOT NULL; without that, a
    // null key would pass for the row's own key.
    for (const std::string& column : layout.keyColumns) own += " AND " + quoteName(column) + " IS NOT NULL";
    if (layout.keyIsRowid) own += " AND NEW.rowid <> -1";
    return own;
}

// The rows a new row meets on one unique index (nulls meet nothing). A null
// written into a NOT NULL column with a default meets what the REPLACE puts
// in its place, after the BEFORE triggers have run.
std::string indexMatch(const UniqueIndex& index) {
    // "=" yields null when either side is null, so a new row's null meets no row, just as a unique
    // index lets nulls repeat. A column with a constant default compares against that default
    // instead, the value the REPLACE will store.
    std::string match;
    for (std::size_t c = 0; c < index.columns.size(); ++c) {
        const std::string column = quoteName(index.columns[c]);
        const std::string& nullDefault = index.nullDefaults[c];
        const std::string written =
            nullDefault.empty() ? "NEW." + column : "coalesce(NEW." + column + ", (" + nullDefault + "))";
        match += (c == 0 ? "" : " AND ") + column + " = " + written + " COLLATE " + quoteName(index.collations[c]);
    }
    return match;
}

// A default that is the same whenever it is taken: a literal, or the
// statement's current time.
bool isConstantDefault(std::string_view text) {
    // A quoted literal passes only if every quote inside it is doubled. 'it''s' passes, while
    // 'a'||'b' fails at the quote after a, since it is an expression joining two literals.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] != '\'') continue;
            if (i + 2 >= text.size() || text[i + 1] != '\'') return false;
            ++i;
        }
        return true;
    }
    for (const char* word : {"NULL", "TRUE", "FALSE", "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"})
        if (Ascii::equalsIgnoringCase(text, word)) return true;
    // After an optional sign, the text must start with a digit and hold only letters, digits, dots
    // and signs. So 12, -1.5, 1e+3 and 0x1F pass, while random() fails on its brackets.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return Ascii::isLetterOrDigit(c) || c == '.' || c == '+' || c == '-';
    }) && Ascii::isDigit(text.front());
}

bool anyNull(const KeyValues& key) {
    return std::any_of(key.begin(), key.end(),
                       [](const OwnedValue& value) { return sqlite3_value_type(value.get()) == SQLITE_NULL; });
}

KeyValues copyValues(int from, int count, sqlite3_value** values) {
    KeyValues key;
    for (int i = from; i < count; ++i) {
        // sqlite3_value_dup gives an owned copy that outlives the trigger call that handed the
        // value over; a null copy means memory ran out.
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
        // A rowid decides only when the table is keyed by it, or when the key holds a null: such a
        // key matches no row under IS with its collation.
        const bool byRowid = rowid && (layout_.keyColumns.empty() || anyNull(key));
        SqliteStatement& lookup = byRowid ? byRowid_ : byKey_;
        // Each of the two statements is prepared on first use, then reused for every later row
        // this lookup checks.
        if (!lookup.get()) {
            const std::string where = byRowid ? "rowid = ?1" : keyMatch(layout_, "IS", "");
            resultCode = lookup.prepare(db_.mDb.get(), "SELECT 1 FROM " + mainTable(table_) + " WHERE " + where + ";");
            // If preparing fails, the answer is "stands" with the failure in resultCode. Callers
            // must read resultCode before trusting a true.
            if (resultCode != SQLITE_OK) return true;
        }
        // The reset comes before binding, because a statement left mid-step would refuse new
        // bindings.
        sqlite3_reset(lookup.get());
        if (byRowid) sqlite3_bind_int64(lookup.get(), 1, *rowid);
        else
            for (std::size_t k = 0; k < key.size(); ++k)
                sqlite3_bind_value(lookup.get(), static_cast<int>(k + 1), key[k].get());
        resultCode = sqlite3_step(lookup.get());
        const bool found = resultCode == SQLITE_ROW;
        sqlite3_reset(lookup.get());
        if (resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) resultCode = SQLITE_OK;
        // An engine error also answers true, so no row is counted as removed on a read that
        // failed.
        return found || resultCode != SQLITE_OK;
    }

private:
    SqliteConnection& db_;
    // Only references are kept here, so a lookup must not outlive the table name and layout it was
    // built with.
    const std::string& table_;
    const TableLayout& layout_;
    SqliteStatement byKey_, byRowid_;
};

// Whether the run's triggers or foreign keys deleted the row.
bool deletedByStatement(const TableLayout& layout, const RunReports& reports, std::optional<std::int64_t> rowid,
                        const KeyValues& key) {
    // Tables with rowids are excused by the rowids deleted during the run. Tables without rowids
    // are excused by key text, as their excuse triggers report.
    if (layout.hasRowid) return rowid && reports.deletedRowids.contains(*rowid);
    return reports.deletedKeys.contains(keyText(key));
}

}  // namespace

int TableLayout::read(sqlite3* handle, const std::string& table, TableLayout& layout) {
    // Starting from an empty layout keeps values from an earlier read out of one that fails part
    // way.
    layout = TableLayout{};
    int rc = eachRow(handle, "SELECT name FROM pragma_table_info(?1, 'main') WHERE pk > 0 ORDER BY pk;", table,
                     [&](sqlite3_stmt* row) { layout.keyColumns.push_back(textColumn(row, 0)); });
    if (rc == SQLITE_OK)
        rc = eachRow(handle, "SELECT wr FROM pragma_table_list(?1) WHERE schema = 'main';", table,
                     [&](sqlite3_stmt* row) { layout.hasRowid = sqlite3_column_int64(row, 0) == 0; });
    std::vector<std::string> generated;
    // What a REPLACE writes for a null in a NOT NULL column: its default.
    std::unordered_map<std::string, std::string> nullDefaults;
    if (rc == SQLITE_OK)
        rc = eachRow(handle,
                     "SELECT name, hidden IN (2, 3), \"notnull\" AND dflt_value IS NOT NULL, dflt_value "
                     "FROM pragma_table_xinfo(?1, 'main');",
                     table, [&](sqlite3_stmt* row) {
                         const std::string name = textColumn(row, 0);
                         if (sqlite3_column_int64(row, 1) != 0) generated.push_back(name);
                         if (sqlite3_column_int64(row, 2) != 0) nullDefaults[name] = textColumn(row, 3);
                     });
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
    // BINARY stands for every key column until the primary key's own index, if it has one,
    // supplies the declared collations.
    layout.keyCollations.assign(layout.keyColumns.size(), "BINARY");
    bool keyIndexed = false;
    for (const Index& index : indexes) {
        // The first failure ends the loop, and its code is returned with the layout read so far.
        if (rc != SQLITE_OK) break;
        UniqueIndex unique;
        rc = eachRow(handle, "SELECT cid, name, coll FROM pragma_index_xinfo(?1, 'main') WHERE key = 1 ORDER BY seqno;",
                     index.name, [&](sqlite3_stmt* row) {
                         const std::string name = textColumn(row, 1);
                         // A column number below zero is no plain column, and a generated column's
                         // value is unknown before the insert. Neither can be matched on NEW, so
                         // the table is read whole.
                         if (sqlite3_column_int64(row, 0) < 0 ||
                             std::find(generated.begin(), generated.end(), name) != generated.end())
                             layout.needsWholeRead = true;
                         const auto nullDefault = nullDefaults.find(name);
                         std::string written;
                         if (nullDefault != nullDefaults.end()) {
                             written = nullDefault->second;
                             // A default that is not constant, such as random(), may differ
                             // between the trigger's guess and what the REPLACE stores, so the
                             // table is read whole.
                             if (!isConstantDefault(written)) layout.needsWholeRead = true;
                         }
                         unique.columns.push_back(name);
                         unique.collations.push_back(textColumn(row, 2));
                         unique.nullDefaults.push_back(std::move(written));
                     });
        // The primary key's index is not kept as a unique index: a new row meeting a row on it
        // meets the row of its own key, which the rewrite count handles.
        if (!index.primary) {
            layout.uniqueIndexes.push_back(std::move(unique));
        } else if (unique.collations.size() == layout.keyColumns.size()) {
            keyIndexed = true;
            layout.keyCollations = std::move(unique.collations);
        }
    }
    // With one rowid key column and no index behind it, the column is an INTEGER PRIMARY KEY, that
    // is, the rowid under a name.
    layout.keyIsRowid = layout.hasRowid && layout.keyColumns.size() == 1 && !keyIndexed;
    return rc;
}

std::string keyText(const KeyValues& key) {
    std::string text;
    for (const OwnedValue& owned : key) {
        sqlite3_value* value = owned.get();
        const int type = sqlite3_value_type(value);
        // The type byte keeps the integer 1, the text '1' and the real 1.0 apart. A null is this
        // byte alone.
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
            // A byte count precedes each text or blob, so the key ("ab", "c") never matches ("a",
            // "bc"). For example, text "ab" becomes the type byte, 2 as eight bytes, then a and b.
            appendInteger(text, size);
            if (size > 0) text.append(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
        }
    }
    return text;
}

void RunReports::take(std::string_view what, int count, sqlite3_value** values) {
    // `values` start after the report's name and position: for "wrote", values[0] is the EXISTS
    // flag the trigger passes third.
    if (what == "inserted" || what == "landed") {
        // Only "inserted" is counted here. "landed" comes from tables with rowids, whose inserts
        // the update hook counts, and is used only for rewrites.
        if (what == "inserted") ++inserted;
        const auto written = keysWrittenOverRows.find(keyText(copyValues(0, count, values)));
        // A REPLACE over row 7 first reports "wrote" with existed=1, raising key 7's count to 1.
        // Its insert then reports key 7, which lowers the count to 0 and adds one rewrite. An
        // upsert that updates instead never inserts, so it counts no rewrite.
        if (written != keysWrittenOverRows.end() && written->second > 0) {
            --written->second;
            ++rewrites;
        }
    } else if (what == "deleted") {
        ++deleted;
        deletedKeys.insert(keyText(copyValues(0, count, values)));
    } else if (what == "wrote" && count > 0) {
        const bool existed = sqlite3_value_int64(values[0]) != 0;
        std::string key = keyText(copyValues(1, count, values));
        if (existed) ++keysWrittenOverRows[key];
        // emplace keeps only the key's first write. madeByRun needs to know whether the key stood
        // before the run first touched it.
        firstWrites.emplace(std::move(key), Write{existed, ++sequence});
    } else if (what == "candidate" && count > 0) {
        Candidate candidate;
        if (sqlite3_value_type(values[0]) == SQLITE_INTEGER) candidate.rowid = sqlite3_value_int64(values[0]);
        candidate.key = copyValues(1, count, values);
        candidate.seen = ++sequence;
        // A row met several times, by several indexes or several new rows, is kept once, at the
        // sequence of its first meeting.
        const std::string text = (candidate.rowid ? std::to_string(*candidate.rowid) : "") + ":" + keyText(candidate.key);
        if (candidateTexts.insert(text).second) candidates.push_back(std::move(candidate));
    }
}

bool RunReports::madeByRun(const Candidate& candidate) const {
    const auto write = firstWrites.find(keyText(candidate.key));
    // A write that came before the meeting decides. For example, key x is written at 3 with no row
    // of it, then met at 9: the run made that row, so meeting it is no removal.
    if (write != firstWrites.end() && write->second.at < candidate.seen) return !write->second.existed;
    // Without a rowid there is nothing more to go on, so the row counts as older than the run.
    if (!candidate.rowid) return false;
    const auto insert = insertedRowids.find(*candidate.rowid);
    return insert != insertedRowids.end() && insert->second < candidate.seen;
}

std::string excuseTriggers(std::size_t position, const std::string& table, const TableLayout& layout,
                           bool withDeletes) {
    const std::string at = std::to_string(position);
    std::string sql;
    // The delete trigger is left out when recursive triggers are on, because the REPLACE's own
    // removals would fire it and be excused.
    if (withDeletes)
        sql += "CREATE TEMP TRIGGER " + std::string(kDeletedTrigger) + at + " AFTER DELETE ON " + mainTable(table) +
               " BEGIN SELECT " + kReportFunction + "('deleted', " + at + reportedKey(layout, "OLD.") + "); END;";
    sql += "CREATE TEMP TRIGGER " + std::string(kInsertedTrigger) + at + " AFTER INSERT ON " + mainTable(table) +
           " BEGIN SELECT " + kReportFunction + "('inserted', " + at + reportedKey(layout, "NEW.") + "); END;";
    return sql;
}

std::string landedTrigger(std::size_t position, const std::string& table, const TableLayout& layout) {
    const std::string at = std::to_string(position);
    // It is named with the inserted stem, so dropTriggers drops it too.
    return "CREATE TEMP TRIGGER " + std::string(kInsertedTrigger) + at + " AFTER INSERT ON " + mainTable(table) +
           " BEGIN SELECT " + kReportFunction + "('landed', " + at + reportedKey(layout, "NEW.") + "); END;";
}

std::string candidateTrigger(std::size_t position, const std::string& table, const TableLayout& layout) {
    const std::string at = std::to_string(position);
    const std::string from = " FROM " + mainTable(table) + " WHERE ";
    // Each matching row is reported with its rowid (or NULL for a table without rowids) and its
    // key columns, read bare from the table's row.
    const std::string report = std::string("SELECT ") + kReportFunction + "('candidate', " + at + ", " +
                               (layout.hasRowid ? "rowid" : "NULL") + reportedKey(layout, "") + ")" + from;
    // A row of the new row's own key is not a candidate, since its replacement is counted as a
    // rewrite instead.
    const std::string notOwn = " AND NOT (" + ownKey(layout) + ");";
    std::string body;
    // One SELECT per unique index. Each can report several rows, since each index can hold a
    // different row the new row meets.
    for (const UniqueIndex& index : layout.uniqueIndexes) body += report + indexMatch(index) + notOwn;
    // A new row that names a rowid meets the row of that rowid, whatever its key.
    if (layout.hasRowid && !layout.keyColumns.empty() && !layout.keyIsRowid) body += report + "rowid = NEW.rowid" + notOwn;
    // The key written. Where the engine picks a rowid it reads -1 here: the
    // report then tells whether a row of rowid -1 stood, which keeps such a
    // row from passing for one the run made.
    std::string known = "1";
    // The "wrote" report is skipped when any key column is null, because such a key names no row.
    for (const std::string& column : layout.keyColumns) known += " AND NEW." + quoteName(column) + " IS NOT NULL";
    const std::string match = layout.keyColumns.empty() ? "rowid = NEW.rowid" : keyMatch(layout, "IS", "NEW.");
    // EXISTS is evaluated before the insert, so it tells whether a row held the key at that
    // moment, as take's existed flag expects.
    body += std::string("SELECT ") + kReportFunction + "('wrote', " + at + ", EXISTS (SELECT 1" + from + match +
            ")" + reportedKey(layout, "NEW.") + ") WHERE " + known + ";";
    return "CREATE TEMP TRIGGER " + std::string(kCandidateTrigger) + at + " BEFORE INSERT ON " + mainTable(table) +
           " BEGIN " + body + " END;";
}

std::string cascadeTrigger(std::size_t position, const std::string& table, std::optional<std::int64_t> lastExport,
                           const std::string& parentGone) {
    std::string when = " WHEN (" + parentGone + ")";
    // Rows marked deleted before the last export's second are excused. For example, with
    // lastExport 1000, a mark at 999 is excused and one at 1000 is reported. coalesce turns a null
    // column into "not excused".
    if (lastExport)
        when += " AND NOT coalesce(OLD.sql_deleted = 1 AND OLD.last_modified < " + std::to_string(*lastExport) + ", 0)";
    return "CREATE TEMP TRIGGER " + std::string(kCascadeTrigger) + std::to_string(position) + " AFTER DELETE ON " +
           mainTable(table) + when + " BEGIN SELECT " + kReportFunction + "('cascade', " + std::to_string(position) +
           "); END;";
}

std::string parentGoneCondition(sqlite3* handle, const std::string& table) {
    struct Reference {
        std::string parent;
        std::vector<std::string> from, to;  // `to` empty: the parent's primary key
    };
    std::vector<Reference> references;
    // -1 matches no foreign key id, so the first row always starts a new reference. Rows with the
    // same id are one composite key, in seq order.
    std::int64_t current = -1;
    // Only a cascading key deletes the row with its parent.
    int rc = eachRow(handle, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?1, 'main') "
                             "WHERE upper(on_delete) = 'CASCADE' ORDER BY id, seq;",
                     table, [&](sqlite3_stmt* row) {
                         if (sqlite3_column_int64(row, 0) != current) {
                             current = sqlite3_column_int64(row, 0);
                             references.push_back({textColumn(row, 1), {}, {}});
                         }
                         references.back().from.push_back(textColumn(row, 2));
                         // A null `to` means the key points at the parent's primary key, which is
                         // read below.
                         if (sqlite3_column_type(row, 3) != SQLITE_NULL) references.back().to.push_back(textColumn(row, 3));
                     });
    std::string gone;
    for (Reference& reference : references) {
        if (rc != SQLITE_OK) break;
        if (reference.to.empty())
            rc = eachRow(handle, "SELECT name FROM pragma_table_info(?1, 'main') WHERE pk > 0 ORDER BY pk;",
                         reference.parent, [&](sqlite3_stmt* row) { reference.to.push_back(textColumn(row, 0)); });
        // If the parent's key cannot be read, or its column count differs, the condition falls
        // back to "1", which reports every row deleted.
        if (rc != SQLITE_OK || reference.to.size() != reference.from.size()) return "1";
        std::string present, match;
        for (std::size_t c = 0; c < reference.from.size(); ++c) {
            const std::string old = "OLD." + quoteName(reference.from[c]);
            // A child with a null in a key column references no parent, so it is never a cascade's
            // doing.
            present += (c == 0 ? "" : " AND ") + old + " IS NOT NULL";
            match += (c == 0 ? "" : " AND ") + quoteName(reference.to[c]) + " = " + old;
        }
        // Key (a, b) referencing parent p(x, y) gives `(OLD."a" IS NOT NULL AND OLD."b" IS NOT
        // NULL AND NOT EXISTS (SELECT 1 FROM main."p" WHERE "x" = OLD."a" AND "y" = OLD."b"))`,
        // and several references are joined by OR.
        gone += std::string(gone.empty() ? "" : " OR ") + "(" + present + " AND NOT EXISTS (SELECT 1 FROM " +
                mainTable(reference.parent) + " WHERE " + match + "))";
    }
    return rc != SQLITE_OK || gone.empty() ? "1" : gone;
}

std::string dropTriggers(std::size_t watched, std::size_t cascaded) {
    std::string sql;
    for (std::size_t position = 0; position < watched; ++position)
        for (const char* name : {kDeletedTrigger, kInsertedTrigger, kCandidateTrigger})
            sql += "DROP TRIGGER IF EXISTS temp." + std::string(name) + std::to_string(position) + ";";
    for (std::size_t position = 0; position < cascaded; ++position)
        sql += "DROP TRIGGER IF EXISTS temp." + std::string(kCascadeTrigger) + std::to_string(position) + ";";
    return sql;
}

bool anyCandidateRemoved(SqliteConnection& db, const std::string& table, const TableLayout& layout,
                         const RunReports& reports, int& resultCode) {
    resultCode = SQLITE_OK;
    RowLookup lookup(db, table, layout);
    // The in-memory excuses are checked before the look-up, so only rows they leave open cost a
    // query.
    for (const RunReports::Candidate& candidate : reports.candidates) {
        if (deletedByStatement(layout, reports, candidate.rowid, candidate.key)) continue;
        // A row the run made itself was never the peer's.
        if (reports.madeByRun(candidate)) continue;
        if (!lookup.stands(candidate.rowid, candidate.key, resultCode)) return true;
        // On an engine error the answer is false, and the failure is left in resultCode.
        if (resultCode != SQLITE_OK) return false;
    }
    return false;
}

RowKeys RowKeys::read(SqliteConnection& db, const std::string& table, const TableLayout& layout, int& resultCode) {
    RowKeys keys;
    keys.table_ = table;
    keys.layout_ = layout;
    // The rowid is read first, when present, so the key columns start at column 1, as `first` says
    // below.
    std::string columns = layout.hasRowid ? "rowid" : "";
    for (const std::string& column : layout.keyColumns) columns += (columns.empty() ? "" : ", ") + quoteName(column);
    SqliteStatement statement;
    resultCode = statement.prepare(db.mDb.get(), "SELECT " + columns + " FROM " + mainTable(table) + ";");
    if (resultCode != SQLITE_OK) return keys;
    const int first = layout.hasRowid ? 1 : 0;
    while ((resultCode = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (layout.hasRowid) keys.rowids_.push_back(sqlite3_column_int64(statement.get(), 0));
        KeyValues key;
        // A table keyed by its rowid stores the rowid as its one key value, as its candidates do.
        if (layout.keyColumns.empty()) key.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement.get(), 0)));
        for (std::size_t k = 0; k < layout.keyColumns.size(); ++k)
            key.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement.get(), first + static_cast<int>(k))));
        if (std::any_of(key.begin(), key.end(), [](const OwnedValue& value) { return !value; })) {
            // A failed copy stops the read with SQLITE_NOMEM, returning the rows copied so far.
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
        // A row standing after the run, or a failed look-up with its code set, is no removal.
        if (lookup.stands(rowid, keys_[row], resultCode)) {
            if (resultCode != SQLITE_OK) return false;
            continue;
        }
        // A row that is gone counts only if the statement's triggers and foreign keys did not
        // delete it.
        if (!deletedByStatement(layout_, excused, rowid, keys_[row])) return true;
    }
    return false;
}

}  // namespace UtilsSQLCipher
