// The rows step of the import: in full mode every row is inserted; in partial
// mode a new key is inserted, a stored row is deleted when the row is marked
// deleted (and the foreign keys that reference it then take their ON DELETE
// actions, ImportDeleteActions.h), and updated when it differs from its
// stored copy.
#include <algorithm>

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ImportDeleteActions.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using UtilsSQLStatement::quoteName;

// Every row-level failure is raised as the createRowStatement case of ImportFromJsonError, which
// keeps it apart from the table-level failures raised by failTableData below.
[[noreturn]] void failRowStatement(const std::string& message) {
    throw ImportFromJsonError(ImportFromJsonError::Case::createRowStatement, message);
}

// Joins the quoted names with commas and puts the suffix after each one. For example, names {id,
// a} with the suffix " = ?" give the UPDATE's SET list of quoted id = ? and quoted a = ?. An empty
// list gives an empty string.
std::string quotedList(const std::vector<std::string>& names, const std::string& suffix) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + quoteName(names[i]) + suffix;
    return out;
}

// Writes one "?" per column, separated by commas: a count of 3 gives "?,?,?" and a count of 0
// gives "".
std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
    return out;
}

const BridgeValue* contextValue(const BridgeObject& context, const std::string& key) {
    return findValue(context, key);
}

enum class RowWrite { insert, update, remove };

// The row's prefix in createRowStatement's messages.
std::string rowName(const std::string& table, std::int64_t pos) {
    // For example, table users at pos 4 gives "createRowStatement: Table users row 4".
    return "createRowStatement: Table " + table + " row " + std::to_string(pos);
}

// A row the statement rules cannot handle.
void checkRowShape(const ImportRow& row, const std::vector<std::string>& names, const std::string& table,
                   std::int64_t pos) {
    // Passing the column list makes the check refuse an empty column list and a row longer than
    // the columns, as well as an empty row.
    if (auto fault = rowShapeFault(row, &names, table, static_cast<std::size_t>(pos))) failRowStatement(*fault);
}

// Which statement a row of the right shape takes, given whether its key is stored.
RowWrite rowWrite(const std::string& mode, bool exists, const ImportRow& row, const std::vector<std::string>& names,
                  const std::string& table, std::int64_t pos) {
    // Full mode inserts every row without looking at stored data. Partial mode inserts only when
    // the key was not found. A mode that is neither goes on to the delete or update choice below.
    if (mode == "full" || (mode == "partial" && !exists)) return RowWrite::insert;
    // The key is the row's first value, and it is matched against the first column in every WHERE
    // clause. checkRowShape has already refused an empty row.
    const BridgeValue& key = row.front();
    if (!key.isString() && !key.isInt())
        failRowStatement("importFromJson: Table " + table + " values row[0]does not exist");
    // Only a table with an sql_deleted column can take a delete. A value of 1 there removes the
    // stored row, and any other value leads to an update.
    auto deletedColumn = std::find(names.begin(), names.end(), "sql_deleted");
    if (deletedColumn != names.end()) {
        auto position = static_cast<std::size_t>(deletedColumn - names.begin());
        // A row may be shorter than the column list, so a value at the sql_deleted position is not
        // guaranteed.
        if (position >= row.size()) failRowStatement(rowName(table, pos) + " has no value for sql_deleted");
        if (row[position].getInt() == 1) return RowWrite::remove;
    }
    return RowWrite::update;
}

// All three statements bind their values by position. INSERT binds the row in column order, DELETE
// binds only the key, and UPDATE binds every column followed by the key again for its WHERE
// clause.
std::string statementText(RowWrite write, const std::string& table, const std::vector<std::string>& names) {
    switch (write) {
    case RowWrite::insert:
        return "INSERT INTO " + quoteName(table) + " (" + quotedList(names, "") + ") VALUES (" +
               placeholders(names.size()) + ");";
    case RowWrite::remove: return "DELETE FROM " + quoteName(table) + " WHERE " + quoteName(names.front()) + " = ?;";
    case RowWrite::update: break;
    }
    // For example, table t with columns id and a gives UPDATE t SET id = ?,a = ? WHERE id = ?,
    // with every name quoted.
    return "UPDATE " + quoteName(table) + " SET " + quotedList(names, " = ?") + " WHERE " + quoteName(names.front()) +
           " = ?;";
}

// Reads every column of the rows that hold this key, so partial mode can both test whether the key
// exists and compare the stored values with the incoming row.
std::string storedRowsQuery(const std::string& table, const std::vector<std::string>& names) {
    return "SELECT " + quotedList(names, "") + " FROM " + quoteName(table) + " WHERE " + quoteName(names.front()) +
           " = ?;";
}

}  // namespace

// Returns the first fault found, or nullopt. When columns is null, only the empty-row rule
// applies. A row shorter than the columns passes, and only a longer one is refused.
std::optional<std::string> rowShapeFault(const ImportRow& row, const std::vector<std::string>* columns,
                                         const std::string& tableName, std::size_t pos) {
    const std::string name = rowName(tableName, static_cast<std::int64_t>(pos));
    if (row.empty()) return name + " has no value";
    if (!columns) return std::nullopt;
    if (columns->empty()) return name + ": the table has no column";
    if (row.size() > columns->size()) return name + " has more values than the table has columns";
    return std::nullopt;
}

std::string missingTableMessage(const std::string& tableName) {
    return "createTableData: Table " + tableName + " does not exist";
}

// Checks pos, mode and tableName in context, checks the row's shape, and in partial mode looks up
// the key before choosing a statement. It returns the SQL without running it and never compares
// the row with its stored copy, so an unchanged row still gets an UPDATE.
std::string createRowStatement(SqliteConnection& db, const BridgeObject& context, const ImportRow& row,
                               const std::vector<std::string>& names) {
    const BridgeValue* pos = contextValue(context, "pos");
    if (!pos || !pos->isInt()) failRowStatement("createRowStatement: data is missing pos");
    const BridgeValue* modeValue = contextValue(context, "mode");
    if (!modeValue || !modeValue->isString()) failRowStatement("createRowStatement: data is missing mode");
    const BridgeValue* tableValue = contextValue(context, "tableName");
    if (!tableValue || !tableValue->isString()) failRowStatement("createRowStatement: data is missing tableName");
    const std::string& mode = *modeValue->getString();
    const std::string& table = *tableValue->getString();
    checkRowShape(row, names, table, *pos->getInt());

    bool exists = false;
    if (mode == "partial") {
        try {
            // The key counts as existing only when exactly one row matches. Zero or several
            // matching rows both lead to an insert.
            exists = ImportSql::queryRows(db.mDb.get(), storedRowsQuery(table, names), {row.front()}).size() == 1;
        } catch (const ImportSql::SqlError& error) {
            failRowStatement(std::string("isIdExists: Failed in selectSQL : ") + error.what());
        }
    }
    return statementText(rowWrite(mode, exists, row, names, table, *pos->getInt()), table, names);
}

namespace {

[[noreturn]] void failTableData(const std::string& message) {
    throw ImportFromJsonError(ImportFromJsonError::Case::createTableData, message);
}

// One table's statements, each prepared once for all its rows. A delete
// first shows `actions`, when given, the rows it takes.
class TableWriter {
public:
    // All four statements come from the same names, so every row must follow that column order.
    // ReusedStatement prepares each statement on its first use and resets it between rows. actions
    // may be null.
    TableWriter(sqlite3* db, const std::string& table, const std::vector<std::string>& names,
                DeletedRowActions* actions)
        : table_(table), keyColumn_(names.front()), actions_(actions),
          insert_(db, statementText(RowWrite::insert, table, names), ImportSql::ReusedStatement::Use::write),
          update_(db, statementText(RowWrite::update, table, names), ImportSql::ReusedStatement::Use::write),
          remove_(db, statementText(RowWrite::remove, table, names), ImportSql::ReusedStatement::Use::write),
          stored_(db, storedRowsQuery(table, names), ImportSql::ReusedStatement::Use::read) {}

    // The stored rows whose key column holds `key`, every column read by its storage class.
    std::vector<BridgeArray> storedRows(const BridgeValue& key) { return stored_.rows(BridgeArray{key}); }

    void insert(const ImportRow& row) { insert_.run(row); }
    void update(const ImportRow& rowThenKey) { update_.run(rowThenKey); }
    void remove(const BridgeValue& key) {
        // This runs before the delete, so the actions see the row while it is still stored.
        if (actions_) actions_->keepReferencedValues(table_, keyColumn_, key);
        remove_.run(BridgeArray{key});
    }

private:
    // keyColumn_ is names.front(), the column that the DELETE and the stored-row query match.
    std::string table_, keyColumn_;
    DeletedRowActions* actions_;
    ImportSql::ReusedStatement insert_, update_, remove_, stored_;
};

// One row by the statement its mode and stored copy call for. `row` is made
// storable in place; its key is the first value.
void writeRow(TableWriter& writer, const std::string& mode, ImportRow row, std::size_t pos, const std::string& tableName,
              const std::vector<std::string>& names) {
    // The row is made storable before the shape check, so the check sees the values as they will
    // be bound.
    UtilsJson::makeRowStorable(row, tableName, pos, names);
    const auto position = static_cast<std::int64_t>(pos);
    checkRowShape(row, names, tableName, position);
    std::vector<BridgeArray> stored;
    // Records whether stored already holds the query result, so a partial-mode update does not
    // query twice.
    bool queried = false;
    if (mode == "partial") {
        try {
            stored = writer.storedRows(row.front());
        } catch (const ImportSql::SqlError& error) {
            failRowStatement(std::string("isIdExists: Failed in selectSQL : ") + error.what());
        }
        queried = true;
    }
    // In full mode stored stays empty and the row is always inserted. A mode that is neither full
    // nor partial skips the query, and an update reached that way queries further down.
    switch (rowWrite(mode, stored.size() == 1, row, names, tableName, position)) {
    case RowWrite::insert: writer.insert(row); return;
    case RowWrite::remove: writer.remove(row.front()); return;
    case RowWrite::update: break;
    }
    if (!queried) {
        try {
            stored = writer.storedRows(row.front());
        } catch (const ImportSql::SqlError& error) {
            failTableData(std::string("Error query values failed : ") + error.what());
        }
    }
    // An update in partial mode always has exactly one stored row, so an empty result is only
    // possible after that later query.
    if (stored.empty()) failTableData("CheckUpdate statement returns nothing");
    // The row and the stored row must line up column by column. A row shorter than the table fails
    // here instead of being compared.
    if (row.size() != stored.front().size()) failTableData("CheckValues Both arrays not the same length");
    // An unchanged row causes no write, so it adds nothing to the change count that
    // createDatabaseData returns.
    if (!UtilsJson::rowDiffersFromStored(row, stored.front())) return;
    // Appends the key so the values bind as the SET columns followed by the WHERE key. For
    // example, row {7, "a"} binds as {7, "a", 7}.
    row.push_back(row.front());
    writer.update(row);
}

// One table's rows, in order; `rows` is a list of rows or ImportRows.
template <class Rows>
void writeRows(SqliteConnection& db, const std::string& mode, const Rows& rows, const std::string& tableName,
               DeletedRowActions* actions) {
    if (!UtilsJson::isTableExists(db, tableName))
        failTableData(missingTableMessage(tableName));
    const JsonNamesTypes columns = UtilsJson::getTableColumnNamesTypes(db, tableName);
    // With no columns, checkRowShape always fails on the first row: it reports either an empty row
    // or a table with no column. So TableWriter is never built from an empty list. A table with no
    // rows simply writes nothing.
    if (columns.names.empty()) {
        // No statement can be written; the first row says why.
        if (rows.empty()) return;
        ImportRow row = rows[0];
        UtilsJson::makeRowStorable(row, tableName, 0, columns.names);
        checkRowShape(row, columns.names, tableName, 0);
    }
    // Rows run in list order with their index as pos, so each message names the failing row by its
    // position.
    TableWriter writer(db.mDb.get(), tableName, columns.names, actions);
    for (std::size_t pos = 0; pos < rows.size(); ++pos)
        writeRow(writer, mode, rows[pos], pos, tableName, columns.names);
}

// The table's rows by createTableData's failure rules.
template <class Rows>
void writeTableData(SqliteConnection& db, const std::string& mode, const Rows& rows, const std::string& tableName,
                    DeletedRowActions* actions) {
    // An SqlError that reaches here becomes a createTableData error that carries only the engine's
    // message.
    try {
        rethrowAs<ImportFromJsonError>(ImportFromJsonError::Case::createTableData,
                                       {ErrorCase::anyOf<UtilsJsonError>(), ErrorCase::anyOf<ImportFromJsonError>()},
                                       [&] { writeRows(db, mode, rows, tableName, actions); });
    } catch (const ImportSql::SqlError& error) {
        failTableData(error.what());
    }
}

}  // namespace

// No DeletedRowActions is passed here, so deletes made through this entry are not reported to any
// actions.
void createTableData(SqliteConnection& db, const std::string& mode, const std::vector<ImportRow>& rows,
                     const std::string& tableName) {
    writeTableData(db, mode, rows, tableName, nullptr);
}

// Writes each non-empty table in order with one shared DeletedRowActions and applies the gathered
// actions after the last table. It returns the connection's change total for the run minus the
// bookkeeping changes that actions reports. For example, 10 changes with 2 for bookkeeping returns
// 8. With no handle it returns 0.
std::int64_t createDatabaseData(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode) {
    sqlite3* handle = db.mDb.get();
    const std::int64_t before = handle ? sqlite3_total_changes64(handle) : 0;
    const std::size_t count = tables.size();
    DeletedRowActions actions(db);
    for (std::size_t k = 0; k < count; ++k) {
        const ImportRows rows = tables[k].rows();
        // Tables without rows are skipped and get no progress message, but count still includes
        // them. With three tables whose second is empty, the messages read 1/3 and then 3/3.
        if (rows.empty()) continue;
        const std::string name = tables[k].name();
        rethrowAs<ImportFromJsonError>(ImportFromJsonError::Case::createDatabaseData,
                                       {ErrorCase::anyOf<ImportFromJsonError>()},
                                       [&] { writeTableData(db, mode, rows, name, &actions); });
        notifyImportProgress("Table " + name + " data creation completed " + std::to_string(k + 1) + "/" +
                             std::to_string(count) + " ...");
    }
    // Runs once, after every table has been written, so it covers the deletes from all tables
    // together.
    actions.apply();
    return handle ? sqlite3_total_changes64(handle) - before - actions.bookkeepingChanges() : 0;
}

}  // namespace ImportFromJson
