#pragma once
// Row reading shared by the statement layer's files and the JSON export.

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/values/BridgeValue.h"

namespace UtilsSQLCipher::Rows {

// The result column names; fails with fetchColumnInfo when the engine gives none.
std::vector<std::string> columnNames(sqlite3_stmt* statement);

// The {"ios_columns": [...]} entry for those names.
BridgeObject columnEntry(const std::vector<std::string>& names);

// The columns a row object is built from: each name once, with the last
// column of that name (a later column of the same name wins), in the order of
// the object's keys.
using RowLayout = std::vector<std::pair<std::string, int>>;
RowLayout rowLayout(const std::vector<std::string>& names);

// One column of the current row by storage class: integer, floating number,
// text, byte array (an array of numbers, read once from the blob) or null.
// Fails with fetchColumnInfo for a storage class the engine does not have.
BridgeValue columnValue(sqlite3_stmt* statement, int column);

// The current row as an object, by storage class.
BridgeObject currentRow(sqlite3_stmt* statement, const RowLayout& layout);

// Steps a prepared statement to the end and appends its rows to `rows`,
// adding the column entry only when `rows` is still empty. Returns the last
// step's result (SQLITE_DONE when every row was read).
int appendAllRows(sqlite3_stmt* statement, BridgeArray& rows);

}  // namespace UtilsSQLCipher::Rows
