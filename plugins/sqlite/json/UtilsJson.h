#pragma once
// Questions the JSON import and export (and the connection itself) ask of an
// open database: a table's columns and declared types, whether any table
// takes part in synchronisation, whether a table or a keyed row exists; two
// SQL text builders; the comparison of an incoming row with a stored one; and
// the check that schema lists can be written as JSON. Stateless.
//
// The encryption operations of UtilsJson (encryptDictionaryToBase64,
// decryptBase64ToDictionary) live in their own files; the validation of a
// JSON description in UtilsJsonValidation.h.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/statements/TableColumns.h"

enum class UtilsJsonErrorCase {
    tableNotExists,
    viewNotExists,
    getTableColumnNamesTypes,
    isIdExists,
    checkRowValidity,
    validateSchema,
    validateIndexes,
    validateTriggers,
    validateViews,
    isLastModified,
    isSqlDeleted,
    checkUpdate,
    checkValues,
    encryptDictionaryToBase64,
    decryptBase64ToDictionary,
};
struct UtilsJsonErrorTraits {
    using Case = UtilsJsonErrorCase;
    static constexpr std::string_view typeName = "UtilsJsonError";
    static constexpr std::string_view caseNames[] = {
        "tableNotExists",  "viewNotExists",    "getTableColumnNamesTypes", "isIdExists",
        "checkRowValidity", "validateSchema",  "validateIndexes",          "validateTriggers",
        "validateViews",   "isLastModified",   "isSqlDeleted",             "checkUpdate",
        "checkValues",     "encryptDictionaryToBase64", "decryptBase64ToDictionary",
    };
};
using UtilsJsonError = EngineError<UtilsJsonErrorTraits>;

using JsonNamesTypes = TableColumnNamesTypes;

namespace UtilsJson {

// TableColumns::namesAndTypes; case getTableColumnNamesTypes with its message.
JsonNamesTypes getTableColumnNamesTypes(SqliteConnection& db, const std::string& table);

// Some user table has a column named exactly "last_modified" / "sql_deleted".
bool isLastModified(SqliteConnection& db);
bool isSqlDeleted(SqliteConnection& db);

// Exactly one table (not a view or index) of that name. Case tableNotExists.
bool isTableExists(SqliteConnection& db, const std::string& table);

// Exactly one row whose key column equals the key (bound: a text compares as
// text, a number as a number, a byte array as a blob; null matches nothing).
bool isIdExists(SqliteConnection& db, const std::string& table, const std::string& keyColumn, const BridgeValue& key);

// "?,?,?" for 3; empty for 0.
std::string placeholderList(std::size_t count);

// "\"a\" = ? ,\"b\" = ? " for a and b (names quoted; a blank at the end).
std::string updateSetClause(const std::vector<std::string>& names);

// True when the incoming row differs from the stored one. Case checkValues
// for rows of different lengths or an empty incoming row.
bool checkValues(const BridgeArray& incoming, const BridgeArray& stored);

// True when the list writes as JSON, every name and value being UTF-8 text;
// raises the method's case otherwise.
using TextDictionaries = std::vector<std::map<std::string, std::string>>;
bool validateSchema(const TextDictionaries& schema);
bool validateIndexes(const TextDictionaries& indexes);
bool validateTriggers(const TextDictionaries& triggers);

}  // namespace UtilsJson
