// The rows step of the import: in full mode every row is inserted; in partial
// mode a new key is inserted, a stored row is deleted when the row is marked
// deleted, and updated when it differs from its stored copy.
#include <algorithm>

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using UtilsSQLStatement::quoteName;

[[noreturn]] void failRowStatement(const std::string& message) {
    throw ImportFromJsonError(ImportFromJsonError::Case::createRowStatement, message);
}

std::string quotedList(const std::vector<std::string>& names, const std::string& suffix) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + quoteName(names[i]) + suffix;
    return out;
}

std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
    return out;
}

// The stored rows whose key column holds `key`, every column read by its
// storage class.
std::vector<BridgeArray> storedRows(sqlite3* db, const std::string& table, const std::vector<std::string>& names,
                                    const BridgeValue& key) {
    return ImportSql::queryRows(db,
                                "SELECT " + quotedList(names, "") + " FROM " + quoteName(table) + " WHERE " +
                                    quoteName(names.front()) + " = ?;",
                                {key});
}

const BridgeValue* contextValue(const BridgeObject& context, const std::string& key) {
    return findValue(context, key);
}

}  // namespace

std::string createRowStatement(Database& db, const BridgeObject& context, const ImportRow& row,
                               const std::vector<std::string>& names) {
    const BridgeValue* pos = contextValue(context, "pos");
    if (!pos || !pos->isInt()) failRowStatement("createRowStatement: data is missing pos");
    const BridgeValue* modeValue = contextValue(context, "mode");
    if (!modeValue || !modeValue->isString()) failRowStatement("createRowStatement: data is missing mode");
    const BridgeValue* tableValue = contextValue(context, "tableName");
    if (!tableValue || !tableValue->isString()) failRowStatement("createRowStatement: data is missing tableName");
    const std::string& mode = *modeValue->getString();
    const std::string& table = *tableValue->getString();
    const std::string rowName = "createRowStatement: Table " + table + " row " + std::to_string(*pos->getInt());

    if (row.empty()) failRowStatement(rowName + " has no value");
    if (names.empty()) failRowStatement(rowName + ": the table has no column");
    if (row.size() > names.size()) failRowStatement(rowName + " has more values than the table has columns");
    const BridgeValue& key = row.front();

    bool exists = false;
    if (mode == "partial") {
        try {
            exists = storedRows(db.mDb.get(), table, names, key).size() == 1;
        } catch (const ImportSql::SqlError& error) {
            failRowStatement(std::string("isIdExists: Failed in selectSQL : ") + error.what());
        }
    }
    if (mode == "full" || (mode == "partial" && !exists))
        return "INSERT INTO " + quoteName(table) + " (" + quotedList(names, "") + ") VALUES (" +
               placeholders(names.size()) + ");";

    if (!key.isString() && !key.isInt())
        failRowStatement("importFromJson: Table " + table + " values row[0]does not exist");
    auto deletedColumn = std::find(names.begin(), names.end(), "sql_deleted");
    if (deletedColumn != names.end()) {
        auto position = static_cast<std::size_t>(deletedColumn - names.begin());
        if (position >= row.size()) failRowStatement(rowName + " has no value for sql_deleted");
        if (row[position].getInt() == 1)
            return "DELETE FROM " + quoteName(table) + " WHERE " + quoteName(names.front()) + " = ?;";
    }
    return "UPDATE " + quoteName(table) + " SET " + quotedList(names, " = ?") + " WHERE " +
           quoteName(names.front()) + " = ?;";
}

namespace {

[[noreturn]] void failTableData(const std::string& message) {
    throw ImportFromJsonError(ImportFromJsonError::Case::createTableData, message);
}

// One table's rows, each by the statement its mode and stored copy call for.
void writeRows(Database& db, const std::string& mode, const std::vector<ImportRow>& rows,
               const std::string& tableName) {
    sqlite3* handle = db.mDb.get();
    if (!UtilsJson::isTableExists(db, tableName))
        failTableData("createTableData: Table " + tableName + " does not exist");
    const JsonNamesTypes columns = UtilsJson::getTableColumnNamesTypes(db, tableName);
    for (std::size_t pos = 0; pos < rows.size(); ++pos) {
        const BridgeArray row = UtilsJson::checkRowValidity(rows[pos], tableName, pos, columns.names);
        BridgeObject context = {{"pos", static_cast<std::int64_t>(pos)}, {"mode", mode}, {"tableName", tableName}};
        const std::string statement = createRowStatement(db, context, row, columns.names);
        BridgeArray values = row;
        if (statement.rfind("UPDATE", 0) == 0) {
            std::vector<BridgeArray> stored;
            try {
                stored = storedRows(handle, tableName, columns.names, row.front());
            } catch (const ImportSql::SqlError& error) {
                failTableData(std::string("Error query values failed : ") + error.what());
            }
            if (stored.empty()) failTableData("CheckUpdate statement returns nothing");
            if (row.size() != stored.front().size()) failTableData("CheckValues Both arrays not the same length");
            if (!UtilsJson::rowDiffersFromStored(row, stored.front())) continue;
            values.push_back(row.front());
        } else if (statement.rfind("DELETE", 0) == 0) {
            values = {row.front()};
        }
        ImportSql::runWithValues(handle, statement, values);
    }
}

}  // namespace

void createTableData(Database& db, const std::string& mode, const std::vector<ImportRow>& rows,
                     const std::string& tableName) {
    try {
        rethrowAs<ImportFromJsonError>(ImportFromJsonError::Case::createTableData,
                                       {ErrorCase::anyOf<UtilsJsonError>(), ErrorCase::anyOf<ImportFromJsonError>()},
                                       [&] { writeRows(db, mode, rows, tableName); });
    } catch (const ImportSql::SqlError& error) {
        failTableData(error.what());
    }
}

std::int64_t createDatabaseData(Database& db, const std::vector<ImportTable>& tables, const std::string& mode) {
    sqlite3* handle = db.mDb.get();
    const std::int64_t before = handle ? sqlite3_total_changes64(handle) : 0;
    const std::size_t count = tables.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<ImportRow> rows = tables[k].values();
        if (rows.empty()) continue;
        const std::string name = tables[k].name();
        rethrowAs<ImportFromJsonError>(ImportFromJsonError::Case::createDatabaseData,
                                       {ErrorCase::anyOf<ImportFromJsonError>()},
                                       [&] { createTableData(db, mode, rows, name); });
        notifyImportProgress("Table " + name + " data creation completed " + std::to_string(k + 1) + "/" +
                             std::to_string(count) + " ...");
    }
    return handle ? sqlite3_total_changes64(handle) - before : 0;
}

}  // namespace ImportFromJson
