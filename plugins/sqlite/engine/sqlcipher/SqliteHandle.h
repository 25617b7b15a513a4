#pragma once
// Owning handles of SQLCipher objects: a connection is closed
// (sqlite3_close_v2) and a statement finalized when its owner lets go of it
// without doing so explicitly.

#include <sqlite3.h>

#include <memory>

struct SqliteConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteHandle = std::unique_ptr<sqlite3, SqliteConnectionCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;
