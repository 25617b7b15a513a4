#pragma once
// The few statement primitives the JSON import runs on a connection handle:
// one statement at a time, values always bound, rows read by storage class.

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/BridgeValue.h"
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

// When the engine looks up the names a statement reads (tables, columns and
// the like): only once it has read the whole statement (an index, a view), or
// before it reads all of it (a trigger's table, before its body).
enum class NameLookup { afterTheStatement, beforeTheEnd };

// How runSingleStatement fails with `sql` on every database, whatever tables
// and columns it holds, in runSingleStatement's words, told by preparing `sql`
// (never running it) on `db`, which may lack those names: a syntax error (the
// engine's tokenizer and parser look up no name, so they read the text alike
// everywhere), or more than one statement. Nothing when some database could
// run it: a missing or clashing name is that database's to decide. When the
// names are looked up only after the whole statement, such a failure at the
// ";" that ends it still shows whether more statements follow.
std::optional<std::string> failureOnEveryDatabase(sqlite3* db, const std::string& sql, NameLookup lookup);

// The rows of a query, each a list of values by storage class: integers,
// floating numbers, texts, byte arrays (arrays of numbers; a zero-length blob
// is an empty array) and nulls.
std::vector<BridgeArray> queryRows(sqlite3* db, const std::string& sql, const BridgeArray& values);

// One statement run again and again with other values bound to parameters
// 1, 2, 3 ... (null, integer, floating number, text, or a byte array as an
// array of numbers): stepped once (write), or for its rows as queryRows runs
// it once (read). Prepared on its first run, its parameters cleared before
// each run, so that a shorter list leaves the rest null. Failures are worded
// as a write's, or as queryRows words them.
class ReusedStatement {
public:
    enum class Use { write, read };
    ReusedStatement(sqlite3* db, std::string sql, Use use) : db_(db), sql_(std::move(sql)), use_(use) {}

    void run(const BridgeArray& values);
    std::vector<BridgeArray> rows(const BridgeArray& values);

private:
    sqlite3_stmt* bound(const BridgeArray& values);

    sqlite3* db_;
    std::string sql_;
    Use use_;
    SqliteStatement statement_;
};

}  // namespace ImportSql
