// The database plugin's writes, synchronisation and JSON round trips over the
// transport: what the web application sends is done exactly once or refused
// with nothing done, a soft delete reaches the next partial export, and an
// export imports back to the values it was made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json table(const std::string& name, json schema, json values) {
    // The three keys of one table entry in a description; the tests compose tables from this
    // helper.
    return {{"name", name}, {"schema", std::move(schema)}, {"values", std::move(values)}};
}

json column(const std::string& name, const std::string& declaration) {
    return {{"column", name}, {"value", declaration}};
}

json description(const std::string& database, const std::string& mode, json tables) {
    // Every description built here is at version 1 and unencrypted. Only the name, the mode and
    // the tables vary.
    return {{"database", database}, {"version", 1}, {"encrypted", false}, {"mode", mode}, {"tables", std::move(tables)}};
}

class SqliteRoundTripE2E : public DeviceRootTest {
protected:
    SqliteRoundTripE2E() : DeviceRootTest("pellora-sqlite-roundtrip-") {}

    void SetUp() override {
        DeviceRootTest::SetUp();
        // Each test begins with a program already running on its own device root.
        startOnRoot();
    }

    // Returns the whole answer, error included. Use result when the test needs the call to
    // succeed.
    json call(const std::string& method, const json& params) { return program_->call("PelloraSQLite." + method, params); }

    // The call's answer, which must be a success.
    json result(const std::string& method, const json& params) {
        const json answer = call(method, params);
        // A non-fatal expectation: a refused call is reported with its method, options and answer.
        // The call then yields an empty object, so the test carries on.
        EXPECT_TRUE(answer.contains("result")) << method << " " << params.dump() << ": " << answer.dump();
        return answer.value("result", json::object());
    }

    void openDatabase(const std::string& name) {
        // The connection must exist before open.
        result("createConnection", {{"database", name}});
        result("open", {{"database", name}});
    }

    void execute(const std::string& name, const std::string& statements) {
        result("execute", {{"database", name}, {"statements", statements}});
    }

    // The rows of a query, without the column entry.
    json rows(const std::string& name, const std::string& sql) {
        // A query answers a leading entry naming the columns, then one object per row. Erasing the
        // first entry leaves only the rows; an empty answer has nothing to erase.
        json values = result("query", {{"database", name}, {"statement", sql}, {"values", json::array()}})["values"];
        if (!values.empty()) values.erase(values.begin());
        return values;
    }

    // users (0 nobody, 1 ann, 2 bob) and their orders (10 of ann, 11 of bob),
    // whose key takes `action` on delete, synchronised since 1970-01-01 00:25,
    // a time after every row's last change but bob's. User 0 is the row that
    // SET DEFAULT points an order at.
    void importSynchronisedUsersAndOrders(const std::string& db, const std::string& action) {
        // Users' rows are [id, name, sql_deleted, last_modified]. The sync date set below is 1500
        // seconds, so rows at 1000 are older and bob's 2000 is newer. That is why the first
        // partial export holds only bob.
        const json users = table("users",
                                 {column("id", "INTEGER PRIMARY KEY NOT NULL"), column("name", "TEXT"),
                                  column("sql_deleted", "BOOLEAN DEFAULT 0"), column("last_modified", "INTEGER")},
                                 {{0, "nobody", 0, 1000}, {1, "ann", 0, 1000}, {2, "bob", 0, 2000}});
        // DEFAULT 0 gives SET DEFAULT user 0 to point at. Every order is last changed at 1000,
        // before the sync date, so no order is exported until a key action changes one.
        const json orders = table(
            "orders",
            {column("id", "INTEGER PRIMARY KEY NOT NULL"),
             column("user_id", "INTEGER DEFAULT 0 REFERENCES users (id) ON DELETE " + action),
             column("sql_deleted", "BOOLEAN DEFAULT 0"), column("last_modified", "INTEGER")},
            {{10, 1, 0, 1000}, {11, 2, 0, 1000}});
        result("importFromJson", {{"jsonstring", description(db, "full", json::array({users, orders})).dump()}});
        openDatabase(db);
        // sync_table must exist before setSyncDate can store the date in it.
        result("createSyncTable", {{"database", db}});
        result("setSyncDate", {{"database", db}, {"syncdate", "1970-01-01T00:25:00.000Z"}});
    }

    // The files in the database folder whose names begin with `stem`.
    std::vector<std::string> filesOf(const std::string& stem) {
        std::vector<std::string> names;
        // With the error_code form, an unreadable folder gives an empty list instead of throwing.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(documents(), ignored)) {
            const std::string name = entry.path().filename().string();
            // rfind at position 0 tests for a prefix. The stems "." and "SQLite" catch hidden
            // files and files made for an empty name.
            if (name.rfind(stem, 0) == 0) names.push_back(name);
        }
        return names;
    }
};

// The exported values of one table, or null when the export leaves it out.
json exportedValues(const json& exported, const std::string& name) {
    for (const json& item : exported["tables"]) {
        // value falls back to an empty array when a table entry has no values. A table left out of
        // the export gives null instead.
        if (item["name"] == name) return item.value("values", json::array());
    }
    return nullptr;
}

TEST_F(SqliteRoundTripE2E, ASoftDeleteAndItsForeignKeyActionsReachTheNextPartialExport) {
    struct Case {
        const char* action;
        // The delete as the web application sends it: method and options.
        const char* method;
        json options;
        // CASCADE soft-deletes order 10 itself (sql_deleted 1, user_id kept at 1). SET NULL clears
        // user_id to null, and SET DEFAULT sets it to 0.
        json changedOrder;  // order 10 after the delete, without its last_modified
    };
    const Case cases[] = {
        {"CASCADE", "run", {{"statement", "DELETE FROM users WHERE id = ?"}, {"values", json::array({1})}}, {10, 1, 1}},
        {"SET NULL", "executeSet",
         {{"set", json::array({{{"statement", "DELETE FROM users WHERE id = ?;"}, {"values", json::array({1})}}})}},
         {10, nullptr, 0}},
        {"SET DEFAULT", "execute", {{"statements", "DELETE FROM users WHERE id = 1;"}}, {10, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Each case gets its own database, so the cases share no rows or dates.
        const std::string db = "sync" + std::to_string(++n);
        importSynchronisedUsersAndOrders(db, c.action);

        const json partial{{"database", db}, {"jsonexportmode", "partial"}};
        // Before any delete, the partial export holds bob alone. orders is left out because no
        // order changed after 1500.
        json exported = result("exportToJson", partial)["export"];
        EXPECT_EQ(exportedValues(exported, "users"), json::array({{2, "bob", 0, 2000}}));
        EXPECT_EQ(exportedValues(exported, "orders"), nullptr);

        json options = c.options;
        // The case's options are copied and the database name filled in, so one table serves every
        // case.
        options["database"] = db;
        result(c.method, options);
        // Ann stays as a marked row, not removed: this is the soft delete.
        const json ann = rows(db, "SELECT sql_deleted, last_modified FROM users WHERE id = 1;");
        ASSERT_EQ(ann.size(), 1u);
        EXPECT_EQ(ann[0]["sql_deleted"], 1);
        const json deletedAt = ann[0]["last_modified"];
        const json firstExport = rows(db, "SELECT sync_date FROM sync_table WHERE id = 2;")[0]["sync_date"];
        // The deletion time may not be older than the date the first export recorded in row 2 of
        // sync_table.
        EXPECT_GE(deletedAt.get<std::int64_t>(), firstExport.get<std::int64_t>());

        // No export has carried the tombstone yet: it stays.
        result("deleteExportedRows", {{"database", db}});
        // Ann's row is still present after deleteExportedRows.
        EXPECT_EQ(rows(db, "SELECT id FROM users WHERE id = 1;").size(), 1u);

        exported = result("exportToJson", partial)["export"];
        // The second partial export carries ann with her mark and her deletion time. It also
        // carries the order changed by the key action, with the same last_modified.
        EXPECT_EQ(exportedValues(exported, "users"), (json{{1, "ann", 1, deletedAt}, {2, "bob", 0, 2000}}));
        json changedOrder = c.changedOrder;
        // The expected order row gets the deletion time as its last value, since the key action
        // changes the order at the same moment.
        changedOrder.push_back(deletedAt);
        EXPECT_EQ(exportedValues(exported, "orders"), json::array({changedOrder}));

        // Purged once an export carried it, that is when it was deleted before that export's second.
        result("deleteExportedRows", {{"database", db}});
        const json secondExport = rows(db, "SELECT sync_date FROM sync_table WHERE id = 2;")[0]["sync_date"];
        // The test compares against the date the second export recorded. If both fall in the same
        // second, the row counts as not carried and must remain, so the check holds however fast
        // the export runs.
        const bool carried = deletedAt.get<std::int64_t>() < secondExport.get<std::int64_t>();
        EXPECT_EQ(rows(db, "SELECT id FROM users WHERE id = 1;").size(), carried ? 0u : 1u);
        // Bob was never deleted and survives the purge.
        EXPECT_EQ(rows(db, "SELECT id FROM users WHERE id = 2;").size(), 1u);
    }
}

// The app's own DELETE of a conversation marks it and leaves its messages,
// whose key has no ON DELETE action, live: the purge of the exported mark
// is then refused, naming both tables, with every row kept.
TEST_F(SqliteRoundTripE2E, APurgeBlockedByAForeignKeyWithoutAnActionNamesBothTables) {
    openDatabase("chat");
    // message.conversation_id has no ON DELETE action.
    execute("chat",
            "CREATE TABLE conversation (id TEXT PRIMARY KEY NOT NULL, sql_deleted BOOLEAN DEFAULT 0, "
            "last_modified INTEGER);"
            "CREATE TABLE message (id TEXT PRIMARY KEY NOT NULL, conversation_id TEXT REFERENCES conversation(id), "
            "sql_deleted BOOLEAN DEFAULT 0, last_modified INTEGER);"
            "INSERT INTO conversation VALUES ('c1', 0, 1000); INSERT INTO message VALUES ('m1', 'c1', 0, 1000);");
    result("createSyncTable", {{"database", "chat"}});
    // The DELETE marks c1 (sql_deleted 1, as checked below) while m1 still references it.
    result("run", {{"database", "chat"}, {"statement", "DELETE FROM conversation WHERE id = ?;"}, {"values", {"c1"}}});
    // Marked before the export's second, so that the export carries it.
    execute("chat", "UPDATE conversation SET last_modified = 1000;");
    result("exportToJson", {{"database", "chat"}, {"jsonexportmode", "full"}});

    // The purge is refused with the engine's constraint code 19. The message names both tables and
    // what to change.
    EXPECT_EQ(rejection(call("deleteExportedRows", {{"database", "chat"}})),
              "exportToJson: Error: prepareSQL finalize failed rc: 19 message: FOREIGN KEY constraint failed: rows of "
              "\"message\" still reference rows of \"conversation\" that deleteExportedRows removes; delete those "
              "rows of \"message\" first, or declare its foreign key ON DELETE CASCADE or ON DELETE SET NULL");
    // After the refusal, c1 is still marked and m1 is unchanged.
    EXPECT_EQ(rows("chat", "SELECT id, sql_deleted FROM conversation;"), (json{{{"id", "c1"}, {"sql_deleted", 1}}}));
    EXPECT_EQ(rows("chat", "SELECT id, conversation_id, sql_deleted FROM message;"),
              (json{{{"id", "m1"}, {"conversation_id", "c1"}, {"sql_deleted", 0}}}));

    // Once no message references c1, the purge removes it.
    execute("chat", "UPDATE message SET conversation_id = NULL;");
    result("deleteExportedRows", {{"database", "chat"}});
    EXPECT_EQ(rows("chat", "SELECT id FROM conversation;"), json::array());
}

// A DELETE behind a WITH clause can't be marked for the peer: on a
// synchronised table it is refused before anything runs, by every method
// that writes; on any other table it runs as written.
TEST_F(SqliteRoundTripE2E, ADeleteThatCantBeMarkedIsRefusedOnASynchronisedTable) {
    openDatabase("s");
    // users has sql_deleted and last_modified, which makes it a synchronised table. plain has
    // neither.
    execute("s", "CREATE TABLE users (id INTEGER PRIMARY KEY NOT NULL, sql_deleted BOOLEAN DEFAULT 0, last_modified INTEGER);"
                 "INSERT INTO users VALUES (1, 0, 1000); CREATE TABLE plain (id INTEGER PRIMARY KEY); INSERT INTO plain VALUES (1);");
    const std::string refused = "Nothing run: rows of users, a synchronised table, are deleted only by a statement that "
                                "begins with DELETE, which marks them for the peer";
    const std::string withDelete = "WITH x(i) AS (VALUES(1)) DELETE FROM users WHERE id IN x";
    // The three answers are gathered first, so that the checks below see each method's answer on
    // the same untouched table.
    const json answers[] = {
        call("run", {{"database", "s"}, {"statement", withDelete}, {"values", json::array()}}),
        call("execute", {{"database", "s"}, {"statements", withDelete + ";"}}),
        call("executeSet", {{"database", "s"}, {"set", {{{"statement", withDelete}, {"values", json::array()}}}}}),
    };
    for (const json& answer : answers) {
        // The test searches for the text rather than comparing it whole, because each method puts
        // its own prefix before it.
        EXPECT_NE(rejection(answer).find(refused), std::string::npos) << answer;
    }
    // Refused by every method, the delete left users' row unmarked.
    EXPECT_EQ(rows("s", "SELECT id, sql_deleted FROM users;"), (json{{{"id", 1}, {"sql_deleted", 0}}}));
    // The same form of delete on plain runs as written and removes its row.
    result("run", {{"database", "s"}, {"statement", "WITH x(i) AS (VALUES(1)) DELETE FROM plain WHERE id IN x"},
                   {"values", json::array()}});
    EXPECT_EQ(rows("s", "SELECT id FROM plain;"), json::array());
}

// A RETURNING clause that the statement analysis does not cut never makes a
// done write look failed: "no" drops the rows, the other modes answer the
// engine's own, and an upsert with RETURNING answers the row it inserted or
// updated; without RETURNING no row comes back.
TEST_F(SqliteRoundTripE2E, WritesWithReturningAreDoneOnceInEveryMode) {
    openDatabase("s");
    execute("s", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE);");
    // The shape of the rows answered: a columns entry under ios_columns, then one object per row.
    const json updated{{{"ios_columns", {"id", "v"}}}, {{"id", 1}, {"v", "new"}}};
    const json upsert = "INSERT INTO t(id, v) VALUES (1, 'new') ON CONFLICT(id) DO UPDATE SET v=excluded.v RETURNING id, v";
    struct Case {
        json statement;
        const char* returnMode;
        json values;  // the rows answered
        json after;   // the table afterwards
    };
    // The table after an insert of 'c': the old row plus the new row with id 2.
    const json one{{1, "old"}, {2, "c"}};
    const Case cases[] = {
        {"/* c */ INSERT INTO t(v) VALUES ('c') RETURNING id", "no", json::array(), one},
        {"/* c */ INSERT INTO t(v) VALUES ('c') RETURNING id", "wAall", {{{"ios_columns", {"id"}}}, {{"id", 2}}}, one},
        {"WITH x(v) AS (SELECT 'c') INSERT INTO t(v) SELECT v FROM x RETURNING id", "no", json::array(), one},
        {"WITH x(v) AS (SELECT 'c') INSERT INTO t(v) SELECT v FROM x RETURNING id", "wAone",
         {{{"ios_columns", {"id"}}}, {{"id", 2}}}, one},
        {"INSERT INTO t(v) VALUES ('c') RETURNING upper(v) AS u", "no", json::array(), one},
        {"INSERT INTO t(v) VALUES ('c') RETURNING upper(v) AS u", "wAall", {{{"ios_columns", {"u"}}}, {{"u", "C"}}}, one},
        {upsert, "no", json::array(), {{1, "new"}}},
        {upsert, "one", updated, {{1, "new"}}},
        {upsert, "all", updated, {{1, "new"}}},
        {upsert, "wAone", updated, {{1, "new"}}},
        {upsert, "wAall", updated, {{1, "new"}}},
        {"INSERT INTO t(id, v) VALUES (2, 'c') ON CONFLICT(id) DO UPDATE SET v=excluded.v RETURNING id, v", "wAall",
         {{{"ios_columns", {"id", "v"}}}, {{"id", 2}, {"v", "c"}}}, one},
        // Without RETURNING no mode brings a row back.
        {"INSERT OR REPLACE INTO t(id, v) VALUES (1, 'new')", "all", json::array(), {{1, "new"}}},
        {"INSERT OR REPLACE INTO t(id, v) VALUES (1, 'new')", "wAall", json::array(), {{1, "new"}}},
        {"INSERT INTO t(id, v) VALUES (1, 'new') ON CONFLICT(id) DO UPDATE SET v=excluded.v", "one", json::array(),
         {{1, "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.get<std::string>() + " in " + c.returnMode);
        // Each case starts from the single row (1, 'old'). An upsert of id 1 therefore updates
        // that row, and an insert of 'c' gets id 2.
        execute("s", "DELETE FROM t; INSERT INTO t (id, v) VALUES (1, 'old');");
        const json answer = call("run", {{"database", "s"},
                                         {"statement", c.statement},
                                         {"values", json::array()},
                                         {"returnMode", c.returnMode},
                                         {"transaction", false}});
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        // One change in every case, whether the upsert inserts or updates, and whatever the return
        // mode.
        EXPECT_EQ(answer["result"]["changes"]["changes"], 1);
        EXPECT_EQ(answer["result"]["changes"]["values"], c.values);
        json after = json::array();
        // Rows are read back as [id, v] pairs, the shape of c.after.
        for (const json& row : rows("s", "SELECT id, v FROM t ORDER BY id;")) after.push_back({row["id"], row["v"]});
        EXPECT_EQ(after, c.after);
    }
}

// run and each executeSet entry take one statement: a second one is refused
// before anything runs, the soft delete's marking included; a tail of blanks,
// comments and ";" is no statement, also behind a soft delete; execute runs all.
TEST_F(SqliteRoundTripE2E, ASecondStatementIsRefusedWithNothingRun) {
    openDatabase("s");
    // With sql_deleted and last_modified in t, a DELETE with a WHERE clause becomes a soft delete.
    execute("s", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);");
    // The refusal text that run and executeSet give when a statement follows the first.
    const std::string second = "Nothing run: a second statement follows the first: ";
    // [v, sql_deleted] of each row, in id order.
    const auto rowsOfT = [](std::initializer_list<std::pair<const char*, int>> rows) {
        json out = json::array();
        for (const auto& [v, deleted] : rows) out.push_back(json::array({v, deleted}));
        return out;
    };
    const json kept = rowsOfT({{"old", 0}});
    const json softDeleted = rowsOfT({{"old", 1}});
    const auto deleteOne = [](const char* statement) {
        // Binds 1 to the placeholder, so each such case soft-deletes the one row.
        return json{{"statement", statement}, {"values", json::array({1})}};
    };
    struct Case {
        const char* method;
        json options;
        std::string refusal;  // empty: done
        json after;           // every row of t
    };
    // Refused cases must leave t as kept. In the executeSet case, entry 1 is refused and entry 0's
    // insert of 'a' does not run either. The ';' inside 'a;b' is part of a string and does not end
    // a statement.
    const Case cases[] = {
        {"run",
         {{"statement", "INSERT INTO t(v) VALUES (?); INSERT INTO t(v) VALUES ('second')"}, {"values", json::array({"first"})}},
         "Run: Failed in runSQL :  " + second + "INSERT INTO t(v) VALUES ('second')",
         kept},
        {"run",
         {{"statement", "DELETE FROM t WHERE id = 1; INSERT INTO t(v) VALUES ('x')"},
          {"values", json::array()},
          {"transaction", false}},
         "Run: Failed in runSQL :  " + second + "INSERT INTO t(v) VALUES ('x')",
         kept},
        {"executeSet",
         {{"set",
           {{{"statement", "INSERT INTO t(v) VALUES ('a')"}, {"values", json::array()}},
            {{"statement", "INSERT INTO t(v) VALUES (?); DELETE FROM t"}, {"values", json::array({"b"})}}}}},
         "ExecuteSet: Failed in execSet :  Nothing run: entry 1: a second statement follows the first: DELETE FROM t",
         kept},
        {"run",
         {{"statement", "INSERT INTO t(v) VALUES ('a;b'); -- one statement; a comment after it\n;"},
          {"values", json::array()}},
         "",
         rowsOfT({{"old", 0}, {"a;b", 0}})},
        {"run", deleteOne("DELETE FROM t WHERE id = ?; -- why"), "", softDeleted},
        {"run", deleteOne("DELETE FROM t WHERE id = ?;;"), "", softDeleted},
        {"run", deleteOne("DELETE FROM t WHERE id = ?; /* c */"), "", softDeleted},
        {"run", deleteOne("DELETE FROM t WHERE id = ? -- why\n;"), "", softDeleted},
        {"executeSet", {{"set", json::array({deleteOne("DELETE FROM t WHERE id = ?; -- c")})}}, "", softDeleted},
        {"execute", {{"statements", "INSERT INTO t(v) VALUES ('x'); INSERT INTO t(v) VALUES ('y');"}}, "",
         rowsOfT({{"old", 0}, {"x", 0}, {"y", 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.dump());
        execute("s", "DELETE FROM t; INSERT INTO t (id, v) VALUES (1, 'old');");  // no WHERE: no soft delete
        json options = c.options;
        options["database"] = "s";
        const json answer = call(c.method, options);
        // An empty refusal means the call must succeed. Otherwise the refusal text must match in
        // full.
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer.contains("result")) << answer.dump();
        } else {
            EXPECT_EQ(rejection(answer), c.refusal);
        }
        json after = json::array();
        for (const json& row : rows("s", "SELECT v, sql_deleted FROM t ORDER BY id;")) {
            after.push_back({row["v"], row["sql_deleted"]});
        }
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(SqliteRoundTripE2E, SetSyncDateStoresRowOneAlsoWhenItIsMissing) {
    openDatabase("s");
    execute("s", "CREATE TABLE t (id INTEGER PRIMARY KEY, last_modified INTEGER, sql_deleted INTEGER DEFAULT 0);");
    const char* setUps[] = {
        "",                                    // as createSyncTable made it
        "DELETE FROM sync_table WHERE id = 1;",  // row 1 gone, the export date kept
        "DROP TABLE sync_table; CREATE TABLE sync_table (id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);",
    };
    // Each setup is applied after a full export, so row 2 already holds an export date.
    for (const char* setUp : setUps) {
        SCOPED_TRACE(setUp);
        // Dropping first lets createSyncTable make a fresh table for every setup.
        execute("s", "DROP TABLE IF EXISTS sync_table;");
        result("createSyncTable", {{"database", "s"}});
        result("exportToJson", {{"database", "s"}, {"jsonexportmode", "full"}});
        if (*setUp) execute("s", setUp);
        // The export date is read after the setup, so the check below compares against what the
        // setup left.
        const json exportDate = rows("s", "SELECT sync_date FROM sync_table WHERE id = 2;");

        // setSyncDate stores row 1 even when the setup removed it or the table was remade empty.
        // 1709287200 is the given instant in seconds.
        EXPECT_EQ(result("setSyncDate", {{"database", "s"}, {"syncdate", "2024-03-01T10:00:00.000Z"}}), json::object());
        EXPECT_EQ(result("getSyncDate", {{"database", "s"}}), (json{{"syncDate", 1709287200}}));
        // Row 2, the export date, is left as it was.
        EXPECT_EQ(rows("s", "SELECT sync_date FROM sync_table WHERE id = 2;"), exportDate);
    }
}

// A read-only connection exports a synchronised database in both modes; the
// export date stays where the last writable export put it.
TEST_F(SqliteRoundTripE2E, AReadOnlyConnectionExportsWithoutRecordingTheDate) {
    openDatabase("s");
    execute("s", "CREATE TABLE t (id INTEGER PRIMARY KEY, sql_deleted BOOLEAN DEFAULT 0, last_modified INTEGER);"
                 "INSERT INTO t VALUES (1, 0, 4102444800);");  // changed after any export
    result("createSyncTable", {{"database", "s"}});
    // This writable export records the date in row 2 that the read-only exports below must not
    // move.
    result("exportToJson", {{"database", "s"}, {"jsonexportmode", "full"}});
    const json exportDate = rows("s", "SELECT sync_date FROM sync_table WHERE id = 2;");
    // The connection is closed so the database can be opened again read-only.
    result("closeConnection", {{"database", "s"}});

    // readonly is passed to createConnection, open and every later call on this connection.
    result("createConnection", {{"database", "s"}, {"readonly", true}});
    result("open", {{"database", "s"}, {"readonly", true}});
    for (const char* mode : {"full", "partial"}) {
        SCOPED_TRACE(mode);
        const json exported =
            result("exportToJson", {{"database", "s"}, {"jsonexportmode", mode}, {"readonly", true}})["export"];
        // Both export modes succeed on the read-only connection.
        EXPECT_EQ(exported["mode"], mode);
    }
    const json stored = result("query", {{"database", "s"},
                                         {"statement", "SELECT sync_date FROM sync_table WHERE id = 2;"},
                                         {"values", json::array()},
                                         {"readonly", true}})["values"];
    // The raw query answer keeps the columns entry, so the one row sits at index 1. exportDate
    // came through rows() and has its row at index 0.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], exportDate[0]);
}

// Every storage class, in columns of every kind of declared type, comes back
// from an export and its import as it was stored; integers in a DECIMAL(p,s)
// column beyond ±2^53 are exported as integers.
TEST_F(SqliteRoundTripE2E, AnExportImportsBackToTheValuesItWasMadeFrom) {
    openDatabase("s");
    execute("s",
            "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB NOT NULL, n NUMERIC,"
            " d DECIMAL(10,2) UNIQUE, x);"
            "INSERT INTO t VALUES (1, 9223372036854775807, 1.5, 'text', x'', 9007199254740993, 9007199254740992, NULL);"
            "INSERT INTO t VALUES (2, -9223372036854775808, 0.1, '', x'00ff', -9007199254740993, 9007199254740993, 1.5);"
            "INSERT INTO t VALUES (3, 0, -1e300, 'ü ''q''', x'01', 2.5, 3, 'x');"
            "INSERT INTO t VALUES (4, 42, 2, 'a' || char(0) || 'b', x'7f', 'n/a', 9223372036854775807, x'');"
            "INSERT INTO t VALUES (5, NULL, NULL, NULL, x'', NULL, NULL, 7);");
    json exported = result("exportToJson", {{"database", "s"}, {"jsonexportmode", "full"}})["export"];
    // values[k] is the row with id k+1, and index 6 is column d.
    const json values = exportedValues(exported, "t");
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0][4], json::array());           // the zero-length blob
    EXPECT_TRUE(values[0][6].is_number_float());      // 2^53 is held exactly
    EXPECT_TRUE(values[1][6].is_number_integer());    // 2^53 + 1 is not
    EXPECT_EQ(values[1][6], 9007199254740993LL);
    EXPECT_TRUE(values[2][6].is_number_float());
    EXPECT_EQ(values[3][6], 9223372036854775807LL);

    // Renaming the export imports it into a new database, "copy", beside the original.
    exported["database"] = "copy";
    result("importFromJson", {{"jsonstring", exported.dump()}});
    openDatabase("copy");
    std::string each;
    for (const char* name : {"i", "r", "s", "b", "n", "d", "x"}) {
        // For each column the select takes typeof and the value. This compares the storage class
        // as well as the value, for example integer 3 against real 3.0.
        each += std::string(", typeof(") + name + ") AS type_" + name + ", " + name;
    }
    const std::string sql = "SELECT id" + each + " FROM t ORDER BY id;";
    const json original = rows("s", sql);
    ASSERT_EQ(original.size(), 5u);
    // Every row of the copy matches the original in both type and value.
    EXPECT_EQ(rows("copy", sql), original);
    // Zero-length blobs read back as empty arrays.
    EXPECT_EQ(original[0]["b"], json::array());
    EXPECT_EQ(original[3]["x"], json::array());
}

// isJsonValid and importFromJson agree on every description that no database
// of the app's decides (each row imports into a name of its own): both refuse
// it for the same reason, or it is valid and imports.
TEST_F(SqliteRoundTripE2E, IsJsonValidAndTheImportAgreeOnWhatNeedsNoDatabase) {
    const json idAndBlob = json::array({column("id", "INTEGER PRIMARY KEY"), column("b", "BLOB")});
    // Each of the two lambdas replaces the tables with a single table t. withRow keeps the (id, b)
    // schema and takes a row; withSchema takes any schema and rows.
    const auto withRow = [&](json row) { return json::array({table("t", idAndBlob, json::array({std::move(row)}))}); };
    const auto withSchema = [](json schema, json rows) {
        return json::array({table("t", std::move(schema), std::move(rows))});
    };
    // These two texts are shared by several cases below.
    const std::string badCell = "Table \"t\" row 0 column \"b\": value is not a text, number, byte array or null";
    const std::string moreValues = "createRowStatement: Table t row 0 has more values than the table has columns";
    struct Case {
        std::string label;
        std::function<void(json&)> change;  // of a valid full description of table t
        std::string refusal;                // empty: valid, and imported
    };
    // Each case changes a valid full description whose table t holds the row {1, "x"}.
    const Case cases[] = {
        // Cells and row lengths.
        {"blob above 255", [&](json& d) { d["tables"] = withRow({1, {1, 256}}); }, badCell},
        {"negative byte", [&](json& d) { d["tables"] = withRow({1, {-1}}); }, badCell},
        {"object cell", [&](json& d) { d["tables"] = withRow({1, json::object()}); }, badCell},
        {"nested array", [&](json& d) { d["tables"] = withRow({1, {{1}}}); }, badCell},
        {"row without value", [&](json& d) { d["tables"] = withRow(json::array()); },
         "createRowStatement: Table t row 0 has no value"},
        {"row longer than the schema", [&](json& d) { d["tables"] = withRow({1, "x", "more"}); }, moreValues},
        {"empty blob", [&](json& d) { d["tables"] = withRow({1, json::array()}); }, ""},
        {"bytes", [&](json& d) { d["tables"] = withRow({1, {0, 255}}); }, ""},
        {"text", [&](json& d) { d["tables"] = withRow({1, "text"}); }, ""},
        {"null", [&](json& d) { d["tables"] = withRow({1, nullptr}); }, ""},
        {"shorter row", [&](json& d) { d["tables"] = withRow({1}); }, ""},
        // Entries the engine reads: one without a name is a column of the
        // name its text begins with, a CHECK entry is no column, and of two
        // entries for one table the first makes it.
        {"entry without a column name",
         [&](json& d) {
             const json bare = {{"column", nullptr}, {"value", "INTEGER PRIMARY KEY"}};
             // The nameless entry adds a second column, so the row {1, 2} fits the two columns.
             d["tables"] = withSchema({column("id", "INTEGER"), bare}, {{1, 2}});
         },
         ""},
        {"CHECK entry, row of its columns",
         [&](json& d) {
             const json row = json::array({1});
             // The CHECK entry makes no column, so a row with one value fits the single column a.
             d["tables"] = withSchema({column("a", "INTEGER"), {{"value", "CHECK (a > 0)"}}}, json::array({row}));
         },
         ""},
        {"CHECK entry, row of one more",
         [&](json& d) { d["tables"] = withSchema({column("a", "INTEGER"), {{"value", "CHECK (a > 0)"}}}, {{1, 2}}); },
         moreValues},
        {"second entry of a table",
         [&](json& d) {
             // The first entry makes t with the single column a. The second entry's two-valued row
             // is then too long for it.
             d["tables"] = json::array({table("t", json::array({column("a", "INTEGER")}), json::array()),
                                        table("t", json::array({column("a", "INTEGER"), column("b", "TEXT")}),
                                              json::array({{1, "x"}}))});
         },
         moreValues},
        {"full rows without a table",
         [&](json& d) { d["tables"].push_back({{"name", "ghost"}, {"values", json::array({json::array({1})})}}); },
         "createTableData: Table ghost does not exist"},
        // Names and statement texts.
        {"column name", [&](json& d) { d["tables"] = withSchema({column("v; DROP", "TEXT")}, json::array()); },
         "Table \"t\": column name \"v; DROP\" is not an identifier"},
        {"table name", [&](json& d) { d["tables"][0]["name"] = "t (x); DROP TABLE t; --"; },
         "Table \"t (x); DROP TABLE t; --\": table name is not an identifier"},
        {"index name", [&](json& d) { d["tables"][0]["indexes"] = {{{"name", "i x"}, {"value", "b"}}}; },
         "Table \"t\": index name \"i x\" is not an identifier"},
        {"view name", [&](json& d) { d["views"] = {{{"name", "v;"}, {"value", "SELECT 1"}}}; },
         "View \"v;\": view name is not an identifier"},
        {"column type",
         [&](json& d) { d["tables"] = withSchema({column("v", "TEXT); DROP TABLE t; --")}, json::array()); },
         "Error: more than one statement in \"CREATE TABLE IF NOT EXISTS t (v TEXT); DROP TABLE t; --);\""},
        {"column type in a partial description",
         [&](json& d) {
             // The injected column type is refused in partial mode as well.
             d["mode"] = "partial";
             d["tables"] = withSchema({column("v", "TEXT); DROP TABLE t; --")}, json::array());
         },
         "Error: more than one statement in \"CREATE TABLE IF NOT EXISTS t (v TEXT); DROP TABLE t; --);\""},
        {"index of a column the table lacks",
         [&](json& d) { d["tables"][0]["indexes"] = {{{"name", "i"}, {"value", "nocol"}}}; },
         "Error: execute failed rc: 1 message: no such column: nocol"},
        {"trigger holding a second statement in a partial description",
         [&](json& d) {
             d["mode"] = "partial";
             d["tables"][0]["triggers"] = {
                 {{"name", "tr"}, {"timeevent", "AFTER INSERT"}, {"logic", "BEGIN SELECT 1; END; DROP TABLE t; --"}}};
         },
         "Error: more than one statement in \"CREATE TRIGGER IF NOT EXISTS tr AFTER INSERT ON t  BEGIN SELECT 1; END; "
         "DROP TABLE t; --;\""},
        {"constraint the engine refuses",
         [&](json& d) { d["tables"] = withSchema({column("id", "INTEGER PRIMARY KEY KEY")}, json::array()); },
         "Error: execute failed rc: 1 message: near \"KEY\": syntax error"},
        {"view without a select", [&](json& d) { d["views"] = {{{"name", "v"}, {"value", ""}}}; },
         "no name and value"},
        // The description's own members.
        {"version beyond 32 bits", [&](json& d) { d["version"] = 1LL << 40; },
         "Error Set Version: version 1099511627776 is out of range"},
        {"mode Full", [&](json& d) { d["mode"] = "Full"; }, "Json mode \"Full\" should be 'full' or 'partial'"},
        {"mode Full without tables",
         [&](json& d) {
             d["mode"] = "Full";
             d["tables"] = json::array();
         },
         "Json mode \"Full\" should be 'full' or 'partial'"},
        {"expData beside the description's keys", [&](json& d) { d["expData"] = "abc"; },
         "A description does not hold \"expData\": the encrypted form holds it alone"},
        {"database \"\"", [&](json& d) { d["database"] = ""; },
         "Database name \"\" is not allowed: empty, \".\" and \"..\" name no database"},
        {"database \".\"", [&](json& d) { d["database"] = ".db"; },
         "Database name \".db\" is not allowed: empty, \".\" and \"..\" name no database"},
        {"database \"..\"", [&](json& d) { d["database"] = ".."; },
         "Database name \"..\" is not allowed: empty, \".\" and \"..\" name no database"},
        {"database outside the folder", [&](json& d) { d["database"] = "../up"; },
         "Database name ../upSQLite.db is not inside the database folder"},
        {"partial description",
         [&](json& d) {
             d["mode"] = "partial";
             d["tables"] = withRow({1, "x"});
         },
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string db = "agree" + std::to_string(++n);
        // Each case imports into its own name, agreeN, so no case is decided by a database an
        // earlier case made.
        json text = description(db, "full", withRow({1, "x"}));
        c.change(text);
        const json valid = call("isJsonValid", {{"jsonstring", text.dump()}});
        // Both methods get the same text. For a refused case, the two messages must be equal after
        // their method prefixes.
        const json imported = call("importFromJson", {{"jsonstring", text.dump()}});
        if (c.refusal.empty()) {
            EXPECT_EQ(valid["result"], (json{{"result", true}}));
            EXPECT_TRUE(imported.contains("result")) << imported.dump();
        } else {
            EXPECT_EQ(rejection(valid), "isJsonValid: " + c.refusal);
            EXPECT_EQ(rejection(imported), "importFromJson: " + c.refusal);
        }
        // A valid case must leave a file for its name; a refused one must leave none.
        EXPECT_EQ(filesOf(db).empty(), !c.refusal.empty());
    }
    // No file was made for an empty name or a name beginning with a dot, and nothing was written
    // above the database folder by "../up".
    EXPECT_TRUE(filesOf("SQLite").empty());
    EXPECT_TRUE(filesOf(".").empty());
    EXPECT_FALSE(fs::exists(documents().parent_path() / "upSQLite.db"));
}

// A description that does not parse is refused naming the place and the
// fault, and neither the refusal, the transport's own answer to a line that
// does not parse, nor the log quotes what was read there.
TEST_F(SqliteRoundTripE2E, ATextThatDoesNotParseIsRefusedByItsPlaceNeverItsText) {
    const std::string password = "Hunter2-Correct-Horse";
    // The cut text of docs/plugins/PelloraSQLite.md.
    const std::string start = R"({"database": "keys", "tables": [{"values": [[")";
    // The parser's text, up to the byte position where it stopped.
    const std::string notValid = "dataCorrupted(The given data was not valid JSON. Parse error at byte ";
    // start is 46 bytes and the password 21, so the cut text ends at byte 67. The missing closing
    // quote is reported at byte 68, one past the end.
    const std::string cut = "68";
    // Replacing the password's eighth character puts the control character at byte 46 + 8 = 54,
    // counting from 1.
    const std::string control = std::to_string(start.size() + 8);
    struct Case {
        std::string method, text, refusal;
    } cases[] = {
        {"importFromJson", start + password,
         "importFromJson: Stringify Json Object not Valid " + notValid + cut + ", line 1, column " + cut +
             ": syntax error while parsing value - invalid string: missing closing quote)"},
        {"isJsonValid", start + password,
         "isJsonValid: " + notValid + cut + ", line 1, column " + cut +
             ": syntax error while parsing value - invalid string: missing closing quote)"},
        {"importFromJson", start + std::string(password).replace(7, 1, "\x1f") + "\"]]}]}",
         "importFromJson: Stringify Json Object not Valid " + notValid + control + ", line 1, column " + control +
             ": syntax error while parsing value - invalid string: control character U+001F (US) must be escaped "
             "to \\u001F)"},
        {"isJsonValid", start + std::string(password).replace(7, 1, "\t") + "\"]]}]}",
         "isJsonValid: " + notValid + control + ", line 1, column " + control +
             ": syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped "
             "to \\u0009 or \\t)"},
    };
    for (const auto& c : cases) {
        const json answer = call(c.method, {{"jsonstring", c.text}});
        EXPECT_EQ(rejection(answer), c.refusal) << c.method;
        // No part of the password shows in the answer, whatever the refusal.
        EXPECT_EQ(answer.dump().find("Hunter2"), std::string::npos) << answer.dump();
    }
    // No refused text left a database file named "keys".
    EXPECT_TRUE(filesOf("keys").empty());

    // A request line cut inside the password: the transport's answer quotes none of it.
    program_->sendRaw(
        R"({"jsonrpc": "2.0", "id": 9, "method": "PelloraSQLite.isJsonValid", "params": {"jsonstring": ")" + password);
    // A request line that does not parse gets the JSON-RPC parse error, with id null, and nothing
    // quoted from the line.
    EXPECT_EQ(program_->waitForAnswer(nullptr),
              json::parse(R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Parse error"}})"));
    // Closing input ends the program. Only after its exit is standard error complete enough to
    // search.
    program_->closeInput();
    ASSERT_EQ(program_->waitForExit(), 0);
    EXPECT_EQ(program_->standardError().find("Hunter2"), std::string::npos) << program_->standardError();
}

// An entry without a column name is joined into the table statement as its
// text alone, so "INTEGER PRIMARY KEY" makes a column named INTEGER.
TEST_F(SqliteRoundTripE2E, AnEntryWithoutAColumnNameIsTheColumnTheEngineReadsInItsText) {
    // The nameless entry's text is joined into the table statement, so the engine reads a column
    // named INTEGER that is the primary key.
    const json schema = {column("id", "INTEGER"), {{"column", nullptr}, {"value", "INTEGER PRIMARY KEY"}}};
    const json text = description("bare", "full", json::array({table("t", schema, {{1, 2}})}));
    result("importFromJson", {{"jsonstring", text.dump()}});
    openDatabase("bare");
    EXPECT_EQ(rows("bare", "SELECT name, pk FROM pragma_table_info('t');"),
              (json{{{"name", "id"}, {"pk", 0}}, {{"name", "INTEGER"}, {"pk", 1}}}));
    // The row's second value lands in the column named INTEGER.
    EXPECT_EQ(rows("bare", "SELECT * FROM t;"), (json{{{"id", 1}, {"INTEGER", 2}}}));
}

// A failed import removes the file it made; a file that was there before
// keeps its data.
TEST_F(SqliteRoundTripE2E, AFailedImportLeavesNoFileBehind) {
    openDatabase("kept");
    execute("kept", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'kept');");
    // kept is closed before the imports, so an overwriting import can replace its file.
    result("closeConnection", {{"database", "kept"}});

    // The three table sets fail in different ways: partial rows for a table that does not exist, a
    // cell that is an object, and a schema the engine refuses.
    const json missingTable = json::array({{{"name", "missing"}, {"values", json::array({json::array({1})})}}});
    const json badCell =
        json::array({table("t", json::array({column("id", "INTEGER PRIMARY KEY")}), json::array({json::array({json::object()})}))});
    const json badSchema =
        json::array({table("t", json::array({column("id", "INTEGER PRIMARY KEY KEY")}), json::array({json::array({1})}))});
    struct Case {
        std::string database, mode;
        json tables;
        bool overwrite;
        std::string refusal;
    };
    // An empty refusal only skips the text check; the import must still fail. The last case
    // overwrites kept with a bad schema, and kept's data must survive it.
    const Case cases[] = {
        {"new1", "partial", missingTable, false, "importFromJson: createTableData: Table missing does not exist"},
        {"new2", "full", badCell, false,
         "importFromJson: Table \"t\" row 0 column \"id\": value is not a text, number, byte array or null"},
        {"new3", "full", badSchema, false, ""},
        {"kept", "partial", missingTable, false, "importFromJson: createTableData: Table missing does not exist"},
        {"kept", "full", badSchema, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database + " " + c.mode);
        json text = description(c.database, c.mode, c.tables);
        text["overwrite"] = c.overwrite;
        const json answer = call("importFromJson", {{"jsonstring", text.dump()}});
        // Every case must be answered with an error.
        ASSERT_TRUE(answer.contains("error")) << answer.dump();
        if (!c.refusal.empty()) {
            EXPECT_EQ(rejection(answer), c.refusal);
        }
        // kept keeps exactly its one file. A new name must leave no file at all.
        if (c.database == "kept") {
            EXPECT_EQ(filesOf("kept"), (std::vector<std::string>{"keptSQLite.db"}));
        } else {
            EXPECT_TRUE(filesOf(c.database).empty());
        }
    }
    EXPECT_TRUE(filesOf(".").empty());  // no temporary file of the overwriting import stays
    openDatabase("kept");
    // kept still holds its row after both refused imports.
    EXPECT_EQ(rows("kept", "SELECT v FROM t;"), json::array({{{"v", "kept"}}}));
}

}  // namespace
