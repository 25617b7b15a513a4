#pragma once
// The direct side of the transport benchmark: the same database work on
// SQLCipher with prepared statements and no bridge, writing the same JSON
// answer text the program writes.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct ItemRow {
    std::int64_t id;
    std::string name;
    double price;
    std::string note;
};

class DirectDatabase {
public:
    explicit DirectDatabase(const std::string& path);

    void exec(const char* sql);
    // BEGIN, one prepared INSERT per row, COMMIT; the executeSet answer.
    std::string insertItems(int id, int count);
    // Every row of `table` in its query answer (columns first).
    std::string queryAll(int id, const char* sql);
    // One row by id, as the query answer of a point query.
    std::string queryPoint(int id, std::int64_t key);
    // Reads a database description (the JSON text), creates its tables and
    // inserts its rows: the importFromJson answer.
    std::string importDescription(int id, std::string_view description);
    // The full export of this database's tables, as exportToJson answers it.
    std::string exportFull(int id, const std::string& database);

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

    Statement prepare(const std::string& sql);
    void appendRowValues(std::string& out, sqlite3_stmt* statement, bool asObject);

    std::unique_ptr<sqlite3, Close> db_;
    Statement point_;
};

// The item rows of the benchmarks: the same for both sides.
ItemRow itemRow(int row);
