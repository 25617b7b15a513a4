// The RETURNING work-around: the statement runs without its RETURNING clause
// and the rows it touched are read back around the step.
#include <optional>

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsDelete.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using Error = UtilsSQLCipherError;
using Case = UtilsSQLCipherError::Case;

// The highest rowid of the table, or nothing when it is empty.
std::optional<std::int64_t> highestRowid(SqliteConnection& db, const std::string& quotedTable) {
    // max(rowid) over an empty table still yields one row, holding NULL. So querySQL returns the
    // column entry plus one row, and fewer than two elements means no row came back at all.
    const BridgeArray rows = querySQL(db, "SELECT max(rowid) AS highest FROM " + quotedTable + ";", {});
    if (rows.size() < 2) return std::nullopt;
    const BridgeValue* highest = rows[1].find("highest");
    // The NULL of an empty table arrives as a null value, not an integer, and maps to nothing, as
    // does any non-integer result.
    if (highest == nullptr || !highest->isInt()) return std::nullopt;
    return *highest->getInt();
}

BridgeArray insertedRows(SqliteConnection& db, const std::string& quotedTable, const std::string& names,
                         const std::optional<std::int64_t>& highestBefore, bool firstOnly) {
    std::string sql = "SELECT " + names + " FROM " + quotedTable;
    BridgeArray values;
    // With no earlier highest rowid, every row of the table counts as inserted. Otherwise only
    // later rowids count: a highest of 41 before the step gives "WHERE rowid > 41" and returns
    // rows 42 onward.
    if (highestBefore) {
        sql += " WHERE rowid > ?";
        values.emplace_back(*highestBefore);
    }
    sql += " ORDER BY rowid";
    // ORDER BY rowid with LIMIT 1 keeps only the lowest new rowid, which is the first row for
    // "wAone".
    if (firstOnly) sql += " LIMIT 1";
    return querySQL(db, sql + ";", values);
}

// Failures of the read-back become this operation's case with their message.
template <class Read>
auto readBack(Read&& read) -> decltype(read()) {
    return rethrowAs<Error>(Case::returningWorkAround,
                            {UtilsDeleteError::Case::getUpdDelReturnedValues, Case::querySQL}, read);
}

}  // namespace

BridgeArray returningWorkAround(SqliteConnection& db, sqlite3_stmt* statement, const std::string& sql,
                                const BridgeArray& values, const std::string& names, const std::string& returnMode) {
    const std::string type = UtilsSQLStatement::leadingKeyword(sql);
    const auto table = UtilsSQLStatement::writeTargetTable(sql);
    // Reading back needs both a column list and a target table. Without either, the statement is
    // only stepped and an empty array is returned.
    const bool readsBack = !names.empty() && table.has_value();
    const std::string quotedTable = table ? UtilsSQLStatement::quoteIdentifier(*table) : std::string();

    BridgeArray rows;
    std::optional<std::int64_t> highestBefore;
    std::vector<std::int64_t> touched;
    // Everything the step changes is read first: the highest rowid for an INSERT or REPLACE, and
    // the rowids the WHERE clause selects for an UPDATE or DELETE.
    if (readsBack) {
        readBack([&] {
            if (type == "INSERT" || type == "REPLACE") {
                highestBefore = highestRowid(db, quotedTable);
            } else if (type == "UPDATE" || type == "DELETE") {
                touched = UtilsDelete::getUpdDelTouchedRowids(db, sql, values, statement);
                // A DELETE's rows are gone after the step: read them now.
                if (type == "DELETE") rows = UtilsDelete::getUpdDelReturnedValues(db, sql, names, touched);
            }
            // The value only gives readBack a result type; it is discarded.
            return 0;
        });
    }

    // The statement is stepped once. Its RETURNING clause is cut off, so it yields no rows, and
    // anything but SQLITE_DONE is a failure carrying the engine's text.
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        throw Error(Case::returningWorkAround,
                    engineFailureText("Error: prepareSQL step failed rc: ", rc, db.mDb.get()));
    }
    if (!readsBack) return rows;
    if (type == "INSERT" || type == "REPLACE") {
        rows = readBack([&] { return insertedRows(db, quotedTable, names, highestBefore, returnMode == "wAone"); });
    } else if (type == "UPDATE") {
        rows = readBack([&] { return UtilsDelete::getUpdDelReturnedValues(db, sql, names, touched); });
    }
    return rows;
}

}  // namespace UtilsSQLCipher
