#pragma once
// Owning handles of SQLCipher objects: a connection is closed
// (sqlite3_close_v2) and a statement finalized when its owner lets go of it
// without doing so explicitly.

#include <sqlite3.h>

#include <memory>
#include <string_view>
#include <utility>

#include "plugins/sqlite/engine/TextLengths.h"

struct SqliteConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

using SqliteHandle = std::unique_ptr<sqlite3, SqliteConnectionCloser>;

// The one owner of a prepared statement: finalized on every path.
class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    SqliteStatement& operator=(SqliteStatement&& other) noexcept {
        if (this != &other) {
            finalize();
            statement_ = std::exchange(other.statement_, nullptr);
        }
        return *this;
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement() { finalize(); }

    // Prepares the first statement of `sql` (read up to its byte length, so
    // an embedded NUL is no end), finalizing what this owner held before.
    // The engine's result; `tail`, when given, gets where the rest begins.
    // Holds no statement when the text held only blanks and comments.
    int prepare(sqlite3* db, std::string_view sql, const char** tail = nullptr) {
        finalize();
        return sqlite3_prepare_v2(db, sql.data(), intLength(sql), &statement_, tail);
    }

    sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

    // The engine's result, which repeats the result code of a failed step.
    int finalize() {
        if (statement_ == nullptr) return SQLITE_OK;
        return sqlite3_finalize(std::exchange(statement_, nullptr));
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Whether the text holds nothing the engine would run: blanks, comments and
// empty statements only. A text that does not prepare holds something.
inline bool holdsNoStatement(sqlite3* db, std::string_view rest) {
    while (!rest.empty()) {
        SqliteStatement statement;
        const char* next = nullptr;
        if (statement.prepare(db, rest, &next) != SQLITE_OK || statement || next == nullptr) return false;
        const auto consumed = static_cast<std::size_t>(next - rest.data());
        if (consumed == 0) return false;
        rest.remove_prefix(consumed);
    }
    return true;
}
