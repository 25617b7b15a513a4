/*
 * Answers questions about an open connection and builds small pieces of SQL for the JSON import
 * and export. Every read goes through UtilsSQLCipher::querySQL, whose result has the column names
 * as its first entry, so one matching row gives a size of two. Each public method runs its work
 * inside rethrowAs with its own case. The two synchronisation checks share one scan of every
 * table's columns, and the three schema checks share one UTF-8 walk over name-value lists.
 */
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/json/UtilsJson.h"

#include <cmath>

#include "plugins/sqlite/engine/schema/UtilsDrop.h"
#include "plugins/sqlite/engine/statements/TableColumns.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "platform/values/Utf8Text.h"

namespace UtilsJson {
namespace {

using Error = UtilsJsonError;
using Case = UtilsJsonError::Case;
using CipherError = UtilsSQLCipherError;

// The connection's read, with the connection object's message for a failed query.
BridgeArray selectRows(SqliteConnection& db, const std::string& sql, const BridgeArray& values) {
    return rethrowAs<CipherError>(CipherError::Case::querySQL,
                                  {{CipherError::Case::querySQL, "Failed in selectSQL : "}},
                                  [&] { return UtilsSQLCipher::querySQL(db, sql, values); });
}

// Walks every table name UtilsDrop lists and returns at the first column whose name matches
// exactly; with no tables, or no match, it returns false.
bool anyTableHasColumn(SqliteConnection& db, std::string_view column, Case errorCase, std::string_view notOpenLabel) {
    // The open check comes before any query, and notOpenLabel is put in front of the message,
    // giving "Error SqlDeleted: Database not opened" for example.
    if (!db.isOpen) throw Error(errorCase, std::string(notOpenLabel) + "Database not opened");
    const CasePrefix listingFailures[] = {Case::getTableColumnNamesTypes, UtilsDropError::Case::getTablesNamesFailed};
    return rethrowAs<Error>(errorCase, listingFailures, [&] {
        for (const std::string& table : UtilsDrop::getTablesNames(db)) {
            const JsonNamesTypes columns = getTableColumnNamesTypes(db, table);
            for (const std::string& name : columns.names) {
                if (name == column) return true;
            }
        }
        return false;
    });
}

// JSON holds nothing but UTF-8 text, so that is all there is to check.
bool writesAsJson(const TextDictionaries& list, Case errorCase, const char* message) {
    // Names and values are both checked, and the first one that is not well-formed UTF-8 throws;
    // an empty list passes and returns true.
    for (const auto& dictionary : list)
        for (const auto& [name, value] : dictionary)
            if (!Utf8::isWellFormed(name) || !Utf8::isWellFormed(value)) throw Error(errorCase, message);
    return true;
}

}  // namespace

JsonNamesTypes getTableColumnNamesTypes(SqliteConnection& db, const std::string& table) {
    return rethrowAs<Error>(Case::getTableColumnNamesTypes, {TableColumnsError::Case::getTableColumnNamesTypes},
                            [&] { return TableColumns::namesAndTypes(db, table); });
}

bool isLastModified(SqliteConnection& db) {
    return anyTableHasColumn(db, "last_modified", Case::isLastModified, "Error LastModified: ");
}

bool isSqlDeleted(SqliteConnection& db) {
    return anyTableHasColumn(db, "sql_deleted", Case::isSqlDeleted, "Error SqlDeleted: ");
}

bool isTableExists(SqliteConnection& db, const std::string& table) {
    if (!db.isOpen) throw Error(Case::tableNotExists, "Error isTableExists: Database not opened");
    return rethrowAs<Error>(Case::tableNotExists, {CipherError::Case::querySQL}, [&] {
        // The name is bound rather than written into the text, and a size of 2 is the column-name
        // entry plus one table, so a view or index with that name gives 1 and false.
        return UtilsSQLCipher::querySQL(db, "SELECT name FROM sqlite_master WHERE type='table' AND name=?;", {table})
                   .size() == 2;
    });
}

bool isIdExists(SqliteConnection& db, const std::string& table, const std::string& keyColumn, const BridgeValue& key) {
    const std::string column = UtilsSQLStatement::quoteName(keyColumn);
    const std::string sql =
        "SELECT " + column + " FROM " + UtilsSQLStatement::quoteName(table) + " WHERE " + column + " = ?;";
    // Table and column names are quoted into the text while the key is bound; a size of 2 is the
    // column-name entry plus one row, so no match and two or more matches both give false.
    return rethrowAs<Error>(Case::isIdExists, {{CipherError::Case::querySQL, "isIdExists: "}},
                            [&] { return selectRows(db, sql, {key}).size() == 2; });
}

std::string placeholderList(std::size_t count) {
    std::string list;
    // For count 3 the loop adds "?" and then ",?" twice, giving "?,?,?".
    for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ",?";
    return list;
}

std::string updateSetClause(const std::vector<std::string>& names) {
    std::string clause;
    for (const std::string& name : names) clause += UtilsSQLStatement::quoteName(name) + " = ? ,";
    // Only the final comma is dropped, which leaves the blank before it; with no names the clause
    // stays empty.
    if (!clause.empty()) clause.pop_back();
    return clause;
}

bool checkValues(const BridgeArray& incoming, const BridgeArray& stored) {
    if (incoming.empty() || incoming.size() != stored.size()) {
        throw Error(Case::checkValues, "CheckValues Both arrays not the same length");
    }
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const BridgeValue& in = incoming[i];
        const BridgeValue& st = stored[i];
        // When the stored cell is floating, only a floating incoming cell with a different value
        // counts as a change; an incoming cell of any other kind is passed over.
        if (st.isDouble()) {
            // NaN compares unequal to everything, itself included.
            if (in.isDouble() && !(*in.getDouble() == *st.getDouble())) return true;
            continue;
        }
        // Any other cells differ when their kinds differ, so integer 3 against text "3" is a
        // change, or when their values are unequal.
        if (in.kind() != st.kind() || !(in == st)) return true;
    }
    return false;
}

bool validateSchema(const TextDictionaries& schema) {
    return writesAsJson(schema, Case::validateSchema, "Error in encoding schema");
}

bool validateIndexes(const TextDictionaries& indexes) {
    return writesAsJson(indexes, Case::validateIndexes, "Error in encoding indexes");
}

bool validateTriggers(const TextDictionaries& triggers) {
    return writesAsJson(triggers, Case::validateTriggers, "Error in encoding triggers");
}

}  // namespace UtilsJson
