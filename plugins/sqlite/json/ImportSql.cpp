#include "plugins/sqlite/json/ImportSql.h"

#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"

namespace ImportSql {

namespace {

// The engine's failure texts: the statement layer's prefix, the result code,
// " message: " and the engine's message.
struct Wording {
    const char* prepareFailed;
    const char* runFailed;  // a failed step, reported with the finalize's code as the engine does
    const char* bindFailed;
};
// Scripts (schema, views): as UtilsSQLCipher::execute words them.
constexpr Wording scriptWording{"Error: execute failed rc: ", "Error: execute failed rc: ", "Error: execute bind failed "};
// Row writes: as UtilsSQLCipher::prepareSQL words them.
constexpr Wording writeWording{"Error: prepareSQL prepare failed rc: ", "Error: prepareSQL finalize failed rc: ",
                               "Error: prepareSQL bind failed "};
// Reads: as UtilsSQLCipher::querySQL words them.
constexpr Wording readWording{"Error: querySQL prepare failed rc: ", "Error: querySQL finalize failed rc: ",
                              "Error: bindValues bind failed "};

std::string failureText(const char* prefix, int rc, const std::string& message) {
    return prefix + std::to_string(rc) + " message: " + message;
}

[[noreturn]] void fail(sqlite3* db, const char* prefix, int rc) {
    throw SqlError(failureText(prefix, rc, sqlite3_errmsg(db)));
}

std::string moreThanOneStatement(const std::string& sql) { return "Error: more than one statement in \"" + sql + "\""; }

// The engine's own words for text it cannot read as a statement: its
// tokenizer's and its parser's, which look up no name.
bool isSyntaxError(std::string_view message) {
    return message == "incomplete input" || message.starts_with("unrecognized token: ") ||
           (message.starts_with("near \"") && message.ends_with("\": syntax error"));
}

// A failed step: the finalize repeats its result code, which is the one reported.
[[noreturn]] void failRun(sqlite3* db, SqliteStatement& statement, const Wording& wording, int stepResult) {
    const int finalized = statement.finalize();
    fail(db, wording.runFailed, finalized != SQLITE_OK ? finalized : stepResult);
}

SqliteStatement prepare(sqlite3* db, const std::string& sql, const char** tail, const Wording& wording) {
    if (db == nullptr) throw SqlError("Error: Database not opened");
    SqliteStatement statement;
    const int rc = statement.prepare(db, sql, tail);
    if (rc != SQLITE_OK) fail(db, wording.prepareFailed, rc);
    if (!statement) throw SqlError("Error: prepare failed: no statement in \"" + sql + "\"");
    return statement;
}

// The values bound by the statement layer's one bind loop; the engine's
// refusal of a bind call fails the statement here.
void bindValues(sqlite3* db, sqlite3_stmt* statement, const BridgeArray& values, const Wording& wording) {
    const auto failure = UtilsBinding::bindEach(statement, values, UtilsBinding::BindResults::checked);
    if (!failure) return;
    const std::string value = "value " + std::to_string(failure->index);
    if (failure->resultCode != SQLITE_OK) {
        throw SqlError(wording.bindFailed + std::string("rc: ") + std::to_string(failure->resultCode) +
                       " message: " + sqlite3_errmsg(db));
    }
    if (failure->value->isArray()) throw SqlError(wording.bindFailed + value + " is not a byte array");
    throw SqlError(wording.bindFailed + value + " is of an unsupported kind");
}

BridgeValue columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        int size = sqlite3_column_bytes(statement, column);
        BridgeArray bytes;
        bytes.reserve(static_cast<std::size_t>(size));
        for (int i = 0; i < size && data; ++i) bytes.emplace_back(data[i]);
        return bytes;
    }
    default: return nullptr;
    }
}

}  // namespace

void runSingleStatement(sqlite3* db, const std::string& sql) {
    const char* tail = nullptr;
    SqliteStatement statement = prepare(db, sql, &tail, scriptWording);
    if (tail && !holdsNoStatement(db, tail)) throw SqlError(moreThanOneStatement(sql));
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) failRun(db, statement, scriptWording, rc);
}

std::optional<std::string> failureOnEveryDatabase(sqlite3* db, const std::string& sql, NameLookup lookup) {
    if (db == nullptr) throw SqlError("Error: Database not opened");
    SqliteStatement statement;
    const char* tail = nullptr;
    const int rc = statement.prepare(db, sql, &tail);
    if (rc == SQLITE_OK) {
        if (!statement) return "Error: prepare failed: no statement in \"" + sql + "\"";
        if (tail && !holdsNoStatement(db, tail)) return moreThanOneStatement(sql);
        return std::nullopt;
    }
    const std::string message = sqlite3_errmsg(db);
    if (isSyntaxError(message)) return failureText(scriptWording.prepareFailed, rc, message);
    // The engine looked the names up at the ";" that ended the statement: a
    // database that has them reads on after it, into the rest.
    const bool stoppedAtItsEnd = lookup == NameLookup::afterTheStatement && tail != nullptr && tail > sql.data() &&
                                 tail[-1] == ';';
    if (stoppedAtItsEnd && !holdsNoStatement(db, tail)) return moreThanOneStatement(sql);
    return std::nullopt;
}

std::vector<BridgeArray> queryRows(sqlite3* db, const std::string& sql, const BridgeArray& values) {
    return ReusedStatement(db, sql, ReusedStatement::Use::read).rows(values);
}

sqlite3_stmt* ReusedStatement::bound(const BridgeArray& values) {
    const Wording& wording = use_ == Use::write ? writeWording : readWording;
    if (!statement_) {
        statement_ = prepare(db_, sql_, nullptr, wording);
    } else {
        sqlite3_reset(statement_.get());
        sqlite3_clear_bindings(statement_.get());
    }
    bindValues(db_, statement_.get(), values, wording);
    return statement_.get();
}

void ReusedStatement::run(const BridgeArray& values) {
    sqlite3_stmt* statement = bound(values);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) failRun(db_, statement_, writeWording, rc);
}

std::vector<BridgeArray> ReusedStatement::rows(const BridgeArray& values) {
    sqlite3_stmt* statement = bound(values);
    std::vector<BridgeArray> rows;
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        BridgeArray row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(columnValue(statement, c));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) failRun(db_, statement_, readWording, rc);
    return rows;
}

}  // namespace ImportSql
