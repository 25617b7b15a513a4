// Over the transport, as a web application using synchronisation writes: no
// row of a synchronised table goes without the mark the peer needs (a REPLACE
// that removes another row, and a cascade from a DELETE or a DROP TABLE of a
// table without the sync columns or from a REPLACE on any parent, are undone
// and refused; a REPLACE of a row's own key, a new parent row, an upsert, an
// empty group's delete and a drop whose cascade meets no live row run), the
// application's triggers fire and count as before,
// in tables with rowids and without, and an object binds as a blob only when
// its keys are byte positions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// The tests look for this text with find(), so a refusal may carry more around it. The NOT NULL
// test expects this text and the SQLite error in the same failure.
const std::string replaceRefusal =
    "Undone: the REPLACE removed other rows of users, a synchronised table, without a mark for the peer: write with "
    "INSERT … ON CONFLICT(…) DO UPDATE instead";
// The text names grp and users, so it matches only the schemas here that use those two names for
// the parent and the synchronised child.
const std::string cascadeRefusal =
    "Undone: deleting from grp removes rows of users, a synchronised table, by its foreign keys without a mark for "
    "the peer: delete those rows first, and delete from grp once an export has carried them";
// Matched as a substring, like the other two. It is expected for every form of DROP TABLE grp
// while grp still has users whose deletion no export has carried.
const std::string dropRefusal =
    "Undone: dropping grp removes rows of users, a synchronised table, by its foreign keys without a mark for the "
    "peer: delete those rows first, and drop grp once an export has carried them";

// Each test starts from a fresh device root with the program started and database "s" connected
// and opened, so no rows or tables carry over between tests.
class SqliteSyncRowsE2E : public DeviceRootTest {
protected:
    SqliteSyncRowsE2E() : DeviceRootTest("pellora-sync-rows-e2e-") {}

    // The base SetUp runs before startOnRoot, and createConnection runs before open. Both go
    // through result(), so a failure is recorded but the test still runs and fails on its own
    // checks.
    void SetUp() override {
        DeviceRootTest::SetUp();
        startOnRoot();
        result("createConnection", {{"database", "s"}});
        result("open", {{"database", "s"}});
    }

    // Sets the database to "s" over any value the caller passed and adds the plugin prefix. The
    // raw answer comes back, error or not, so tests that expect a refusal use this rather than
    // result().
    json call(const std::string& method, json params) {
        params["database"] = "s";
        return program_->call("PelloraSQLite." + method, params);
    }

    // Records a failure when the answer has no "result", and returns an empty object then.
    // Indexing that object gives null, which rows() hands back unchanged, so the comparison that
    // follows fails visibly.
    json result(const std::string& method, const json& params) {
        const json answer = call(method, params);
        EXPECT_TRUE(answer.contains("result")) << method << " " << params.dump() << ": " << answer.dump();
        return answer.value("result", json::object());
    }

    // Several statements may be joined with semicolons in one string, as the schemas below are.
    void execute(const std::string& statements) { result("execute", {{"statements", statements}}); }

    // The rows of a query, without the column entry.
    json rows(const std::string& sql) {
        json values = result("query", {{"statement", sql}, {"values", json::array()}})["values"];
        if (!values.empty()) values.erase(values.begin());
        return values;
    }

    // Ordering by id makes the comparisons independent of storage order. sql_deleted shows whether
    // a row was removed or only marked.
    json users() { return rows("SELECT id, email, sql_deleted FROM users ORDER BY id;"); }

    // Tests call this after creating and seeding their tables. The seed rows therefore exist
    // before the sync table, and the later deletes of them go through the marking path.
    void synchronise() {
        result("createSyncTable", json::object());
        result("setSyncDate", {{"syncdate", "2021-01-01T10:00:00.000Z"}});
    }

    // A call of the table below as the web application sends it.
    struct Call {
        const char* method;
        json options;
    };
    // Values default to an empty array, so statements without placeholders need no second
    // argument.
    static Call run(const std::string& statement, json values = json::array()) {
        return {"run", {{"statement", statement}, {"values", std::move(values)}}};
    }
    // Used with a RETURNING clause, so an INSERT can be sent through the query path.
    static Call queryCall(const std::string& statement, json values) {
        return {"query", {{"statement", statement}, {"values", std::move(values)}}};
    }
    // Takes one string that may hold several statements, as the cascade and drop tests use to put
    // an INSERT before the refused statement.
    static Call executeCall(const std::string& statements) { return {"execute", {{"statements", statements}}}; }
    // Wraps one statement in a one-entry set. The values may be a flat array for one run, or an
    // array of arrays with one run per inner array, e.g. {{12,"t@x"},{13,"a@x"}} runs twice.
    static Call executeSetCall(const std::string& statement, json values) {
        return {"executeSet", {{"set", json::array({{{"statement", statement}, {"values", std::move(values)}}})}}};
    }
};

// deleted defaults to 0 so live rows read briefly. JSON object equality ignores key order, so only
// the three values matter.
json user(int id, const std::string& email, int deleted = 0) {
    return {{"id", id}, {"email", email}, {"sql_deleted", deleted}};
}

TEST_F(SqliteSyncRowsE2E, AReplaceThatRemovesAnotherRowIsUndoneWhileOwnKeyReplacesAndUpsertsRun) {
    // The UNIQUE email lets a REPLACE with an email already in use remove a different row. id is
    // the rowid, so reusing it replaces the row itself.
    execute("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
            "last_modified INTEGER DEFAULT 0);"
            "INSERT INTO users (id, email) VALUES (1, 'a@x'), (2, 'b@x'), (3, 'c@x');");
    synchronise();
    // The cases run in order on whatever rows the earlier ones left. The first four each take an
    // email held by another row (10 takes a@x from 1, 3 takes b@x from 2, 11 takes c@x from 3, 13
    // takes a@x from 1). In the fourth, the harmless row 12 is also absent afterwards, because the
    // whole set is undone.
    const struct {
        Call call;
        json after;  // null: refused, and the rows stay as they were
    } cases[] = {
        {run("REPLACE INTO users(id,email,last_modified) VALUES (10,'a@x',strftime('%s','now'))"), nullptr},
        {run("UPDATE OR REPLACE users SET email='b@x', last_modified=strftime('%s','now') WHERE id=3"), nullptr},
        {executeCall("INSERT OR REPLACE INTO users (id, email) VALUES (11, 'c@x');"), nullptr},
        {executeSetCall("REPLACE INTO users (id, email) VALUES (?, ?)", {{12, "t@x"}, {13, "a@x"}}), nullptr},
        {run("REPLACE INTO users (id, email) VALUES (?, ?)", {1, "a2@x"}),
         {user(1, "a2@x"), user(2, "b@x"), user(3, "c@x")}},
        {executeSetCall("INSERT OR REPLACE INTO users (id, email) VALUES (?, ?)", {{2, "b2@x"}, {4, "d@x"}}),
         {user(1, "a2@x"), user(2, "b2@x"), user(3, "c@x"), user(4, "d@x")}},
        {run("INSERT INTO users (id, email) VALUES (5, 'c@x') ON CONFLICT(email) DO UPDATE SET email = 'c2@x'"),
         {user(1, "a2@x"), user(2, "b2@x"), user(3, "c2@x"), user(4, "d@x")}},
        {run("INSERT INTO users (id, email) VALUES (4, 'z@x') ON CONFLICT(id) DO UPDATE SET email = 'd2@x'"),
         {user(1, "a2@x"), user(2, "b2@x"), user(3, "c2@x"), user(4, "d2@x")}},
    };
    // Starts as the seed rows and is replaced only by a case that runs, so a refused case is
    // checked against the last accepted state.
    json expected{user(1, "a@x"), user(2, "b@x"), user(3, "c@x")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.options.dump());
        const json answer = call(c.call.method, c.call.options);
        // A null "after" means the answer must carry the REPLACE refusal, and the expected rows
        // stay as they were.
        if (c.after.is_null()) {
            EXPECT_NE(rejection(answer).find(replaceRefusal), std::string::npos) << answer;
        } else {
            EXPECT_TRUE(answer.contains("result")) << answer;
            expected = c.after;
        }
        // Checked after every case, so a refusal that left part of its work behind would show here
        // rather than at the end.
        EXPECT_EQ(users(), expected);
    }
}

// The rows a REPLACE removes where it is hard to see: through what a trigger
// writes, a null the column's default takes the place of, and an
// offline-made row whose negative id a new row's picked rowid reads as.
TEST_F(SqliteSyncRowsE2E, AReplaceThroughATriggerADefaultOrAPickedRowidIsUndoneToo) {
    // With NOT NULL DEFAULT '', a NULL email under REPLACE conflict handling takes the default ''.
    // That default collides with row 1. Row -1 holds 'a@x', which the REPLACE without an id
    // collides with.
    execute("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL DEFAULT '' UNIQUE, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO users (id, email) VALUES (-1, 'a@x'), (1, ''), (2, 'b@x');"
            "CREATE TABLE inbox (id INTEGER PRIMARY KEY, email TEXT);"
            "CREATE TRIGGER deliver AFTER INSERT ON inbox BEGIN "
            "INSERT INTO users (id, email) VALUES (NEW.id + 100, NEW.email); END;");
    synchronise();
    // None of the refused calls may change these three rows, including the negative id.
    const json all{user(-1, "a@x"), user(1, ""), user(2, "b@x")};
    // The inbox insert fires the trigger, which writes user 101 with b@x and so removes user 2.
    // The two NULL-email REPLACEs remove user 1 through the default ''. The last removes user -1
    // through 'a@x'.
    const Call refused[] = {
        run("INSERT OR REPLACE INTO inbox (id, email) VALUES (1, 'b@x')"),
        run("REPLACE INTO users (id, email) VALUES (?, ?)", {10, nullptr}),
        executeSetCall("REPLACE INTO users (id, email) VALUES (?, ?)", {{10, nullptr}}),
        run("REPLACE INTO users (email) VALUES ('a@x')"),
    };
    // Each refusal is checked on its own, with all rows intact before the next call.
    for (const Call& c : refused) {
        SCOPED_TRACE(c.options.dump());
        EXPECT_NE(rejection(call(c.method, c.options)).find(replaceRefusal), std::string::npos);
        EXPECT_EQ(users(), all);
    }
    // inbox 2 makes the trigger write user 102 with c@x. No email collides, so the write and the
    // trigger's row are kept.
    EXPECT_TRUE(call("run", run("INSERT OR REPLACE INTO inbox (id, email) VALUES (2, 'c@x')").options)
                    .contains("result"));
    EXPECT_EQ(users(), (json{user(-1, "a@x"), user(1, ""), user(2, "b@x"), user(102, "c@x")}));
}

// grp has no sync columns; its users are removed with it (ON DELETE CASCADE).
// User 5 is marked deleted, group 3 has no users.
TEST_F(SqliteSyncRowsE2E, ADeleteWhoseCascadeRemovesRowsNoExportCarriedIsUndone) {
    // grp has last_modified but no sql_deleted, so a delete on it is not marked. Deleting a group
    // takes its users by ON DELETE CASCADE.
    execute("CREATE TABLE grp (id INTEGER PRIMARY KEY, name TEXT, last_modified INTEGER);"
            "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT, gid INTEGER REFERENCES grp(id) ON DELETE CASCADE, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO grp (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'empty');"
            "INSERT INTO users (id, email, gid) VALUES (1, 'a@x', 1), (2, 'b@x', 1), (3, 'c@x', 1), (4, 'd@x', 2), "
            "(5, 'e@x', 2);");
    // Synchronised after seeding, so the DELETE of user 5 that follows marks it (sql_deleted 1)
    // instead of removing it, as allUsers shows.
    synchronise();
    result("run", {{"statement", "DELETE FROM users WHERE id = 5"}, {"values", json::array()}});
    const json allUsers{user(1, "a@x"), user(2, "b@x"), user(3, "c@x"), user(4, "d@x"), user(5, "e@x", 1)};
    // ASSERT, because every later check assumes user 5 is marked and the other four are live.
    ASSERT_EQ(users(), allUsers);

    // Each form deletes group 2. Its cascade would take live user 4 and user 5, whose mark no
    // export has carried yet.
    const Call refused[] = {
        run("DELETE FROM grp WHERE id = 2"),
        run("DELETE FROM grp WHERE id = ?", json::array({2})),
        executeCall("DELETE FROM grp WHERE id = 2;"),
        executeSetCall("DELETE FROM grp WHERE name = ?", json::array({"two"})),
    };
    for (const Call& c : refused) {
        SCOPED_TRACE(c.options.dump());
        // After each refusal, neither table may lose a row. The cascade and the parent delete are
        // undone together.
        EXPECT_NE(rejection(call(c.method, c.options)).find(cascadeRefusal), std::string::npos);
        EXPECT_EQ(users(), allUsers);
        EXPECT_EQ(rows("SELECT id FROM grp ORDER BY id;"), (json{{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}));
    }

    // Group 3 has no users, so its cascade meets no row and the delete runs.
    result("run", {{"statement", "DELETE FROM grp WHERE id = 3"}, {"values", json::array()}});
    EXPECT_EQ(rows("SELECT id FROM grp ORDER BY id;"), (json{{{"id", 1}}, {{"id", 2}}}));

    // As the refusal says: the users first, then the group once an export
    // has carried them (marked after the sync date, in an earlier second
    // than the export).
    result("run", {{"statement", "DELETE FROM users WHERE gid = 2"}, {"values", json::array()}});
    // The existing comment places this fixed value after the sync date and in an earlier second
    // than the export. The delete of group 2 depends on exactly that.
    const std::string markedIn2021 = "UPDATE users SET last_modified = 1609496200 WHERE ";
    // Both users of group 2 are already marked by the DELETE above. This only moves their
    // last_modified so the partial export that follows counts them as carried.
    result("run", {{"statement", markedIn2021 + "gid = 2"}, {"values", json::array()}});
    // The partial export is what makes the marked rows count as carried for the later delete of
    // group 2.
    result("exportToJson", {{"jsonexportmode", "partial"}});
    // A mark in the export's own second waits for the next export.
    result("run", {{"statement", "UPDATE users SET last_modified = (SELECT sync_date FROM sync_table WHERE id = 2) "
                                 "WHERE id = 5"},
                   {"values", json::array()}});
    // User 5 now carries the export's own sync date, so it no longer counts as carried, and the
    // cascade is refused again.
    EXPECT_NE(rejection(call("run", run("DELETE FROM grp WHERE id = 2").options)).find(cascadeRefusal),
              std::string::npos);
    // A count is enough here: none of the five users may be gone after the refusal.
    EXPECT_EQ(users().size(), 5u);
    // Moving user 5 back before the export lets the cascade through. The delete then removes users
    // 4 and 5 outright, not just marks them.
    result("run", {{"statement", markedIn2021 + "id = 5"}, {"values", json::array()}});
    result("run", {{"statement", "DELETE FROM grp WHERE id = 2"}, {"values", json::array()}});
    EXPECT_EQ(users(), (json{user(1, "a@x"), user(2, "b@x"), user(3, "c@x")}));
    EXPECT_EQ(rows("SELECT id FROM grp ORDER BY id;"), (json{{{"id", 1}}}));
}

// With foreign keys on, a DROP TABLE deletes the table's rows first, and
// their foreign keys act as a DELETE's do. No member is in a team.
TEST_F(SqliteSyncRowsE2E, ADropWhoseCascadeRemovesRowsNoExportCarriedIsUndone) {
    // team has no sync columns, and members cascade from it. The only member has a NULL tid, so
    // dropping team deletes no member.
    execute("CREATE TABLE grp (id INTEGER PRIMARY KEY, name TEXT, last_modified INTEGER);"
            "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT, gid INTEGER REFERENCES grp(id) ON DELETE CASCADE, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "CREATE TABLE team (id INTEGER PRIMARY KEY);"
            "CREATE TABLE members (id INTEGER PRIMARY KEY, tid INTEGER REFERENCES team(id) ON DELETE CASCADE, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO grp (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'empty'); INSERT INTO team VALUES (1), (2);"
            "INSERT INTO users (id, email, gid) VALUES (4, 'd@x', 2), (5, 'e@x', 2);"
            "INSERT INTO members (id, tid) VALUES (1, NULL);");
    synchronise();
    const json allUsers{user(4, "d@x"), user(5, "e@x")};
    // sync_table is left out by the query below, so this lists only the test's four tables.
    const json tables{{{"name", "grp"}}, {{"name", "members"}}, {{"name", "team"}}, {{"name", "users"}}};
    // A lambda, so each check reads the schema as it is after the call just made.
    const auto userTables = [&] {
        return rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sync_table' ORDER BY name;");
    };

    // The execute form inserts group 9 and drops team around the refused drop. The checks below
    // show group 9 absent and team present, so the whole call is undone.
    const Call refused[] = {
        run("DROP TABLE grp"),
        run("DROP TABLE IF EXISTS grp"),
        executeCall("INSERT INTO grp (id, name) VALUES (9, 'nine'); DROP TABLE grp; DROP TABLE team;"),
        executeSetCall("DROP TABLE grp", json::array()),
    };
    for (const Call& c : refused) {
        SCOPED_TRACE(c.options.dump());
        // After each refusal, no table may be dropped and no user or group may be lost.
        EXPECT_NE(rejection(call(c.method, c.options)).find(dropRefusal), std::string::npos);
        EXPECT_EQ(userTables(), tables);
        EXPECT_EQ(users(), allUsers);
        EXPECT_EQ(rows("SELECT id FROM grp ORDER BY id;"), (json{{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}));
    }

    // The drop deletes team's rows first, but no member points at a team. The drop runs and member
    // 1 stays.
    result("run", {{"statement", "DROP TABLE team"}, {"values", json::array()}});
    EXPECT_EQ(userTables(), (json{{{"name", "grp"}}, {{"name", "members"}}, {{"name", "users"}}}));
    EXPECT_EQ(rows("SELECT id FROM members;"), (json{{{"id", 1}}}));

    // As the refusal says: the users first, then the table once an export
    // has carried them (marked in an earlier second than the export).
    result("run", {{"statement", "DELETE FROM users WHERE gid = 2"}, {"values", json::array()}});
    // Without a WHERE, this stamps both marked users with the value placed before the export.
    result("run", {{"statement", "UPDATE users SET last_modified = 1609496200"}, {"values", json::array()}});
    result("exportToJson", {{"jsonexportmode", "partial"}});
    // Both users are now carried, so the drop runs, and its cascade removes them outright (users()
    // is empty).
    result("run", {{"statement", "DROP TABLE grp"}, {"values", json::array()}});
    EXPECT_EQ(userTables(), (json{{{"name", "members"}}, {{"name", "users"}}}));
    EXPECT_EQ(users(), json::array());
}

// Dropping users itself is not refused even though it has rows. grp can then be dropped because no
// users remain to cascade to, leaving only sync_table.
TEST_F(SqliteSyncRowsE2E, ASynchronisedTableItselfIsDroppedAsBefore) {
    execute("CREATE TABLE grp (id INTEGER PRIMARY KEY, name TEXT, last_modified INTEGER);"
            "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT, gid INTEGER REFERENCES grp(id) ON DELETE CASCADE, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO grp (id, name) VALUES (2, 'two'); INSERT INTO users (id, email, gid) VALUES (4, 'd@x', 2);");
    synchronise();
    // Uses call() rather than result() so that a refusal shows its full answer in the failure
    // message.
    const json answer = call("run", {{"statement", "DROP TABLE users"}, {"values", json::array()}});
    EXPECT_TRUE(answer.contains("result")) << answer;
    result("execute", {{"statements", "DROP TABLE grp;"}});
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              (json{{{"name", "sync_table"}}}));
}

TEST_F(SqliteSyncRowsE2E, ARefusedStatementInsideATransactionLeavesTheEarlierOnesInIt) {
    execute("CREATE TABLE grp (id INTEGER PRIMARY KEY);"
            "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, gid INTEGER REFERENCES grp(id) ON DELETE "
            "CASCADE, sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO grp VALUES (1); INSERT INTO users (id, email, gid) VALUES (1, 'a@x', 1);");
    synchronise();
    // Opened by the test, so the calls below run with their transaction option false inside it.
    result("beginTransaction", json::object());
    // Takes the Call by value, so the option is set on a copy and the builders' results stay
    // unchanged.
    const auto inTransaction = [](Call c) {
        c.options["transaction"] = false;
        return c;
    };
    // User 2 exists only inside the open transaction. The refused statements must not undo it.
    const Call first = inTransaction(run("INSERT INTO users (id, email, gid) VALUES (2, 'b@x', 1)"));
    result(first.method, first.options);
    // The REPLACE of id 3 takes b@x from user 2. The delete of group 1 would cascade to users 1
    // and 2. The UPDATE OR REPLACE gives user 1 the email of user 2.
    const struct {
        Call call;
        std::string refusal;
    } refused[] = {
        {inTransaction(run("REPLACE INTO users (id, email) VALUES (3, 'b@x')")), replaceRefusal},
        {inTransaction(executeCall("DELETE FROM grp WHERE id = 1;")), cascadeRefusal},
        {inTransaction(executeSetCall("UPDATE OR REPLACE users SET email = ? WHERE id = 1", json::array({"b@x"}))), replaceRefusal},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.call.options.dump());
        EXPECT_NE(rejection(call(c.call.method, c.call.options)).find(c.refusal), std::string::npos);
        // Each refusal undoes only its own statement. The test's transaction must stay active for
        // the calls that follow.
        EXPECT_EQ(result("isTransactionActive", json::object())["result"], true);
        EXPECT_EQ(users(), (json{user(1, "a@x"), user(2, "b@x")}));
    }
    // Committing shows that user 2, written before the refusals, survives them.
    result("commitTransaction", json::object());
    EXPECT_EQ(users(), (json{user(1, "a@x"), user(2, "b@x")}));
}

// A run that fails part way (a later value array, a NOT NULL column) after its
// REPLACE removed a row keeps none of it, inside the app's transaction too.
TEST_F(SqliteSyncRowsE2E, AFailureAfterTheReplaceRemovedARowUndoesTheWholeStatement) {
    // name is NOT NULL with no default, so a NULL name fails instead of being replaced.
    execute("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT NOT NULL, "
            "sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "INSERT INTO users (id, email, name) VALUES (1, 'a@x', 'a'), (2, 'b@x', 'b'), (3, 'c@x', 'c');");
    synchronise();
    // Read before any attempt, so both loop rounds compare against the seeded rows.
    const json all = rows("SELECT id, email FROM users ORDER BY id;");
    // Row 12 takes b@x and so removes user 2. Row 13 then fails on its NULL name. Afterwards user
    // 2 must be back and row 12 absent.
    Call set = executeSetCall("INSERT OR REPLACE INTO users (id, email, name) VALUES (?, ?, ?)",
                              {{12, "b@x", "n"}, {13, "m@x", nullptr}});
    set.options["transaction"] = false;
    const std::string notNull = "NOT NULL constraint failed: users.name";
    // Runs once alone and once inside a transaction the test commits. The commit would keep any
    // part of the statement left behind, so the check after it proves nothing was kept.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        if (inTransaction) result("beginTransaction", json::object());
        const std::string failure = rejection(call(set.method, set.options));
        EXPECT_NE(failure.find(notNull), std::string::npos) << failure;
        // The failure reports the SQLite error and the REPLACE refusal together.
        EXPECT_NE(failure.find(replaceRefusal), std::string::npos) << failure;
        if (inTransaction) result("commitTransaction", json::object());
        EXPECT_EQ(rows("SELECT id, email FROM users ORDER BY id;"), all);
    }
}

// Another connection's read keeps the commit out: the statement fails, as an
// unwatched one does, and leaves no transaction behind to swallow later writes.
TEST_F(SqliteSyncRowsE2E, AReplaceWhoseCommitIsKeptOutLeavesNoTransactionBehind) {
    execute("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
            "last_modified INTEGER DEFAULT 0);"
            "INSERT INTO users (id, email) VALUES (1, 'a@x'), (2, 'b@x');");
    synchronise();
    // Sends through the same program but with readonly true, which opens a second connection to
    // the same database instead of the one call() uses.
    const auto readOnly = [&](const std::string& method, json params) {
        params["database"] = "s";
        params["readonly"] = true;
        return program_->call("PelloraSQLite." + method, params);
    };
    ASSERT_TRUE(readOnly("createConnection", json::object()).contains("result"));
    ASSERT_TRUE(readOnly("open", json::object()).contains("result"));
    // BEGIN and then a SELECT leave the read-only connection inside a read transaction that has
    // read users.
    for (const char* statement : {"BEGIN", "SELECT count(*) FROM users"})
        ASSERT_TRUE(readOnly("query", {{"statement", statement}, {"values", json::array()}}).contains("result"));
    Call replace = run("REPLACE INTO users (id, email) VALUES (1, 'a2@x')");
    replace.options["transaction"] = false;
    // The writing connection's REPLACE is expected to fail with SQLite's lock error while the
    // reader holds its transaction open.
    EXPECT_NE(rejection(call(replace.method, replace.options)).find("database is locked"), std::string::npos);
    // Ends the reader's transaction, so the writes that follow are not blocked.
    ASSERT_TRUE(readOnly("query", {{"statement", "COMMIT"}, {"values", json::array()}}).contains("result"));
    // The failed REPLACE must not leave a transaction open on the writing connection.
    EXPECT_EQ(result("isTransactionActive", json::object())["result"], false);
    Call insert = run("INSERT INTO users (id, email) VALUES (5, 'e@x')");
    insert.options["transaction"] = false;
    result(insert.method, insert.options);
    // Closing and reopening shows only what was committed. Row 5 present and row 1 still a@x mean
    // the insert was committed and the REPLACE left nothing.
    result("close", json::object());
    result("open", json::object());
    EXPECT_EQ(users(), (json{user(1, "a@x"), user(2, "b@x"), user(5, "e@x")}));
}

// The app's trigger deletes row "old" when row "a" is written. The rows
// triggers delete are no REPLACE's doing, in a table with rowids or without.
TEST_F(SqliteSyncRowsE2E, AReplaceBesideTheAppsOwnTriggerIsJudgedAlikeWithAndWithoutRowids) {
    // Only "w" gets WITHOUT ROWID, so the same checks run on a table without rowids and on one
    // with them.
    const char* const tables[] = {"w", "wr"};
    // Each table has a trigger that deletes row 'old' whenever row 'a' is inserted, including the
    // insert a REPLACE makes.
    for (const std::string table : tables) {
        execute("CREATE TABLE " + table + " (k TEXT PRIMARY KEY, u TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
                "last_modified INTEGER DEFAULT 0)" + (table == "w" ? " WITHOUT ROWID" : "") + ";"
                "INSERT INTO " + table + " (k, u) VALUES ('old', '0'), ('a', '1'), ('b', '2');"
                "CREATE TRIGGER " + table + "_tidy AFTER INSERT ON " + table + " WHEN NEW.k = 'a' BEGIN "
                "DELETE FROM " + table + " WHERE k = 'old'; END;");
    }
    // Called after both tables exist and are seeded, so both are synchronised.
    synchronise();
    for (const std::string table : tables) {
        SCOPED_TRACE(table);
        const std::string select = "SELECT k, u FROM " + table + " ORDER BY k;";
        const auto row = [](const char* k, const char* u) { return json{{"k", k}, {"u", u}}; };

        // ('a','2') replaces row 'a' by key and takes u '2' from row 'b', so it removes another
        // row and is refused. Row 'old' comes back with it, so the trigger's delete is undone too.
        const json refused = call("run", run("REPLACE INTO " + table + " (k, u) VALUES ('a', '2')").options);
        EXPECT_NE(rejection(refused).find("Undone: the REPLACE removed other rows of " + table), std::string::npos);
        EXPECT_EQ(rows(select), (json{row("a", "1"), row("b", "2"), row("old", "0")}));

        // ('a','1') keeps row a's own u, so the only row displaced is its own key. The trigger's
        // delete of 'old' is not counted against the REPLACE.
        const json kept = call("run", run("REPLACE INTO " + table + " (k, u) VALUES ('a', '1')").options);
        ASSERT_TRUE(kept.contains("result")) << kept;
        EXPECT_EQ(kept["result"]["changes"]["changes"], 2) << "the insert and the trigger's delete";
        EXPECT_EQ(rows(select), (json{row("a", "1"), row("b", "2")}));
    }
}

// The trigger stamps a row changed without a newer last_modified, once: its
// own update does not fire it again. Row 1 starts in the future, so a second
// firing would stamp again and again.
TEST_F(SqliteSyncRowsE2E, AStampingTriggerFiresOnceAsBefore) {
    // The trigger fires when an update does not raise last_modified. Both rows start at a value
    // above any current time, so the trigger's own stamp also satisfies its WHEN clause and would
    // fire again if the trigger re-entered.
    execute("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
            "last_modified INTEGER DEFAULT 0);"
            "CREATE TRIGGER users_stamp AFTER UPDATE ON users FOR EACH ROW WHEN NEW.last_modified <= OLD.last_modified "
            "BEGIN UPDATE users SET last_modified = CAST(strftime('%s', 'now') AS INTEGER) WHERE id = NEW.id; END;"
            "INSERT INTO users (id, email, last_modified) VALUES (1, 'a@x', 99999999999), (2, 'b@x', 99999999999);");
    synchronise();
    // One update under OR REPLACE and one plain, so the stamping is checked with and without the
    // REPLACE handling.
    const Call updates[] = {
        run("UPDATE OR REPLACE users SET email = 'a2@x' WHERE id = 1"),
        run("UPDATE users SET email = 'b2@x' WHERE id = 2"),
    };
    for (const Call& c : updates) {
        SCOPED_TRACE(c.options.dump());
        const json answer = call(c.method, c.options);
        ASSERT_TRUE(answer.contains("result")) << answer;
        // Two changes: the update and exactly one stamp. A repeated firing would change this
        // count.
        EXPECT_EQ(answer["result"]["changes"]["changes"], 2) << "the update and the trigger's stamp";
    }
    // Every row must have been stamped: below the starting value and above this lower bound on the
    // strftime result.
    for (const json& row : rows("SELECT last_modified FROM users;")) {
        EXPECT_LT(row["last_modified"].get<std::int64_t>(), 99999999999);
        EXPECT_GT(row["last_modified"].get<std::int64_t>(), 1600000000);
    }
}

TEST_F(SqliteSyncRowsE2E, AnObjectBindsAsABlobOnlyWhenItsKeysAreBytePositions) {
    // p has no sync columns, and synchronise() is not called, so only value binding is tested
    // here.
    execute("CREATE TABLE p (id TEXT, lat REAL);");
    const std::string insert = "INSERT INTO p(id, lat) VALUES (?, ?)";
    const std::string notByteDictionary = "is a dictionary that is not a byte dictionary";
    // Each case runs in order and adds a row only when stored.
    const struct {
        Call call;
        // For run the refusal is the bind error; for executeSet and query it is the
        // byte-dictionary message.
        std::string refusal;  // empty: stored
        json stored;
    } cases[] = {
        {run(insert, {"p1", {{"lat", 46}, {"lng", 6}}}), "Run: failed(message: \"Not a SQL type\")", nullptr},
        {run(insert, {"p1", {{"07", 1}}}), "Run: failed(message: \"Not a SQL type\")", nullptr},
        {run(insert, {"p1", {{"-1", 1}}}), "Run: failed(message: \"Not a SQL type\")", nullptr},
        {run(insert, {"p1", {{"0", 300}}}), "Run: failed(message: \"Error in reading buffer\")", nullptr},
        {executeSetCall(insert, {"p1", {{"lat", 46}, {"lng", 6}}}), notByteDictionary, nullptr},
        {queryCall(insert + " RETURNING id", {"p1", {{"lat", 46.5}}}), notByteDictionary, nullptr},
        {run(insert, {"p2", {{"1", 6}, {"0", 46}}}), "", {{"id", "p2"}, {"lat", {46, 6}}}},
        {run(insert, {"p3", json::object()}), "", {{"id", "p3"}, {"lat", json::array()}}},
        {executeSetCall(insert, {"p4", {{"10", 3}, {"2", 1}}}), "", {{"id", "p4"}, {"lat", {1, 3}}}},
    };
    // Grows only on stored cases. A refused insert must add no row.
    json expected = json::array();
    // Stored objects read back as arrays of bytes in numeric key order, with gaps closed.
    // {"1":6,"0":46} gives [46,6], and {"10":3,"2":1} gives [1,3], where string order would put
    // "10" first. An empty object gives an empty array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.options.dump());
        const json answer = call(c.call.method, c.call.options);
        if (!c.refusal.empty()) {
            EXPECT_NE(rejection(answer).find(c.refusal), std::string::npos) << answer;
        } else {
            EXPECT_TRUE(answer.contains("result")) << answer;
            expected.push_back(c.stored);
        }
        // Checked after every case, so a refused bind that still inserted would show.
        EXPECT_EQ(rows("SELECT id, lat FROM p;"), expected);
    }
}

// Lists and their items, both synchronised or only the items, as a shopping
// app saves them: a REPLACE on a list is judged by the items its foreign keys
// take. List 1 holds live items, list 5 none, list 7 only a tombstone an
// export has carried.
class SqliteReplaceOnParentE2E : public SqliteSyncRowsE2E, public ::testing::WithParamInterface<bool> {
protected:
    // true: list has its own sync columns; false: list has only last_modified. item is
    // synchronised in both.
    bool listSynchronised() const { return GetParam(); }

    // After SetUp, list 1 holds live items 1 and 2, list 5 none, and list 7 only item 3. Item 3 is
    // marked deleted, stamped before the partial export, and carried by it.
    void SetUp() override {
        SqliteSyncRowsE2E::SetUp();
        // The partial export reads every table's last_modified.
        const std::string syncColumns = ", sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0";
        // The moves trigger writes a list through INSERT OR REPLACE, so a plain INSERT on moves
        // can replace a list indirectly.
        execute("CREATE TABLE list (id INTEGER PRIMARY KEY, name TEXT" +
                (listSynchronised() ? syncColumns : ", last_modified INTEGER") +
                ");"
                "CREATE TABLE item (id INTEGER PRIMARY KEY, list_id INTEGER REFERENCES list(id) ON DELETE CASCADE" +
                syncColumns +
                ");"
                "CREATE TABLE moves (list_id INTEGER, name TEXT, last_modified INTEGER);"
                "CREATE TRIGGER move AFTER INSERT ON moves BEGIN "
                "INSERT OR REPLACE INTO list (id, name) VALUES (NEW.list_id, NEW.name); END;"
                "INSERT INTO list (id, name) VALUES (1, 'groceries'), (5, 'empty'), (7, 'old');"
                "INSERT INTO item (id, list_id) VALUES (1, 1), (2, 1), (3, 7);");
        synchronise();
        // Synchronised before this DELETE, so item 3 stays as a tombstone with sql_deleted 1.
        result("run", {{"statement", "DELETE FROM item WHERE id = 3"}, {"values", json::array()}});
        result("run", {{"statement", "UPDATE item SET last_modified = 1609496200 WHERE id = 3"},
                       {"values", json::array()}});
        // This export is what makes item 3's tombstone count as carried. The rest of the tests
        // depend on it.
        result("exportToJson", {{"jsonexportmode", "partial"}});
    }

    // Ordered by id so that each test compares whole lists.
    json lists() { return rows("SELECT id, name FROM list ORDER BY id;"); }
    // Reads sql_deleted too, so a tombstone is told apart from a live item.
    json items() { return rows("SELECT id, list_id, sql_deleted FROM item ORDER BY id;"); }
};

json listRow(int id, const std::string& name) { return {{"id", id}, {"name", name}}; }
json itemRow(int id, int list, int deleted = 0) { return {{"id", id}, {"list_id", list}, {"sql_deleted", deleted}}; }

// Lists 2, 3 and 4 are new and list 5 has no items, so REPLACEs on them run. Any REPLACE that hits
// list 1 would cascade to live items 1 and 2 and is refused, directly, by set, after an earlier
// statement, or through the moves trigger.
TEST_P(SqliteReplaceOnParentE2E, AReplaceIsRefusedOnlyWhenItsCascadeTakesItemsNoExportCarried) {
    const std::string cascade =
        "Undone: the REPLACE on list removes rows of item, a synchronised table, by its foreign keys without a "
        "mark for the peer: write with INSERT … ON CONFLICT(…) DO UPDATE instead";
    // Where the REPLACE removes another synchronised list, that is the answer.
    const std::string otherList = listSynchronised() ? "Undone: the REPLACE removed other rows of list, a "
                                                       "synchronised table, without a mark for the peer"
                                                     : cascade;
    // No case may change an item. Item 3 stays a tombstone throughout.
    const json liveItems{itemRow(1, 1), itemRow(2, 1), itemRow(3, 7, 1)};
    // Moving list 5 onto id 1 removes list 1 itself. With a synchronised list that is reported as
    // another list row removed; with a plain list, as the cascade into item.
    const struct {
        Call call;
        std::string refusal;  // empty: it runs
        json lists;           // afterwards; null: as they were
    } cases[] = {
        {run("INSERT OR REPLACE INTO list (id, name) VALUES (?, ?)", {2, "brand-new list"}), "",
         {listRow(1, "groceries"), listRow(2, "brand-new list"), listRow(5, "empty"), listRow(7, "old")}},
        {executeSetCall("REPLACE INTO list (id, name) VALUES (?, ?)", {{3, "c"}, {4, "d"}}), "",
         {listRow(1, "groceries"), listRow(2, "brand-new list"), listRow(3, "c"), listRow(4, "d"),
          listRow(5, "empty"), listRow(7, "old")}},
        {run("INSERT OR REPLACE INTO list (id, name) VALUES (5, 'renamed')"), "",
         {listRow(1, "groceries"), listRow(2, "brand-new list"), listRow(3, "c"), listRow(4, "d"),
          listRow(5, "renamed"), listRow(7, "old")}},
        {run("INSERT OR REPLACE INTO list (id, name) VALUES (?, ?)", {1, "renamed"}), cascade, nullptr},
        {run("REPLACE INTO list (id, name) VALUES (1, 'renamed')"), cascade, nullptr},
        // In its transaction, the statements before the refused one go with it.
        {executeCall("INSERT INTO list (id, name) VALUES (8, 'before'); REPLACE INTO list (id, name) VALUES (1, 'x');"),
         cascade, nullptr},
        {executeSetCall("INSERT OR REPLACE INTO list (id, name) VALUES (?, ?)", {{6, "f"}, {1, "x"}}), cascade,
         nullptr},
        {run("UPDATE OR REPLACE list SET id = 1 WHERE id = 5"), otherList, nullptr},
        {run("INSERT INTO moves (list_id, name) VALUES (1, 'moved')"), cascade, nullptr},
        {run("INSERT INTO moves (list_id, name) VALUES (5, 'moved')"), "",
         {listRow(1, "groceries"), listRow(2, "brand-new list"), listRow(3, "c"), listRow(4, "d"),
          listRow(5, "moved"), listRow(7, "old")}},
    };
    // Taken from the database, so the first case is compared against the lists SetUp left.
    json expectedLists = lists();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.options.dump());
        const json answer = call(c.call.method, c.call.options);
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer.contains("result")) << answer;
        } else {
            EXPECT_NE(rejection(answer).find(c.refusal), std::string::npos) << answer;
        }
        // A refused case has null lists, so the previous expectation is carried over.
        if (!c.lists.is_null()) expectedLists = c.lists;
        EXPECT_EQ(lists(), expectedLists);
        EXPECT_EQ(items(), liveItems);
    }
    // Its only item is a tombstone an export carried: the purge would take it too.
    result("run", {{"statement", "REPLACE INTO list (id, name) VALUES (7, 'reused')"}, {"values", json::array()}});
    // REPLACE on list 7 ran. Its cascade removed item 3, whose tombstone an export had already
    // carried, and left items 1 and 2.
    EXPECT_EQ(items(), (json{itemRow(1, 1), itemRow(2, 1)}));
}

TEST_P(SqliteReplaceOnParentE2E, InsideATransactionOnlyTheRefusedReplaceIsUndone) {
    result("beginTransaction", json::object());
    // Template for calls made inside the test's own transaction: no values, and the transaction
    // option false.
    const json inTransaction{{"values", json::array()}, {"transaction", false}};
    json first = inTransaction;
    first["statement"] = "INSERT INTO list (id, name) VALUES (9, 'nine')";
    // List 9 is written in the transaction before the refusal and must outlive it.
    result("run", first);
    json refused = inTransaction;
    refused["statement"] = "INSERT OR REPLACE INTO list (id, name) VALUES (1, 'renamed')";
    EXPECT_NE(rejection(call("run", refused)).find("Undone: the REPLACE on list removes rows of item"),
              std::string::npos);
    // The refusal undoes only the REPLACE, and the test's transaction remains open.
    EXPECT_EQ(result("isTransactionActive", json::object())["result"], true);
    result("commitTransaction", json::object());
    // After the commit, list 9 is there, list 1 keeps its name, and no item was cascaded.
    EXPECT_EQ(lists(), (json{listRow(1, "groceries"), listRow(5, "empty"), listRow(7, "old"), listRow(9, "nine")}));
    EXPECT_EQ(items(), (json{itemRow(1, 1), itemRow(2, 1), itemRow(3, 7, 1)}));
}

// A delete of items that no DELETE marks stays refused before it runs.
TEST_P(SqliteReplaceOnParentE2E, ADeleteOfItemsAfterAWithClauseIsStillRefusedBeforeItRuns) {
    // The statement begins with WITH, not DELETE, so it is judged before anything runs.
    const std::string withDelete = "WITH x(i) AS (VALUES(1)) DELETE FROM item WHERE id IN x";
    // The refusal says nothing ran, unlike the "Undone" refusals, which run the statement and then
    // undo it.
    EXPECT_NE(rejection(call("run", run(withDelete).options))
                  .find("Nothing run: rows of item, a synchronised table, are deleted only by a statement that "
                        "begins with DELETE, which marks them for the peer"),
              std::string::npos);
    // All three items, including the tombstone, are exactly as SetUp left them.
    EXPECT_EQ(items(), (json{itemRow(1, 1), itemRow(2, 1), itemRow(3, 7, 1)}));
}

// Runs every test of the suite twice, with a plain list and a synchronised one. The name generator
// turns false and true into readable suffixes.
INSTANTIATE_TEST_SUITE_P(SynchronisedAndPlainLists, SqliteReplaceOnParentE2E, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SynchronisedList" : "PlainList");
                         });

}  // namespace
