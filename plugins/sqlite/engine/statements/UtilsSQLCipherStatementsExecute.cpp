// Statement lists: split by the engine's own tokenizer (each prepare ends at
// the end of one complete statement), so quotes, comments and trigger bodies
// stay whole and every byte runs as written, except top-level DELETEs of a
// synchronised table, which become soft deletes.
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace UtilsSQLCipher {
namespace {

using Error = UtilsSQLCipherError;
using Case = UtilsSQLCipherError::Case;

bool isSoftDeleteCandidate(std::string_view statement) {
    return UtilsSQLStatement::leadingKeyword(statement) == "DELETE" &&
           !UtilsSQLStatement::indicesOf(statement, "WHERE").empty();
}

void failExecute(sqlite3* handle, int rc) {
    throw Error(Case::execute, engineFailureText("Error: execute failed rc: ", rc, handle));
}

// Prepares the first statement of `sql` with what it writes reported into `writes`.
int prepareWatched(sqlite3* handle, std::string_view sql, SqliteStatement& statement, StatementWrites& writes,
                   const char** tail = nullptr) {
    writes = {};
    WriteWatch watch(handle, writes);
    return statement.prepare(handle, sql, tail);
}

// Steps the statement to its end and finalizes it.
void runToEnd(sqlite3* handle, SqliteStatement& statement) {
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) {
        statement.finalize();
        return;
    }
    const std::string failure = engineFailureText("Error: execute failed rc: ", rc, handle);
    statement.finalize();
    throw Error(Case::execute, failure);
}

}  // namespace

std::optional<std::string> statementAfterFirst(SqliteConnection& db, std::string_view sql) {
    sqlite3* handle = db.mDb.get();
    if (handle == nullptr) return std::nullopt;
    SqliteStatement statement;
    const char* tail = nullptr;
    std::size_t end = sql.size();
    if (statement.prepare(handle, sql, &tail) == SQLITE_OK) {
        if (tail != nullptr) end = static_cast<std::size_t>(tail - sql.data());
    } else {
        end = UtilsSQLStatement::firstStatementEnd(sql);
    }
    const std::string_view rest = sql.substr(end);
    if (holdsNoStatement(handle, rest)) return std::nullopt;
    return UtilsSQLStatement::trimmed(rest);
}

void execute(SqliteConnection& db, const std::string& sql, RemovalWatch watch) {
    if (!db.isOpen) throw Error(Case::execute, "Error execute: Database not opened");
    sqlite3* handle = db.mDb.get();
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        SqliteStatement statement;
        StatementWrites writes;
        const char* tail = nullptr;
        int rc = prepareWatched(handle, std::string_view(cursor, static_cast<std::size_t>(end - cursor)), statement,
                                writes, &tail);
        if (rc != SQLITE_OK) failExecute(handle, rc);
        if (statement.get() == nullptr) break;  // only white space or comments remain
        // The statement's own text, without what comes before it.
        std::string text(cursor, static_cast<std::size_t>(tail - cursor));
        cursor = tail;

        if (isSoftDeleteCandidate(text)) {
            const std::string own = UtilsSQLStatement::trimmed(text);
            std::string rewritten = rethrowAs<Error>(Case::execute, {{Case::deleteSQL, "Error: execute "}},
                                                     [&] { return deleteSQL(db, own, {}); });
            if (rewritten.empty()) continue;
            if (rewritten != own) {  // the soft delete's update runs in its place
                text = std::move(rewritten);
                rc = prepareWatched(handle, text, statement, writes);
                if (rc != SQLITE_OK) failExecute(handle, rc);
            }
        }
        if (watch == RemovalWatch::off) {
            refuseUnmarkedDelete(db, text, writes.deletedTables, Case::execute, "Error: execute ");
            runToEnd(handle, statement);
            continue;
        }
        runWatched(db, text, writes, Case::execute, "Error: execute ", [&] { runToEnd(handle, statement); });
    }
}

}  // namespace UtilsSQLCipher
