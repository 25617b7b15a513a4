#pragma once
// An open in-memory connection for statement-level tests, and helpers
// to read what the statements left behind.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace statement_test {

class OpenDatabase {
public:
    OpenDatabase()
        : db("testSQLite.db", false) {
        sqlite3* handle = nullptr;
        const int rc = sqlite3_open_v2(":memory:", &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        db.mDb.reset(handle);
        EXPECT_EQ(rc, SQLITE_OK);
        db.isOpen = rc == SQLITE_OK;
        exec("PRAGMA foreign_keys = ON;");
    }

    // Runs set-up statements directly on the engine.
    void exec(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db.mDb.get(), sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // The first column of the first row, as text ("NULL" for null).
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string value = "<no row>";
        if (sqlite3_prepare_v2(db.mDb.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
        return value;
    }

    SqliteConnection db;
};

inline BridgeObject columns(std::initializer_list<const char*> names) {
    BridgeArray list;
    for (const char* name : names) list.emplace_back(name);
    return BridgeObject{{"ios_columns", list}};
}

// The engine failure `run` raises, as "<case>: <message>", or "<no failure>".
inline std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const UtilsSQLCipherError& error) {
        return std::string(error.caseName()) + ": " + error.message();
    }
    return "<no failure>";
}

}  // namespace statement_test
