#pragma once
// One connection to one database file as the engine's layers see it: the
// SQLCipher handle, whether it is open, whether a transaction the application
// began is open on it, the file's name and whether it was asked for
// encrypted. The statement, schema and JSON layers take it; the connection
// object (Database), which opens and closes it, is one. Not shared between
// threads: its owner serialises the calls on it.

#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

#include <string>
#include <utility>

struct SqliteConnection {
    SqliteConnection() = default;
    SqliteConnection(std::string dbName, bool encrypted) : dbName(std::move(dbName)), encrypted(encrypted) {}
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // The handle in mDb is open.
    bool isOpen = false;
    // File name: database name + "SQLite.db", or the path of a non-conformant database.
    std::string dbName;
    // The connection was requested as encrypted.
    bool encrypted = false;
    // The SQLCipher handle; empty until the first open. Owned: a connection
    // that is dropped while open closes its handle rather than leaking it.
    SqliteHandle mDb;
    // A transaction begun by beginTransaction is open.
    bool isAvailableTransaction = false;
};
