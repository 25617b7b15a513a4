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

void runRewrittenDelete(SqliteConnection& db, std::string_view statement) {
    const std::string rewritten = rethrowAs<Error>(Case::execute, {{Case::deleteSQL, "Error: execute "}}, [&] {
        return deleteSQL(db, UtilsSQLStatement::trimmed(statement), {});
    });
    if (rewritten.empty()) return;
    const int rc = sqlite3_exec(db.mDb.get(), rewritten.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failExecute(db.mDb.get(), rc);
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

void execute(SqliteConnection& db, const std::string& sql) {
    if (!db.isOpen) throw Error(Case::execute, "Error execute: Database not opened");
    sqlite3* handle = db.mDb.get();
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        SqliteStatement statement;
        const char* tail = nullptr;
        std::vector<std::string> deletedTables;
        int rc = [&] {
            DeletedTables deleted(handle);
            const int prepared =
                statement.prepare(handle, std::string_view(cursor, static_cast<std::size_t>(end - cursor)), &tail);
            deletedTables = deleted.tables();
            return prepared;
        }();
        if (rc != SQLITE_OK) failExecute(handle, rc);
        if (statement.get() == nullptr) break;  // only white space or comments remain
        // The statement's own text, without what comes before it.
        std::string_view text(cursor, static_cast<std::size_t>(tail - cursor));
        cursor = tail;

        if (isSoftDeleteCandidate(text)) {
            statement.finalize();
            runRewrittenDelete(db, text);
            continue;
        }
        refuseUnmarkedDelete(db, text, deletedTables, Case::execute, "Error: execute ");
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) failExecute(handle, rc);
    }
}

}  // namespace UtilsSQLCipher
