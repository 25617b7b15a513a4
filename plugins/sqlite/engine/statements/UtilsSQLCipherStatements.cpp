#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

#include <vector>

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"
#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatementsRows.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using Error = UtilsSQLCipherError;
using Case = UtilsSQLCipherError::Case;

void requireOpen(const SqliteConnection& db, Case errorCase, std::string_view label) {
    if (!db.isOpen) throw Error(errorCase, std::string(label) + "Database not opened");
}

bool cutsReturning(std::string_view returnMode) { return returnMode == "no" || returnMode.starts_with("wA"); }

const CasePrefix rowReaderFailures[] = {Case::returningWorkAround, Case::fetchColumnInfo};

// Runs the prepared and bound statement by return mode. Failures of the row
// readers come back as their message; other errors propagate.
//
// A statement that still yields rows (a RETURNING clause the text analysis
// did not find, behind a comment or a WITH, or with an alias) is run to its
// end all the same: "no" drops its rows, a "wA" mode takes the engine's own
// rows, so a write that was made is never answered as failed.
std::string runByMode(SqliteConnection& db, sqlite3_stmt* statement, const std::string& text, const BridgeArray& values,
                      const std::string& names, const std::string& returnMode, BridgeArray& rows) {
    if (returnMode == "no") {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE ? std::string() : engineFailureText("Error: prepareSQL step failed rc: ", rc, db.mDb.get());
    }
    const bool yieldsRows = sqlite3_column_count(statement) > 0;
    try {
        if (returnMode.starts_with("wA") && !yieldsRows) {
            rows = returningWorkAround(db, statement, text, values, names, returnMode);
        } else {
            rows = fetchColumnInfo(statement, returnMode == "wAone" ? "one" : returnMode);
        }
    } catch (const Error& error) {
        if (!rowFor(rowReaderFailures, error)) throw;
        return error.message();
    }
    return {};
}

// The text prepareSQL prepares and the RETURNING columns cut from it.
struct TextToPrepare {
    std::string text;
    std::string names;
};

// Whether the text prepares, and to a statement that yields rows.
struct Prepared {
    bool ok = false;
    bool yieldsRows = false;
};
Prepared tryPrepare(SqliteConnection& db, std::string_view text) {
    SqliteStatement statement;
    if (statement.prepare(db.mDb.get(), text) != SQLITE_OK || !statement) return {};
    return {true, sqlite3_column_count(statement.get()) > 0};
}

// A write that may change a row already stored (an upsert, a replace): its
// RETURNING rows are the engine's, as no read-back by new rowids would find
// an updated row. Told by the words, so a replace() call counts too; that
// only means the engine's own rows answer.
bool mayUpdateStoredRows(std::string_view sql) {
    const std::string keyword = UtilsSQLStatement::leadingKeyword(sql);
    if (keyword == "REPLACE") return true;
    return keyword == "INSERT" && (!UtilsSQLStatement::indicesOf(sql, "ON CONFLICT").empty() ||
                                   !UtilsSQLStatement::indicesOf(sql, "REPLACE").empty());
}

// The text analysis finds the RETURNING clause by its words; the cut is
// taken only where the engine agrees: the cut ends outside any literal or
// comment, the text as sent yields rows and the cut text prepares to a
// statement that yields none. Otherwise the text runs as sent (see runByMode).
bool engineConfirmsCut(SqliteConnection& db, const std::string& sql, const std::string& cut) {
    if (!sqlite3_complete(cut.c_str())) return false;
    if (!tryPrepare(db, sql).yieldsRows) return false;
    const Prepared cutStatement = tryPrepare(db, cut);
    return cutStatement.ok && !cutStatement.yieldsRows;
}

// The cut depends on the text, the mode and the schema, never on the values.
TextToPrepare withoutReturning(SqliteConnection& db, const std::string& sql, const std::string& returnMode) {
    if (!cutsReturning(returnMode)) return {sql, {}};
    if (returnMode != "no" && mayUpdateStoredRows(sql)) return {sql, {}};
    auto split = UtilsSQLStatement::statementAndReturnedColumns(sql, returnMode);
    if (!split.found || !engineConfirmsCut(db, sql, split.stmt)) return {sql, {}};
    return {std::move(split.stmt), std::move(split.names)};
}

// The prepared text; a failed prepare raises prepareSQL. Holds no statement
// when the text held none.
SqliteStatement prepareText(SqliteConnection& db, const std::string& text) {
    sqlite3* handle = db.mDb.get();
    SqliteStatement statement;
    const int prepared = statement.prepare(handle, text);
    if (prepared != SQLITE_OK) {
        statement.finalize();
        throw Error(Case::prepareSQL, engineFailureText("Error: prepareSQL prepare failed rc: ", prepared, handle));
    }
    return statement;
}

// Binds and runs one set of values; the failure message, or empty. A failed
// row reader ends the statement and raises prepareSQL at once.
std::string bindAndRun(SqliteConnection& db, SqliteStatement& statement, const TextToPrepare& prepared,
                       const BridgeArray& values, const std::string& returnMode, BridgeArray& rows) {
    if (const auto failure = UtilsBinding::bindEach(statement.get(), values)) {
        return "Error: prepareSQL bind failed " + UtilsBinding::describeBindFailure(*failure->value, failure->index);
    }
    std::string runFailure =
        runByMode(db, statement.get(), prepared.text, values, prepared.names, returnMode, rows);
    if (!runFailure.empty() && returnMode != "no") {
        statement.finalize();
        throw Error(Case::prepareSQL, runFailure);
    }
    return runFailure;
}

// What follows a run: the statement is finalized, or kept for the next set of
// values of the same entry.
enum class AfterRun { finalize, reuse };

// A kept statement is reset for its next run. The reset reports the result
// of a failed last step as finalize would, and its bindings are cleared so
// that a parameter the next set leaves out is null, as in a fresh statement.
int endRun(SqliteStatement& statement, AfterRun after, bool failed) {
    if (after == AfterRun::finalize || failed || statement.get() == nullptr) return statement.finalize();
    const int rc = sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    return rc;
}

// One run of a prepared statement with its messages: a failed end of the
// statement replaces any earlier message, as the engine repeats the failure.
StatementResult runPrepared(SqliteConnection& db, SqliteStatement& statement, const TextToPrepare& prepared,
                            const BridgeArray& values, const std::string& returnMode, AfterRun after) {
    sqlite3* handle = db.mDb.get();
    StatementResult result;
    std::string message;
    if (statement.get() != nullptr) {  // null: the text held no statement
        message = bindAndRun(db, statement, prepared, values, returnMode, result.rows);
    }
    const int ended = endRun(statement, after, !message.empty());
    if (ended != SQLITE_OK) message = engineFailureText("Error: prepareSQL finalize failed rc: ", ended, handle);
    if (!message.empty()) throw Error(Case::prepareSQL, message);
    result.lastId = sqlite3_last_insert_rowid(handle);
    return result;
}

// prepareText, with what the statement writes reported into `writes`.
SqliteStatement prepareWatched(SqliteConnection& db, const std::string& text, StatementWrites& writes) {
    WriteWatch watch(db.mDb.get(), writes);
    return prepareText(db, text);
}

}  // namespace

StatementResult prepareSQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values, bool fromJson,
                           const std::string& returnMode) {
    requireOpen(db, Case::prepareSQL, "Error prepareSQL: ");
    TextToPrepare prepared = withoutReturning(db, sql, returnMode);
    if (!fromJson && UtilsSQLStatement::leadingKeyword(prepared.text) == "DELETE") {
        prepared.text = rethrowAs<Error>(Case::prepareSQL, {{Case::deleteSQL, "Error: prepareSQL "}},
                                         [&] { return deleteSQL(db, prepared.text, values); });
    }
    if (fromJson) {
        SqliteStatement statement = prepareText(db, prepared.text);
        return runPrepared(db, statement, prepared, values, returnMode, AfterRun::finalize);
    }
    StatementWrites writes;
    SqliteStatement statement = prepareWatched(db, prepared.text, writes);
    return runWatched(db, prepared.text, writes, Case::prepareSQL, "Error: prepareSQL ", [&] {
        return runPrepared(db, statement, prepared, values, returnMode, AfterRun::finalize);
    });
}

BridgeArray fetchColumnInfo(sqlite3_stmt* statement, std::string_view returnMode) {
    BridgeArray rows;
    if (sqlite3_step(statement) != SQLITE_ROW) return rows;  // a failed step shows in the caller's finalize
    const std::vector<std::string> names = Rows::columnNames(statement);
    rows.emplace_back(Rows::columnEntry(names));
    const Rows::RowLayout layout = Rows::rowLayout(names);
    do {
        rows.emplace_back(Rows::currentRow(statement, layout));
        if (returnMode == "one") break;
    } while (sqlite3_step(statement) == SQLITE_ROW);
    return rows;
}

namespace {

// querySQL's prepare, bind, `read` and finalize, worded as querySQL words them.
template <class Read>
void runQuery(SqliteConnection& db, const std::string& sql, const BridgeArray& values, Read read) {
    requireOpen(db, Case::querySQL, "Error querySQL: ");
    sqlite3* handle = db.mDb.get();
    SqliteStatement statement;
    std::string message;
    const int prepared = statement.prepare(handle, sql);
    if (prepared != SQLITE_OK) {
        message = engineFailureText("Error: querySQL prepare failed rc: ", prepared, handle);
    } else {
        if (!values.empty()) message = UtilsBinding::bindValues(statement.get(), values);
        if (message.empty()) rethrowAs<Error>(Case::querySQL, {Case::fetchColumnInfo}, [&] { read(statement.get()); });
    }
    const int finalized = statement.finalize();
    if (finalized != SQLITE_OK) message = engineFailureText("Error: querySQL finalize failed rc: ", finalized, handle);
    if (!message.empty()) throw Error(Case::querySQL, message);
}

}  // namespace

BridgeArray querySQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values) {
    BridgeArray rows;
    runQuery(db, sql, values, [&](sqlite3_stmt* statement) { rows = fetchColumnInfo(statement, "all"); });
    return rows;
}

void queryEachRow(SqliteConnection& db, const std::string& sql, const BridgeArray& values,
                  const std::function<void(sqlite3_stmt*)>& onRow) {
    runQuery(db, sql, values, [&](sqlite3_stmt* statement) {
        while (sqlite3_step(statement) == SQLITE_ROW) onRow(statement);  // a failed step shows in the finalize
    });
}

namespace {

// The value sets of one entry: each inner array, or the values as one set.
std::vector<const BridgeArray*> valueSetsOf(const std::string& sql, const BridgeArray& values) {
    std::vector<const BridgeArray*> sets;
    if (values.empty() || !values.front().isArray()) return {&values};
    sets.reserve(values.size());
    for (const BridgeValue& inner : values) {
        if (!inner.isArray()) {
            throw Error(Case::executeSet,
                        "Values of \"" + sql + "\" mix arrays and single values: give one array per run");
        }
        sets.push_back(inner.getArray());
    }
    return sets;
}

// One prepared statement may serve every value set of an entry only when a
// prepare per set would give the very same statement: not a DELETE (its soft
// delete is rewritten from the values and the table's state), not a "wA" mode
// (it reads the touched rows around each step), and only an INSERT, REPLACE
// or UPDATE, which cannot change the schema a later prepare would see.
bool servesEverySet(const std::string& sql, const std::string& returnMode) {
    if (returnMode.starts_with("wA")) return false;
    const std::string keyword = UtilsSQLStatement::leadingKeyword(sql);
    return keyword == "INSERT" || keyword == "REPLACE" || keyword == "UPDATE";
}

// Adds one run's outcome: its last id, and its rows without a repeated column entry.
void addRun(StatementResult& result, StatementResult run) {
    if (run.lastId == -1) throw Error(Case::executeSet, "lastId < 0");
    result.lastId = run.lastId;
    if (result.rows.empty()) {
        result.rows = std::move(run.rows);
        return;
    }
    for (BridgeValue& row : run.rows) {
        if (row.find("ios_columns") == nullptr) result.rows.push_back(std::move(row));
    }
}

// A statement failure of a run becomes the set's failure with its message.
template <class Body>
void asSetFailure(const Body& body) {
    rethrowAs<Error>(Case::executeSet, {Case::prepareSQL}, body);
}

void runEachSetOnItsOwn(SqliteConnection& db, const std::string& sql, const std::vector<const BridgeArray*>& sets,
                        const std::string& returnMode, StatementResult& result) {
    for (const BridgeArray* values : sets) {
        asSetFailure([&] { addRun(result, prepareSQL(db, sql, *values, false, returnMode)); });
    }
}

// Prepares once and steps once per set: the cost of preparing would
// otherwise dominate a large set.
void runEverySetOnOneStatement(SqliteConnection& db, const std::string& sql, const std::vector<const BridgeArray*>& sets,
                               const std::string& returnMode, StatementResult& result) {
    asSetFailure([&] {
        const TextToPrepare prepared = withoutReturning(db, sql, returnMode);
        StatementWrites writes;
        SqliteStatement statement = prepareWatched(db, prepared.text, writes);
        // One watch over every set: a refusal undoes the whole entry.
        runWatched(db, prepared.text, writes, Case::prepareSQL, "Error: prepareSQL ", [&] {
            for (const BridgeArray* values : sets) {
                addRun(result, runPrepared(db, statement, prepared, *values, returnMode, AfterRun::reuse));
            }
        });
    });
}

}  // namespace

StatementResult executeSet(SqliteConnection& db, const BridgeArray& set, const std::string& returnMode) {
    requireOpen(db, Case::executeSet, "Error executeSet: ");
    StatementResult result;
    for (const BridgeValue& entry : set) {
        const BridgeValue* statementValue = entry.find("statement");
        const BridgeValue* valuesValue = entry.find("values");
        if (statementValue == nullptr || !statementValue->isString()) throw Error(Case::executeSet, "No statement given");
        if (valuesValue == nullptr || !valuesValue->isArray()) throw Error(Case::executeSet, "No values given");
        const std::string& sql = *statementValue->getString();
        const std::vector<const BridgeArray*> sets = valueSetsOf(sql, *valuesValue->getArray());
        if (servesEverySet(sql, returnMode)) {
            runEverySetOnOneStatement(db, sql, sets, returnMode, result);
        } else {
            runEachSetOnItsOwn(db, sql, sets, returnMode, result);
        }
    }
    return result;
}

namespace {

void runTransactionStatement(SqliteConnection& db, const char* sql, Case errorCase, const std::string& label) {
    requireOpen(db, errorCase, label);
    const int rc = sqlite3_exec(db.mDb.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw Error(errorCase, engineFailureText(label + "failed rc: ", rc, db.mDb.get()));
}

}  // namespace

void beginTransaction(SqliteConnection& db) {
    runTransactionStatement(db, "BEGIN TRANSACTION;", Case::beginTransaction, "Error beginTransaction: ");
}

void commitTransaction(SqliteConnection& db) {
    runTransactionStatement(db, "COMMIT TRANSACTION;", Case::commitTransaction, "Error commitTransaction: ");
}

void rollbackTransaction(SqliteConnection& db) {
    runTransactionStatement(db, "ROLLBACK TRANSACTION;", Case::rollbackTransaction, "Error rollbackTransaction: ");
}

std::int64_t getVersion(SqliteConnection& db) {
    requireOpen(db, Case::getVersion, "Error Get Version: ");
    const BridgeArray rows =
        rethrowAs<Error>(Case::getVersion, {Case::querySQL}, [&] { return querySQL(db, "PRAGMA user_version;", {}); });
    if (rows.size() < 2) return 0;
    const BridgeValue* version = rows[1].find("user_version");
    if (version == nullptr || !version->isInt()) throw Error(Case::getVersion, "Error get version failed");
    return *version->getInt() < 0 ? 0 : *version->getInt();
}

void setVersion(SqliteConnection& db, std::int64_t version) {
    requireOpen(db, Case::setVersion, "Error Set Version: ");
    const std::string sql = "PRAGMA user_version = " + std::to_string(version) + ";";
    if (sqlite3_exec(db.mDb.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw Error(Case::setVersion, "Error Set Version: ");
    }
}

}  // namespace UtilsSQLCipher
