#pragma once
// The few statement primitives the JSON import runs on a connection handle:
// one statement at a time, values always bound, rows read by storage class.

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

namespace ImportSql {

// A statement failure; its message follows the engine's wording so that the
// import's callers see familiar texts.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prepares `sql`, which must be exactly one statement (nothing but blanks may
// follow it), and steps it to the end. Text from a description can therefore
// never add statements of its own.
void runSingleStatement(sqlite3* db, const std::string& sql);

// Runs one statement with `values` bound to parameters 1, 2, 3 ...: null,
// integer, floating number, text, or a byte array as an array of numbers.
void runWithValues(sqlite3* db, const std::string& sql, const BridgeArray& values);

// The rows of a query, each a list of values by storage class: integers,
// floating numbers, texts, byte arrays (arrays of numbers; a zero-length blob
// is an empty array) and nulls.
std::vector<BridgeArray> queryRows(sqlite3* db, const std::string& sql, const BridgeArray& values);

}  // namespace ImportSql
