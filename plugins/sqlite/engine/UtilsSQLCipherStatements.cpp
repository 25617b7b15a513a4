#include "plugins/sqlite/engine/UtilsSQLCipherStatements.h"

#include <climits>

#include "plugins/sqlite/engine/UtilsBinding.h"
#include "plugins/sqlite/engine/UtilsSQLCipherStatementsRows.h"
#include "plugins/sqlite/engine/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using Error = UtilsSQLCipherError;
using Case = UtilsSQLCipherError::Case;

void requireOpen(const Database& db, Case errorCase, std::string_view label) {
    if (!db.isOpen) throw Error(errorCase, std::string(label) + "Database not opened");
}

// The text's byte length for the engine (never beyond what it accepts).
int byteLength(const std::string& sql) { return sql.size() > INT_MAX ? INT_MAX : static_cast<int>(sql.size()); }

// The return modes that need the statement text split from its returned column names before
// preparing: "no" and any mode starting with "wA".
bool cutsReturning(std::string_view returnMode) { return returnMode == "no" || returnMode.starts_with("wA"); }

// Binds values to parameters 1, 2, 3 ...; the failure description, or empty.
std::string bindAll(sqlite3_stmt* statement, const BridgeArray& values) {
    // SQLite parameters are 1-based. Only bindFailed becomes a description; any other error
    // propagates.
    int index = 1;
    for (const BridgeValue& value : values) {
        try {
            UtilsBinding::bindValue(statement, value, index);
        } catch (const Error& error) {
            if (!error.is(Case::bindFailed)) throw;
            return UtilsBinding::describeBindFailure(value, index);
        }
        ++index;
    }
    return {};
}

// Runs the prepared and bound statement by return mode. Failures of the row
// readers come back as their message; other errors propagate.
std::string runByMode(Database& db, sqlite3_stmt* statement, const std::string& text, const BridgeArray& values,
                      const std::string& names, const std::string& returnMode, BridgeArray& rows) {
    if (returnMode == "no") {
        // Mode "no" steps once and accepts only SQLITE_DONE. A statement that yields a row is
        // reported as a failure too.
        const int rc = sqlite3_step(statement);
        return rc == SQLITE_DONE ? std::string() : engineFailureText("Error: prepareSQL step failed rc: ", rc, db.mDb.get());
    }
    try {
        // The "wA" modes get their rows from returningWorkAround, using the cut text and names.
        // Every other mode reads the rows directly from the statement.
        rows = returnMode.starts_with("wA") ? returningWorkAround(db, statement, text, values, names, returnMode)
                                            : fetchColumnInfo(statement, returnMode);
    } catch (const Error& error) {
        if (!error.is(Case::returningWorkAround) && !error.is(Case::fetchColumnInfo)) throw;
        return error.message();
    }
    return {};
}

}  // namespace

// Finalizes the statement it held before taking over other's, and empties other so that only one
// owner finalizes it.
PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

// Can be called again: after the first call statement_ is null, and later calls return SQLITE_OK.
int PreparedStatement::finalize() {
    if (statement_ == nullptr) return SQLITE_OK;
    const int rc = sqlite3_finalize(statement_);
    statement_ = nullptr;
    return rc;
}

StatementResult prepareSQL(Database& db, const std::string& sql, const BridgeArray& values, bool fromJson,
                           const std::string& returnMode) {
    requireOpen(db, Case::prepareSQL, "Error prepareSQL: ");
    std::string text = sql;
    std::string names;
    if (cutsReturning(returnMode)) {
        auto split = UtilsSQLStatement::statementAndReturnedColumns(sql, returnMode);
        text = std::move(split.stmt);
        names = std::move(split.names);
    }
    // A DELETE from a non-JSON caller first goes through deleteSQL, which returns the text to
    // prepare. Its deleteSQL errors are raised as prepareSQL with a prefix.
    if (!fromJson && UtilsSQLStatement::leadingKeyword(text) == "DELETE") {
        try {
            text = deleteSQL(db, text, values);
        } catch (const Error& error) {
            if (!error.is(Case::deleteSQL)) throw;
            throw Error(Case::prepareSQL, "Error: prepareSQL " + error.message());
        }
    }

    sqlite3* handle = db.mDb.get();
    PreparedStatement statement;
    StatementResult result;
    std::string message;
    // byteLength caps the length at INT_MAX, so text beyond that is not read.
    const int prepared = sqlite3_prepare_v2(handle, text.data(), byteLength(text), statement.out(), nullptr);
    if (prepared != SQLITE_OK) {
        message = engineFailureText("Error: prepareSQL prepare failed rc: ", prepared, handle);
    } else if (statement.get() != nullptr) {  // null: the text held no statement
        const std::string bindFailure = bindAll(statement.get(), values);
        if (!bindFailure.empty()) {
            message = "Error: prepareSQL bind failed " + bindFailure;
        } else {
            const std::string runFailure = runByMode(db, statement.get(), text, values, names, returnMode, result.rows);
            // In the row-returning modes, a reader failure throws at once after finalizing. In
            // mode "no" the step failure is kept as the message.
            if (!runFailure.empty() && returnMode != "no") {
                statement.finalize();
                throw Error(Case::prepareSQL, runFailure);
            }
            message = runFailure;
        }
    }
    // Reached on every path not thrown above. A finalize failure replaces any earlier message.
    const int finalized = statement.finalize();
    if (finalized != SQLITE_OK) message = engineFailureText("Error: prepareSQL finalize failed rc: ", finalized, handle);
    if (!message.empty()) throw Error(Case::prepareSQL, message);
    // Read from the connection, so it is the last insert made on it, even when this statement
    // inserted nothing.
    result.lastId = sqlite3_last_insert_rowid(handle);
    return result;
}

// The result starts with one entry of column names, followed by one entry per row. For example, 3
// rows give 4 entries. Without a first row the result is empty, names included. Mode "one" stops
// after the first row.
BridgeArray fetchColumnInfo(sqlite3_stmt* statement, std::string_view returnMode) {
    BridgeArray rows;
    if (sqlite3_step(statement) != SQLITE_ROW) return rows;  // a failed step shows in the caller's finalize
    const std::vector<std::string> names = Rows::columnNames(statement);
    rows.emplace_back(Rows::columnEntry(names));
    do {
        rows.emplace_back(Rows::currentRow(statement, names));
        if (returnMode == "one") break;
    } while (sqlite3_step(statement) == SQLITE_ROW);
    return rows;
}

BridgeArray querySQL(Database& db, const std::string& sql, const BridgeArray& values) {
    requireOpen(db, Case::querySQL, "Error querySQL: ");
    sqlite3* handle = db.mDb.get();
    PreparedStatement statement;
    BridgeArray rows;
    std::string message;
    const int prepared = sqlite3_prepare_v2(handle, sql.data(), byteLength(sql), statement.out(), nullptr);
    if (prepared != SQLITE_OK) {
        message = engineFailureText("Error: querySQL prepare failed rc: ", prepared, handle);
    } else {
        // bindValues returns a failure description, which is empty on success. With no values
        // nothing is bound.
        if (!values.empty()) message = UtilsBinding::bindValues(statement.get(), values);
        if (message.empty()) {
            try {
                rows = fetchColumnInfo(statement.get(), "all");
            } catch (const Error& error) {
                if (!error.is(Case::fetchColumnInfo)) throw;
                statement.finalize();
                throw Error(Case::querySQL, error.message());
            }
        }
    }
    const int finalized = statement.finalize();
    if (finalized != SQLITE_OK) message = engineFailureText("Error: querySQL finalize failed rc: ", finalized, handle);
    if (!message.empty()) throw Error(Case::querySQL, message);
    return rows;
}

StatementResult executeSet(Database& db, const BridgeArray& set, const std::string& returnMode) {
    requireOpen(db, Case::executeSet, "Error executeSet: ");
    StatementResult result;
    for (const BridgeValue& entry : set) {
        const BridgeValue* statementValue = entry.find("statement");
        const BridgeValue* valuesValue = entry.find("values");
        if (statementValue == nullptr || !statementValue->isString()) throw Error(Case::executeSet, "No statement given");
        if (valuesValue == nullptr || !valuesValue->isArray()) throw Error(Case::executeSet, "No values given");
        const BridgeArray& values = *valuesValue->getArray();

        std::vector<const BridgeArray*> runs;
        // Values are either one flat array for a single run or an array of arrays, one run each.
        // The first element decides which: [[1,2],[3,4]] runs the statement twice, while [] runs
        // it once with no values.
        if (!values.empty() && values.front().isArray()) {
            for (const BridgeValue& inner : values) {
                if (!inner.isArray()) {
                    throw Error(Case::executeSet, "Values of \"" + *statementValue->getString() +
                                                      "\" mix arrays and single values: give one array per run");
                }
                runs.push_back(inner.getArray());
            }
        } else {
            runs.push_back(&values);
        }
        for (const BridgeArray* run : runs) {
            StatementResult runResult;
            try {
                runResult = prepareSQL(db, *statementValue->getString(), *run, false, returnMode);
            } catch (const Error& error) {
                if (!error.is(Case::prepareSQL)) throw;
                throw Error(Case::executeSet, error.message());
            }
            // A lastId of -1 from any run stops the whole set. Otherwise the last run's lastId is
            // kept.
            if (runResult.lastId == -1) throw Error(Case::executeSet, "lastId < 0");
            result.lastId = runResult.lastId;
            // The first run's entries are taken whole. Later runs add only entries without an
            // "ios_columns" key.
            if (result.rows.empty()) {
                result.rows = std::move(runResult.rows);
            } else {
                for (BridgeValue& row : runResult.rows) {
                    if (row.find("ios_columns") == nullptr) result.rows.push_back(std::move(row));
                }
            }
        }
    }
    return result;
}

namespace {

void runTransactionStatement(Database& db, const char* sql, Case errorCase, const std::string& label) {
    requireOpen(db, errorCase, label);
    // Executes without a callback. A failure is raised under the given case with the engine's
    // failure text.
    const int rc = sqlite3_exec(db.mDb.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw Error(errorCase, engineFailureText(label + "failed rc: ", rc, db.mDb.get()));
}

}  // namespace

void beginTransaction(Database& db) {
    runTransactionStatement(db, "BEGIN TRANSACTION;", Case::beginTransaction, "Error beginTransaction: ");
}

void commitTransaction(Database& db) {
    runTransactionStatement(db, "COMMIT TRANSACTION;", Case::commitTransaction, "Error commitTransaction: ");
}

void rollbackTransaction(Database& db) {
    runTransactionStatement(db, "ROLLBACK TRANSACTION;", Case::rollbackTransaction, "Error rollbackTransaction: ");
}

std::int64_t getVersion(Database& db) {
    requireOpen(db, Case::getVersion, "Error Get Version: ");
    BridgeArray rows;
    try {
        rows = querySQL(db, "PRAGMA user_version;", {});
    } catch (const Error& error) {
        if (!error.is(Case::querySQL)) throw;
        throw Error(Case::getVersion, error.message());
    }
    // Entry 0 holds the column names, so fewer than two entries means no row, read as version 0.
    if (rows.size() < 2) return 0;
    const BridgeValue* version = rows[1].find("user_version");
    if (version == nullptr || !version->isInt()) throw Error(Case::getVersion, "Error get version failed");
    // A negative stored version is returned as 0.
    return *version->getInt() < 0 ? 0 : *version->getInt();
}

void setVersion(Database& db, std::int64_t version) {
    requireOpen(db, Case::setVersion, "Error Set Version: ");
    // The version is an integer formatted into the text, so no binding is needed.
    const std::string sql = "PRAGMA user_version = " + std::to_string(version) + ";";
    if (sqlite3_exec(db.mDb.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw Error(Case::setVersion, "Error Set Version: ");
    }
}

}  // namespace UtilsSQLCipher
