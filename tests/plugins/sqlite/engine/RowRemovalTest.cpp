// Rows of synchronised tables never go without a mark: which statements are
// watched (decided at prepare time), and what their watched runs keep, undo
// and refuse.
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "plugins/sqlite/engine/statements/RowRemovalGuard.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/StatementTestSupport.h"

namespace {

using namespace UtilsSQLCipher;
using statement_test::OpenDatabase;
using statement_test::failureOf;

struct HeadCase {
    const char* statement;
    const char* keyword;
    const char* conflict;
};

class StatementHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(StatementHeadTest, ReadsTheKeywordAndConflictResolutionTheStatementOpensWith) {
    const StatementHead head = statementHead(GetParam().statement);
    EXPECT_EQ(head.keyword, GetParam().keyword);
    EXPECT_EQ(head.conflict, GetParam().conflict);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, StatementHeadTest,
    ::testing::Values(
        HeadCase{"INSERT INTO t VALUES (1)", "INSERT", ""},
        HeadCase{"insert or replace into t VALUES (1)", "INSERT", "REPLACE"},
        HeadCase{"REPLACE INTO t VALUES (1)", "REPLACE", "REPLACE"},
        HeadCase{"/* why */ -- a note\n  Update Or Replace t SET v = 1", "UPDATE", "REPLACE"},
        HeadCase{"UPDATE OR IGNORE t SET v = 1", "UPDATE", "IGNORE"},
        HeadCase{"INSERT INTO t VALUES (1) ON CONFLICT (id) DO UPDATE SET v = 2", "INSERT", ""},
        HeadCase{"INSERT INTO t (\"replace\") VALUES (replace('or', 'or', 'replace'))", "INSERT", ""},
        HeadCase{"WITH x(a) AS (SELECT 'OR REPLACE') INSERT INTO t SELECT a FROM x", "INSERT", ""},
        HeadCase{"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3), "
                 "d AS MATERIALIZED (SELECT 2) REPLACE INTO t SELECT n FROM c",
                 "REPLACE", "REPLACE"},
        HeadCase{"WITH \"replace\" AS NOT MATERIALIZED (SELECT 1) INSERT OR ABORT INTO t SELECT 1", "INSERT", "ABORT"},
        HeadCase{"DELETE FROM t WHERE v = 'REPLACE'", "DELETE", ""},
        HeadCase{"WITH x AS", "", ""}));

TEST(DeclaresReplaceTest, CountsTheWordsOnlyWhereTheyAreAConstraintsResolution) {
    const struct {
        const char* create;
        bool declares;
    } cases[] = {
        {"CREATE TABLE t (id INTEGER PRIMARY KEY, e TEXT UNIQUE ON CONFLICT REPLACE)", true},
        {"CREATE TABLE t (id, e TEXT, UNIQUE (e) on  conflict\n replace)", true},
        {"CREATE TABLE t (id, e TEXT UNIQUE ON CONFLICT IGNORE)", false},
        {"CREATE TABLE t (id, e TEXT DEFAULT 'ON CONFLICT REPLACE')", false},
        {"CREATE TABLE t (id, e /* ON CONFLICT REPLACE */ TEXT)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(declaresReplace(c.create), c.declares) << c.create;
}

// users: synchronised, with a unique email; keyed: synchronised, unique by its
// key and its rowid; tagged: synchronised, without rowids, unique by its key
// only; declared: synchronised, its email declared ON CONFLICT REPLACE;
// plain: no sync columns; grp and lone: plain parents of users (CASCADE) and
// of keyed (SET NULL).
class RowRemovalSchema : public ::testing::Test {
protected:
    void SetUp() override {
        conn.exec(
            "CREATE TABLE grp (id INTEGER PRIMARY KEY, name TEXT, last_modified INTEGER);"
            "CREATE TABLE lone (id INTEGER PRIMARY KEY);"
            "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE, "
            "  gid INTEGER REFERENCES grp (id) ON DELETE CASCADE, sql_deleted INTEGER DEFAULT 0, "
            "  last_modified INTEGER DEFAULT 0);"
            "CREATE TABLE keyed (id TEXT PRIMARY KEY, v TEXT, lid INTEGER REFERENCES lone (id) ON DELETE SET NULL, "
            "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "CREATE TABLE tagged (id TEXT PRIMARY KEY, v TEXT, sql_deleted INTEGER DEFAULT 0, "
            "  last_modified INTEGER DEFAULT 0) WITHOUT ROWID;"
            "CREATE TABLE declared (id INTEGER PRIMARY KEY, email TEXT UNIQUE ON CONFLICT REPLACE, "
            "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
            "CREATE TABLE plain (id INTEGER PRIMARY KEY, email TEXT UNIQUE);");
    }

    std::optional<RowRemovalCheck> checkFor(const std::string& sql) {
        StatementWrites writes;
        SqliteStatement statement;
        {
            WriteWatch watch(conn.db.mDb.get(), writes);
            EXPECT_EQ(statement.prepare(conn.db.mDb.get(), sql), SQLITE_OK) << sql;
        }
        return rowRemovalCheckFor(conn.db, sql, writes);
    }

    OpenDatabase conn;
};

// What the check of a statement watches, as "insert users", "update users",
// "delete grp: users", "drop grp: users" or "replace grp: users" (joined by
// "; "), "" for nothing.
std::string describe(const std::optional<RowRemovalCheck>& check) {
    if (!check) return "";
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    for (const ReplacedTable& table : check->replaced) {
        if (table.byInsert) add("insert " + table.name);
        if (table.byUpdate) add("update " + table.name);
    }
    if (!check->cascaded.empty()) {
        std::string cascaded;
        for (const std::string& table : check->cascaded) cascaded += (cascaded.empty() ? "" : ", ") + table;
        const char* cause[] = {"delete ", "drop ", "replace "};
        add(cause[static_cast<int>(check->cause)] + check->parent + ": " + cascaded);
    }
    return text;
}

TEST_F(RowRemovalSchema, OnlyStatementsThatCanRemoveAnotherRowOfASynchronisedTableAreWatched) {
    conn.exec("CREATE TABLE gen (id INTEGER PRIMARY KEY, email TEXT, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0, le TEXT AS (lower(email)) UNIQUE);"
              "CREATE TABLE inbox (id INTEGER PRIMARY KEY, email TEXT);"
              "CREATE TRIGGER deliver AFTER INSERT ON inbox BEGIN "
              "  INSERT INTO users (id, email) VALUES (NEW.id + 100, NEW.email); END;"
              "CREATE TABLE outbox (id INTEGER PRIMARY KEY, email TEXT);"
              "CREATE TRIGGER post AFTER INSERT ON outbox BEGIN "
              "  INSERT OR REPLACE INTO users (id, email) VALUES (NEW.id + 100, replace(NEW.email, ' ', '')); END;"
              "CREATE TRIGGER stamp AFTER INSERT ON plain BEGIN "
              "  UPDATE users SET last_modified = 1 WHERE id = NEW.id; END;"
              "CREATE VIEW everyone AS SELECT * FROM users;"
              "CREATE TRIGGER join_in INSTEAD OF INSERT ON everyone BEGIN "
              "  INSERT INTO users (id, email) VALUES (NEW.id, NEW.email); END;"
              "CREATE TABLE pinned (id INTEGER PRIMARY KEY ON CONFLICT REPLACE);"
              "CREATE TABLE pins (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES pinned (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "CREATE TABLE reorg (gid INTEGER);"
              "CREATE TRIGGER regroup AFTER INSERT ON reorg BEGIN "
              "  INSERT OR REPLACE INTO grp (id, name) VALUES (NEW.gid, 'moved'); END;"
              "CREATE TABLE purge (gid INTEGER);"
              "CREATE TRIGGER purging AFTER INSERT ON purge BEGIN DELETE FROM grp WHERE id = NEW.gid; END;");
    const struct {
        const char* statement;
        const char* watched;
    } cases[] = {
        {"REPLACE INTO users (id, email) VALUES (10, 'a@x')", "insert users"},
        {"INSERT OR REPLACE INTO users (id, email) VALUES (10, 'a@x')", "insert users"},
        {"WITH n(i) AS (VALUES (10)) REPLACE INTO users (id, email) SELECT i, 'a@x' FROM n", "insert users"},
        {"INSERT INTO users (id, email) VALUES (10, 'a@x')", ""},
        {"INSERT OR IGNORE INTO users (id, email) VALUES (10, 'a@x')", ""},
        {"INSERT INTO users (id, email) VALUES (1, 'a@x') ON CONFLICT (id) DO UPDATE SET email = excluded.email", ""},
        {"UPDATE OR REPLACE users SET email = 'b@x' WHERE id = 3", "update users"},
        {"UPDATE OR REPLACE users SET id = 1 WHERE id = 3", "update users"},
        {"UPDATE OR REPLACE users SET last_modified = 5 WHERE id = 3", ""},
        {"UPDATE users SET email = 'b@x' WHERE id = 3", ""},
        // A unique generated column changes with the columns it is made of.
        {"UPDATE OR REPLACE gen SET email = 'A' WHERE id = 2", "update gen"},
        // A conflict on the primary key alone only rewrites the row of that key;
        // beside a key of its own, a rowid the insert may name meets another row.
        {"REPLACE INTO tagged (id, v) VALUES ('k', 'v')", ""},
        {"REPLACE INTO keyed (id, v) VALUES ('k', 'v')", "insert keyed"},
        {"REPLACE INTO plain (id, email) VALUES (10, 'a@x')", ""},
        // The table's own ON CONFLICT REPLACE holds unless the statement names another.
        {"INSERT INTO declared (id, email) VALUES (10, 'a@x')", "insert declared"},
        {"INSERT INTO declared (id, email) VALUES (10, 'a@x') ON CONFLICT (id) DO NOTHING", "insert declared"},
        {"INSERT OR ABORT INTO declared (id, email) VALUES (10, 'a@x')", ""},
        // The statement's REPLACE is its triggers' too; without one, a trigger's own decides.
        {"INSERT OR REPLACE INTO inbox (id, email) VALUES (1, 'a@x')", "insert users"},
        {"INSERT INTO inbox (id, email) VALUES (1, 'a@x')", ""},
        {"INSERT INTO outbox (id, email) VALUES (1, 'a@x')", "insert users"},
        {"INSERT OR ABORT INTO outbox (id, email) VALUES (1, 'a@x')", ""},
        {"REPLACE INTO everyone (id, email) VALUES (10, 'a@x')", "insert users"},
        {"REPLACE INTO plain (id, email) VALUES (1, 'a@x')", ""},  // sets no column a row can meet on
        {"DELETE FROM grp WHERE id = 2", "delete grp: users"},
        {"DELETE FROM lone WHERE id = 2", ""},  // SET NULL keeps the rows
        {"DELETE FROM plain WHERE id = 2", ""},
        // Foreign keys on: a DROP TABLE deletes the table's rows first.
        {"DROP TABLE grp", "drop grp: users"},
        {"DROP TABLE IF EXISTS main.grp", "drop grp: users"},
        {"DROP TABLE lone", ""},
        {"DROP TABLE users", ""},  // the synchronised table itself goes whole
        {"DROP TABLE plain", ""},
        {"DROP TABLE IF EXISTS missing", ""},
        // A REPLACE on a parent hands the rows it takes to their foreign keys,
        // in every form, also where a trigger writes or deletes.
        {"REPLACE INTO grp (id, name) VALUES (2, 'two')", "replace grp: users"},
        {"INSERT OR REPLACE INTO grp (id, name) VALUES (2, 'two')", "replace grp: users"},
        {"WITH n(i) AS (VALUES (2)) INSERT OR REPLACE INTO grp (id) SELECT i FROM n", "replace grp: users"},
        {"UPDATE OR REPLACE grp SET id = 2 WHERE id = 1", "replace grp: users"},
        {"INSERT INTO pinned (id) VALUES (2)", "replace pinned: pins"},
        {"UPDATE pinned SET id = 2 WHERE id = 1", "replace pinned: pins"},
        {"INSERT INTO reorg (gid) VALUES (2)", "replace grp: users"},
        {"INSERT INTO purge (gid) VALUES (2)", "delete grp: users"},
        {"INSERT INTO grp (id, name) VALUES (2, 'two')", ""},
        {"INSERT OR IGNORE INTO grp (id, name) VALUES (2, 'two')", ""},
        {"UPDATE grp SET name = 'x' WHERE id = 1", ""},
        {"REPLACE INTO lone (id) VALUES (2)", ""},  // SET NULL keeps the rows
    };
    for (const auto& c : cases) EXPECT_EQ(describe(checkFor(c.statement)), c.watched) << c.statement;
    // A trigger of the written table that updates it under the statement's REPLACE.
    conn.exec("CREATE TRIGGER rename AFTER INSERT ON users WHEN NEW.id = 3 BEGIN "
              "  UPDATE users SET email = 'a@x' WHERE id = 2; END;");
    EXPECT_EQ(describe(checkFor("REPLACE INTO users (id, email) VALUES (3, 'c@x')")), "insert users; update users");
}

TEST_F(RowRemovalSchema, ADropWithForeignKeysOffDeletesNoRowsAndIsNotWatched) {
    conn.exec("PRAGMA foreign_keys = OFF;");
    EXPECT_FALSE(checkFor("DROP TABLE grp"));
}

// The watched runs, through the statement layer's three ways in.
class RowRemovalRun : public RowRemovalSchema {
protected:
    void SetUp() override {
        RowRemovalSchema::SetUp();
        conn.exec("INSERT INTO grp VALUES (1, 'one', 0), (2, 'two', 0), (3, 'empty', 0);"
                  "INSERT INTO users (id, email, gid) VALUES (1, 'a@x', 1), (2, 'b@x', 1), (3, 'c@x', 1), "
                  "  (4, 'd@x', 2), (5, 'e@x', 2);");
    }

    std::string users() { return conn.scalar("SELECT group_concat(id || ':' || email, ' ') FROM (SELECT id, email FROM users ORDER BY id);"); }

    std::string run(const std::string& sql, const BridgeArray& values = {}) {
        return failureOf([&] { prepareSQL(conn.db, sql, values, false, "no"); });
    }

    void exportedAt(std::int64_t second) {
        conn.exec("CREATE TABLE IF NOT EXISTS sync_table (id INTEGER PRIMARY KEY, sync_date INTEGER);"
                  "INSERT OR REPLACE INTO sync_table VALUES (2, " + std::to_string(second) + ");");
    }

    const std::string replaced = "prepareSQL: Error: prepareSQL " + replaceRefusal("users");
    const std::string cascaded = "prepareSQL: Error: prepareSQL " + cascadeRefusal("grp", "users");

    // A statement run in turn: refused with the users left as they were
    // (`after` null), or run leaving `after`.
    struct UsersCase {
        const char* statement;
        const char* after;
    };
    void expectUsersAfterEach(std::initializer_list<UsersCase> cases) {
        std::string expected = users();
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.statement), c.after ? "<no failure>" : replaced) << c.statement;
            if (c.after) expected = c.after;
            EXPECT_EQ(users(), expected) << c.statement;
        }
    }
};

TEST_F(RowRemovalRun, AReplaceThatRemovesAnotherRowIsUndoneAndOneThatRewritesItsOwnKeyIsKept) {
    expectUsersAfterEach({
        {"REPLACE INTO users (id, email, gid) VALUES (10, 'a@x', 1)", nullptr},
        {"UPDATE OR REPLACE users SET email = 'b@x' WHERE id = 3", nullptr},
        {"UPDATE OR REPLACE users SET id = 1 WHERE id = 3", nullptr},
        {"INSERT OR REPLACE INTO users (id, email, gid) VALUES (1, 'b@x', 1)", nullptr},
        {"REPLACE INTO users (id, email, gid) VALUES (1, 'new@x', 1)", "1:new@x 2:b@x 3:c@x 4:d@x 5:e@x"},
        {"REPLACE INTO users (id, email, gid) VALUES (11, 'f@x', 1)", "1:new@x 2:b@x 3:c@x 4:d@x 5:e@x 11:f@x"},
        {"UPDATE OR REPLACE users SET email = 'g@x' WHERE id = 11", "1:new@x 2:b@x 3:c@x 4:d@x 5:e@x 11:g@x"},
    });
}

TEST_F(RowRemovalRun, KeysAreComparedAsTheTableComparesThem) {
    conn.exec("CREATE TABLE notes (id TEXT PRIMARY KEY COLLATE NOCASE, title TEXT UNIQUE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "CREATE TABLE tags (id TEXT PRIMARY KEY, label TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0) WITHOUT ROWID;"
              "INSERT INTO notes (id, title) VALUES ('a', 'one'), ('b', 'two');"
              "INSERT INTO tags (id, label) VALUES ('x', 'red'), ('y', 'blue');");
    EXPECT_EQ(run("REPLACE INTO notes (id, title) VALUES ('A', 'one again')"), "<no failure>");
    EXPECT_EQ(run("REPLACE INTO notes (id, title) VALUES ('c', 'two')"),
              "prepareSQL: Error: prepareSQL " + replaceRefusal("notes"));
    EXPECT_EQ(conn.scalar("SELECT group_concat(id || ':' || title, ' ') FROM (SELECT * FROM notes ORDER BY rowid);"),
              "b:two A:one again");
    EXPECT_EQ(run("REPLACE INTO tags (id, label) VALUES ('x', 'green')"), "<no failure>");
    EXPECT_EQ(run("REPLACE INTO tags (id, label) VALUES ('z', 'blue')"),
              "prepareSQL: Error: prepareSQL " + replaceRefusal("tags"));
    EXPECT_EQ(conn.scalar("SELECT group_concat(id || ':' || label, ' ') FROM (SELECT * FROM tags ORDER BY id);"), "x:green y:blue");
}

TEST_F(RowRemovalRun, RowsTheStatementsTriggersDeleteAreNoReplacesDoing) {
    conn.exec("CREATE TRIGGER tidy AFTER INSERT ON users WHEN NEW.id = 12 BEGIN DELETE FROM users WHERE id = 5; END;");
    EXPECT_EQ(run("REPLACE INTO users (id, email, gid) VALUES (12, 'l@x', 1)"), "<no failure>");
    EXPECT_EQ(users(), "1:a@x 2:b@x 3:c@x 4:d@x 12:l@x");
}

// The update hook reports no row of a table without rowids: the guard's own
// temporary triggers tell the app's triggers' deletes and inserts apart from
// the rows a REPLACE removes, as the hook does for a table with rowids.
class RowRemovalBesideTriggers : public RowRemovalRun, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        RowRemovalRun::SetUp();
        conn.exec(std::string("CREATE TABLE w (k TEXT PRIMARY KEY, u TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
                              "  last_modified INTEGER DEFAULT 0)") +
                  GetParam() +
                  ";"
                  "INSERT INTO w (k, u) VALUES ('old', '0'), ('a', '1'), ('b', '2'), ('c', '3');"
                  "CREATE TRIGGER tidy AFTER INSERT ON w WHEN NEW.k = 'a' BEGIN DELETE FROM w WHERE k = 'old'; END;"
                  "CREATE TRIGGER log AFTER UPDATE ON w WHEN NEW.k = 'c' BEGIN "
                  "  INSERT INTO w (k, u) VALUES ('log' || NEW.u, NULL); END;");
    }
    std::string rows() {
        return conn.scalar(
            "SELECT group_concat(k || ':' || coalesce(u, '-'), ' ') FROM (SELECT k, u FROM w ORDER BY k);");
    }
};

TEST_P(RowRemovalBesideTriggers, OnlyTheRowsTheReplaceRemovesCount) {
    const std::string refused = "prepareSQL: Error: prepareSQL " + replaceRefusal("w");
    const struct {
        const char* statement;
        bool refused;
        const char* after;
    } cases[] = {
        // Removes b besides the row the trigger deletes.
        {"REPLACE INTO w (k, u) VALUES ('a', '2')", true, "a:1 b:2 c:3 old:0"},
        // Rewrites a, its own key; the trigger deletes old.
        {"REPLACE INTO w (k, u) VALUES ('a', '1')", false, "a:1 b:2 c:3"},
        // Removes b while the trigger inserts a row: the count alone would pass it.
        {"UPDATE OR REPLACE w SET u = '2' WHERE k = 'c'", true, "a:1 b:2 c:3"},
        {"UPDATE OR REPLACE w SET u = '4' WHERE k = 'c'", false, "a:1 b:2 c:4 log4:-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.statement), c.refused ? refused : "<no failure>") << c.statement;
        EXPECT_EQ(rows(), c.after) << c.statement;
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_temp_master;"), "0") << "the guard's triggers are gone";
    EXPECT_EQ(run("SELECT pellora_row_check_report('deleted', 'b')"),
              "prepareSQL: Error: prepareSQL prepare failed rc: 1 message: no such function: pellora_row_check_report");
}

TEST_P(RowRemovalBesideTriggers, TheAppsTriggersFireAndCountAsBeforeInRunAndExecuteSet) {
    const std::int64_t before = sqlite3_total_changes64(conn.db.mDb.get());
    EXPECT_EQ(run("REPLACE INTO w (k, u) VALUES ('a', '1')"), "<no failure>");
    EXPECT_EQ(sqlite3_total_changes64(conn.db.mDb.get()) - before, 2) << "the insert and the trigger's delete";
    EXPECT_EQ(rows(), "a:1 b:2 c:3");
    // One statement, run once per value array under one watch.
    const BridgeArray set{BridgeObject{{"statement", "REPLACE INTO w (k, u) VALUES (?, ?);"},
                                       {"values", BridgeArray{BridgeArray{"d", "4"}, BridgeArray{"b", "2"}}}}};
    EXPECT_EQ(failureOf([&] { executeSet(conn.db, set, "no"); }), "<no failure>");
    EXPECT_EQ(rows(), "a:1 b:2 c:3 d:4");
    const BridgeArray refused{BridgeObject{{"statement", "REPLACE INTO w (k, u) VALUES (?, ?);"},
                                           {"values", BridgeArray{BridgeArray{"e", "5"}, BridgeArray{"f", "4"}}}}};
    EXPECT_EQ(failureOf([&] { executeSet(conn.db, refused, "no"); }),
              "executeSet: Error: prepareSQL " + replaceRefusal("w"));
    EXPECT_EQ(rows(), "a:1 b:2 c:3 d:4");
}

// A REPLACE of a row's own key beside the app's trigger that updates the row
// it wrote: the trigger's update takes the statement's REPLACE too, and what
// it removes counts, but the rewrite of the key's own row does not.
TEST_P(RowRemovalBesideTriggers, AnOwnKeyReplaceBesideATriggerUpdatingTheWrittenRowRuns) {
    conn.exec(std::string("CREATE TABLE tidy (k TEXT PRIMARY KEY, u TEXT, sql_deleted INTEGER DEFAULT 0, "
                          "  last_modified INTEGER DEFAULT 0)") +
              GetParam() +
              ";"
              "CREATE UNIQUE INDEX tidy_live ON tidy (u) WHERE sql_deleted = 0;"
              "INSERT INTO tidy (k, u) VALUES ('a', 'a1'), ('b', 'b1');"
              "CREATE TRIGGER tidy_stamp AFTER INSERT ON tidy BEGIN "
              "  UPDATE tidy SET last_modified = 42, u = lower(NEW.u) WHERE k = NEW.k; END;");
    const auto tidy = [&] {
        return conn.scalar("SELECT group_concat(k || ':' || u || ':' || last_modified, ' ') FROM "
                           "(SELECT * FROM tidy ORDER BY k);");
    };
    EXPECT_EQ(run("REPLACE INTO tidy (k, u) VALUES ('a', 'A2')"), "<no failure>");
    EXPECT_EQ(tidy(), "a:a2:42 b:b1:0");
    EXPECT_EQ(run("REPLACE INTO tidy (k, u) VALUES ('c', 'B1')"), "prepareSQL: Error: prepareSQL " + replaceRefusal("tidy"));
    EXPECT_EQ(tidy(), "a:a2:42 b:b1:0");
}

INSTANTIATE_TEST_SUITE_P(RowidAndWithout, RowRemovalBesideTriggers, ::testing::Values("", " WITHOUT ROWID"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param == '\0' ? "WithRowids" : "WithoutRowids");
                         });

// A DELETE of the parent's rows, a DROP TABLE of the parent, which deletes
// them all first, or a REPLACE that rewrites them under their own keys,
// which removes the old ones: what their foreign keys remove is watched alike.
struct CascadeCase {
    const char* name;
    std::string (*statement)(const std::string& parent, const std::string& where);
    std::string (*refusal)(const std::string& parent, const std::string& table);
    const char* keptGroups;  // the groups and users left once the statement ran on group 2
    const char* keptUsers;
};

class RowRemovalCascade : public RowRemovalRun, public ::testing::WithParamInterface<CascadeCase> {
protected:
    std::string statement(const std::string& parent, const std::string& where) {
        return GetParam().statement(parent, where);
    }
    std::string refused(const std::string& table, const std::string& parent = "grp") {
        return "prepareSQL: Error: prepareSQL " + GetParam().refusal(parent, table);
    }
    std::string groups() { return conn.scalar("SELECT group_concat(id) FROM (SELECT id FROM grp ORDER BY id);"); }
    bool exists(const std::string& table) {
        return conn.scalar("SELECT count(*) FROM sqlite_master WHERE name = '" + table + "';") == "1";
    }
};

TEST_P(RowRemovalCascade, AStatementWhoseForeignKeysRemoveRowsTheNextPurgeWouldKeepIsUndone) {
    const std::string all = "1:a@x 2:b@x 3:c@x 4:d@x 5:e@x";
    // Only group 2's users are in the way: the rest are carried tombstones.
    conn.exec("UPDATE users SET sql_deleted = 1, last_modified = 500 WHERE gid = 1;"
              "UPDATE users SET sql_deleted = 1, last_modified = 1000 WHERE gid = 2;");
    // No export yet: every row is kept by the purge, marked or not.
    EXPECT_EQ(run(statement("grp", "id = 2")), refused("users"));
    // Marked in the export's own second: the next export carries them first.
    exportedAt(1000);
    EXPECT_EQ(run(statement("grp", "id = 2")), refused("users"));
    // A live row among exported tombstones.
    exportedAt(2000);
    conn.exec("UPDATE users SET sql_deleted = 0 WHERE id = 4;");
    EXPECT_EQ(run(statement("grp", "id = ?"), {2}), refused("users"));
    EXPECT_EQ(users(), all);
    EXPECT_EQ(groups(), "1,2,3") << "the parent and its rows stay";
    // Every row an export has carried: the purge would remove them, so may the cascade.
    conn.exec("UPDATE users SET sql_deleted = 1 WHERE id = 4;");
    EXPECT_EQ(run(statement("grp", "id = 2")), "<no failure>");
    EXPECT_EQ(groups(), GetParam().keptGroups);
    EXPECT_EQ(users(), GetParam().keptUsers);
}

TEST_P(RowRemovalCascade, AParentWhoseForeignKeysReachNoRowOfTheSynchronisedTableGoes) {
    conn.exec("CREATE TABLE team (id INTEGER PRIMARY KEY);"
              "CREATE TABLE members (id INTEGER PRIMARY KEY, tid INTEGER REFERENCES team (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO team VALUES (1), (2); INSERT INTO members (id, tid) VALUES (1, NULL), (3, NULL);"
              // The app's own trigger deletes members beside the cascade.
              "CREATE TRIGGER tidy AFTER DELETE ON team BEGIN DELETE FROM members WHERE tid IS NULL AND id = 3; END;");
    EXPECT_EQ(run(statement("team", "id = 2")), "<no failure>");
    // A DROP TABLE fires no trigger of the table it drops, nor a REPLACE of the rows it removes.
    const bool deleted = std::string_view(GetParam().name) == "Delete";
    EXPECT_EQ(conn.scalar("SELECT group_concat(id) FROM members;"), deleted ? "1" : "1,3");
}

TEST_P(RowRemovalCascade, TheCascadeIsFollowedIntoEverySynchronisedTableItReaches) {
    // grp -> users -> orders, and grp -> sub (plain) -> notes.
    conn.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, uid INTEGER REFERENCES users (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0) WITHOUT ROWID;"
              "CREATE TABLE sub (id INTEGER PRIMARY KEY, gid INTEGER REFERENCES grp (id) ON DELETE CASCADE);"
              "CREATE TABLE notes (id INTEGER PRIMARY KEY, sid INTEGER REFERENCES sub (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO orders (id, uid) VALUES (40, 4); INSERT INTO sub VALUES (7, 2);"
              "INSERT INTO notes (id, sid, sql_deleted, last_modified) VALUES (70, 7, 1, 1000);"
              "UPDATE users SET sql_deleted = 1, last_modified = 1000;");
    exportedAt(2000);
    EXPECT_EQ(run(statement("grp", "id = 2")), refused("orders"));
    conn.exec("UPDATE orders SET sql_deleted = 1, last_modified = 1000; UPDATE notes SET sql_deleted = 0;");
    EXPECT_EQ(run(statement("grp", "id = 2")), refused("notes"));
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM orders;") + conn.scalar("SELECT count(*) FROM sub;") +
                  conn.scalar("SELECT count(*) FROM notes;"),
              "111");
    conn.exec("UPDATE notes SET sql_deleted = 1, last_modified = 1000;");
    EXPECT_EQ(run(statement("grp", "id = 2")), "<no failure>");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM orders;") + conn.scalar("SELECT count(*) FROM notes;"), "00");
}

TEST_P(RowRemovalCascade, ASynchronisedParentsOwnRowsGoAsTheStatementSaysButNotThoseOfItsChildren) {
    // users' own rows are soft deleted by a DELETE and go with a DROP; the
    // orders they reach are removed only once carried.
    conn.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, uid INTEGER REFERENCES users (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO orders (id, uid) VALUES (40, 4);");
    const std::string refusal = refused("orders", "users");
    const std::string failure = run(statement("users", "id = 4"));
    if (std::string(GetParam().name) != "Delete") {
        EXPECT_EQ(failure, refusal);
        EXPECT_TRUE(exists("users"));
        EXPECT_EQ(users(), "1:a@x 2:b@x 3:c@x 4:d@x 5:e@x");
    } else {
        EXPECT_EQ(failure, "<no failure>") << "the soft delete marks the orders";
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM orders;"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    DeleteDropAndReplace, RowRemovalCascade,
    ::testing::Values(
        CascadeCase{"Delete",
                    [](const std::string& parent, const std::string& where) {
                        return "DELETE FROM " + parent + " WHERE " + where;
                    },
                    &cascadeRefusal, "1,3", "1:a@x 2:b@x 3:c@x"},
        CascadeCase{"Drop", [](const std::string& parent, const std::string&) { return "DROP TABLE " + parent; },
                    &dropCascadeRefusal, "<no row>", "NULL"},
        CascadeCase{"Replace",
                    [](const std::string& parent, const std::string& where) {
                        return "REPLACE INTO " + parent + " SELECT * FROM " + parent + " WHERE " + where;
                    },
                    &replaceCascadeRefusal, "1,2,3", "1:a@x 2:b@x 3:c@x"}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

// The rows a REPLACE takes hand their own children to the foreign keys too:
// those count even in the written table, while its key's rewrite stays the
// REPLACE's to make.
TEST_F(RowRemovalRun, AReplaceOnASelfReferencingTableCountsTheChildrenItTakes) {
    conn.exec("CREATE TABLE tree (id INTEGER PRIMARY KEY, up INTEGER REFERENCES tree (id) ON DELETE CASCADE, "
              "  sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO tree (id, up) VALUES (1, NULL), (2, 1), (3, NULL);");
    EXPECT_EQ(run("REPLACE INTO tree (id, up) VALUES (1, NULL)"),
              "prepareSQL: Error: prepareSQL " + replaceCascadeRefusal("tree", "tree"));
    EXPECT_EQ(conn.scalar("SELECT group_concat(id || ':' || ifnull(up, '-'), ' ') FROM tree;"), "1:- 2:1 3:-");
    EXPECT_EQ(run("REPLACE INTO tree (id, up) VALUES (3, 1)"), "<no failure>");
    EXPECT_EQ(conn.scalar("SELECT group_concat(id || ':' || ifnull(up, '-'), ' ') FROM tree;"), "1:- 2:1 3:1");
}

TEST_F(RowRemovalRun, ATableWithoutSynchronisedRowsInTheWayDropsAsBefore) {
    conn.exec("INSERT INTO lone VALUES (1); INSERT INTO keyed (id, lid) VALUES ('k', 1);");
    EXPECT_EQ(run("DROP TABLE lone"), "<no failure>") << "SET NULL keeps the rows";
    EXPECT_EQ(conn.scalar("SELECT quote(lid) FROM keyed;"), "NULL");
    EXPECT_EQ(run("DROP TABLE users"), "<no failure>") << "the synchronised table itself";
    EXPECT_EQ(run("DROP TABLE grp"), "<no failure>");
    EXPECT_EQ(conn.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                          "ORDER BY name);"),
              "declared,keyed,plain,tagged");
}

TEST_F(RowRemovalRun, ExecuteAndExecuteSetAreWatchedAsRunIs) {
    const std::string all = "1:a@x 2:b@x 3:c@x 4:d@x 5:e@x";
    EXPECT_EQ(failureOf([&] {
                  execute(conn.db, "INSERT INTO grp VALUES (9, 'nine', 0); DELETE FROM grp WHERE id = 1;");
              }),
              "execute: Error: execute " + cascadeRefusal("grp", "users"));
    EXPECT_EQ(conn.scalar("SELECT group_concat(id) FROM (SELECT id FROM grp ORDER BY id);"), "1,2,3,9") << "statements before it stay done";
    EXPECT_EQ(failureOf([&] {
                  execute(conn.db,
                          "INSERT INTO grp VALUES (10, 'ten', 0); DROP TABLE grp; DELETE FROM grp WHERE id = 3;");
              }),
              "execute: Error: execute " + dropCascadeRefusal("grp", "users"));
    EXPECT_EQ(conn.scalar("SELECT group_concat(id) FROM (SELECT id FROM grp ORDER BY id);"), "1,2,3,9,10")
        << "the statements after it do not run";
    const BridgeArray oneStatement{BridgeObject{{"statement", "REPLACE INTO users (id, email, gid) VALUES (?, ?, 1);"},
                                                {"values", BridgeArray{BridgeArray{20, "t@x"}, BridgeArray{21, "c@x"}}}}};
    EXPECT_EQ(failureOf([&] { executeSet(conn.db, oneStatement, "no"); }), "executeSet: Error: prepareSQL " +
                                                                             replaceRefusal("users"));
    EXPECT_EQ(users(), all) << "the whole entry is undone";
}

TEST_F(RowRemovalRun, InsideATransactionOnlyTheRefusedStatementIsUndone) {
    beginTransaction(conn.db);
    prepareSQL(conn.db, "INSERT INTO users (id, email, gid) VALUES (6, 'f@x', 1);", {}, false, "no");
    EXPECT_EQ(run("REPLACE INTO users (id, email, gid) VALUES (7, 'f@x', 1)"), replaced);
    EXPECT_EQ(sqlite3_get_autocommit(conn.db.mDb.get()), 0) << "the transaction stays open";
    EXPECT_EQ(run("REPLACE INTO users (id, email, gid) VALUES (6, 'g@x', 1)"), "<no failure>");
    commitTransaction(conn.db);
    EXPECT_EQ(users(), "1:a@x 2:b@x 3:c@x 4:d@x 5:e@x 6:g@x");
}

// Every way a new row can meet another: a unique index with a comparison of
// its own, one on an expression (which no look-up follows: the table is read
// whole), a rowid the insert names, a key with a null in it, a null the
// REPLACE puts a NOT NULL column's default in place of (a constant, or one
// no look-up follows), a row whose rowid is the -1 an engine-picked rowid
// reads as before the insert, a generated column an update changes.
TEST_F(RowRemovalRun, ARowIsSeenRemovedWhereverTheNewRowMeetsIt) {
    conn.exec("CREATE TABLE folded (id INTEGER PRIMARY KEY, email TEXT, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "CREATE UNIQUE INDEX folded_email ON folded (email COLLATE NOCASE);"
              "CREATE TABLE lowered (id INTEGER PRIMARY KEY, email TEXT, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "CREATE UNIQUE INDEX lowered_email ON lowered (lower(email));"
              "CREATE TABLE docs (uid TEXT PRIMARY KEY, body TEXT, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "CREATE TABLE nulls (k TEXT PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "INSERT INTO folded (id, email) VALUES (1, 'a@x'), (2, 'b@x');"
              "INSERT INTO lowered (id, email) VALUES (1, 'a@x'), (2, 'b@x');"
              "INSERT INTO docs (rowid, uid, body) VALUES (1, 'a', 'first'), (2, 'b', 'second');"
              "INSERT INTO nulls (k, email) VALUES (NULL, 'a@x'), (NULL, 'b@x'), ('c', 'c@x');"
              "CREATE TABLE defaulted (id INTEGER PRIMARY KEY, email TEXT NOT NULL DEFAULT '' UNIQUE, "
              "  code TEXT NOT NULL DEFAULT (lower('Z')) UNIQUE, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "INSERT INTO defaulted (id, email, code) VALUES (1, '', 'a'), (2, 'b@x', 'z');"
              "CREATE TABLE offline (id INTEGER PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0);"
              "CREATE TABLE unkeyed (email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO offline (id, email) VALUES (-1, 'a@x'), (2, 'b@x');"
              "INSERT INTO unkeyed (rowid, email) VALUES (-1, 'a@x'), (2, 'b@x');"
              "CREATE TABLE generated (id INTEGER PRIMARY KEY, email TEXT, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0, folded TEXT AS (lower(email)) UNIQUE);"
              "INSERT INTO generated (id, email) VALUES (1, 'a'), (2, 'b');");
    const struct {
        const char* table;
        const char* statement;
        const char* key;  // what tells the rows apart
        const char* rows;
    } cases[] = {
        {"folded", "REPLACE INTO folded (id, email) VALUES (3, 'A@X')", "email", "a@x b@x"},
        {"lowered", "REPLACE INTO lowered (id, email) VALUES (3, 'B@x')", "email", "a@x b@x"},
        {"docs", "REPLACE INTO docs (rowid, uid, body) VALUES (1, 'c', 'third')", "uid", "a b"},
        {"nulls", "REPLACE INTO nulls (k, email) VALUES ('z', 'a@x')", "email", "a@x b@x c@x"},
        {"defaulted", "REPLACE INTO defaulted (id, email, code) VALUES (10, NULL, 'c')", "id", "1 2"},
        {"defaulted", "REPLACE INTO defaulted (id, email, code) VALUES (10, 'c@x', NULL)", "id", "1 2"},
        {"offline", "REPLACE INTO offline (email) VALUES ('a@x')", "id", "-1 2"},
        {"offline", "INSERT OR REPLACE INTO offline (id, email) VALUES (NULL, 'a@x')", "id", "-1 2"},
        {"unkeyed", "REPLACE INTO unkeyed (email) VALUES ('a@x')", "email", "a@x b@x"},
        // Rewritten under its own key first, then met by a later row.
        {"offline", "REPLACE INTO offline (id, email) VALUES (-1, 'x@x'), (5, 'x@x')", "id", "-1 2"},
        {"unkeyed", "REPLACE INTO unkeyed (rowid, email) VALUES (-1, 'x@x'), (5, 'x@x')", "email", "a@x b@x"},
        {"generated", "UPDATE OR REPLACE generated SET email = 'A' WHERE id = 2", "email", "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.statement), "prepareSQL: Error: prepareSQL " + replaceRefusal(c.table)) << c.statement;
        EXPECT_EQ(conn.scalar(std::string("SELECT group_concat(") + c.key + ", ' ') FROM (SELECT * FROM " + c.table +
                              " ORDER BY rowid);"),
                  c.rows)
            << c.statement;
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_temp_master;"), "0") << "the guard's triggers are gone";
}

// The statement's REPLACE is the resolution of what its triggers write, and
// a trigger's own REPLACE holds without one: the rows those writes remove
// count, in the written table and in every other.
TEST_F(RowRemovalRun, TheRowsTheStatementsTriggersWriteAreWatchedToo) {
    conn.exec("CREATE TABLE inbox (id INTEGER PRIMARY KEY, email TEXT);"
              "CREATE TRIGGER deliver AFTER INSERT ON inbox BEGIN "
              "  INSERT INTO users (id, email, gid) VALUES (NEW.id + 100, NEW.email, 1); END;"
              "CREATE TABLE outbox (id INTEGER PRIMARY KEY, email TEXT);"
              "CREATE TRIGGER post AFTER INSERT ON outbox BEGIN "
              "  INSERT OR REPLACE INTO users (id, email, gid) VALUES (NEW.id + 100, NEW.email, 1); END;"
              "CREATE VIEW everyone AS SELECT * FROM users;"
              "CREATE TRIGGER join_in INSTEAD OF INSERT ON everyone BEGIN "
              "  INSERT INTO users (id, email, gid) VALUES (NEW.id, NEW.email, 1); END;"
              "CREATE TABLE prefs (id INTEGER PRIMARY KEY, uid INTEGER, email TEXT);"
              "INSERT INTO prefs VALUES (1, 2, 'b@x');"
              "CREATE TRIGGER follow AFTER UPDATE OF email ON prefs BEGIN "
              "  UPDATE users SET email = NEW.email WHERE id = NEW.uid; END;"
              "CREATE TRIGGER rename AFTER INSERT ON users WHEN NEW.id = 30 BEGIN "
              "  UPDATE users SET email = 'a@x' WHERE id = 2; END;"
              // A trigger step's OR REPLACE holds for the triggers it fires, at any depth.
              "CREATE TABLE relay (id INTEGER PRIMARY KEY, email TEXT, way TEXT);"
              "CREATE TRIGGER to_inbox AFTER INSERT ON relay WHEN NEW.way = 'inbox' BEGIN "
              "  INSERT OR REPLACE INTO inbox (id, email) VALUES (NEW.id + 10, NEW.email); END;"
              "CREATE TRIGGER to_view AFTER INSERT ON relay WHEN NEW.way = 'view' BEGIN "
              "  INSERT OR REPLACE INTO everyone (id, email) VALUES (NEW.id + 20, NEW.email); END;"
              "CREATE TRIGGER to_prefs AFTER INSERT ON relay WHEN NEW.way = 'prefs' BEGIN "
              "  UPDATE OR REPLACE prefs SET email = NEW.email WHERE id = 1; END;");
    expectUsersAfterEach({
        {"INSERT OR REPLACE INTO inbox (id, email) VALUES (1, 'a@x')", nullptr},
        {"INSERT INTO outbox (id, email) VALUES (1, 'a@x')", nullptr},
        {"REPLACE INTO everyone (id, email) VALUES (10, 'a@x')", nullptr},
        {"UPDATE OR REPLACE prefs SET email = 'a@x' WHERE id = 1", nullptr},
        {"REPLACE INTO users (id, email, gid) VALUES (30, 'n@x', 1)", nullptr},
        {"INSERT INTO relay (id, email, way) VALUES (1, 'a@x', 'inbox')", nullptr},
        {"INSERT INTO relay (id, email, way) VALUES (1, 'a@x', 'view')", nullptr},
        {"INSERT INTO relay (id, email, way) VALUES (1, 'a@x', 'prefs')", nullptr},
        // What meets nothing runs.
        {"INSERT OR REPLACE INTO inbox (id, email) VALUES (2, 'f@x')", "1:a@x 2:b@x 3:c@x 4:d@x 5:e@x 102:f@x"},
        {"UPDATE OR REPLACE prefs SET email = 'g@x' WHERE id = 1", "1:a@x 2:g@x 3:c@x 4:d@x 5:e@x 102:f@x"},
    });
}

// What the app's own triggers delete beside a cascade is theirs: a row
// counts only when its parent by a cascading foreign key is gone.
TEST_F(RowRemovalRun, RowsTheAppsTriggersDeleteBesideACascadeAreTheApps) {
    conn.exec("CREATE TABLE msgs (id INTEGER PRIMARY KEY, gid INTEGER REFERENCES grp (id) ON DELETE CASCADE, "
              "  mention INTEGER REFERENCES grp (id), sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO msgs (id, gid, mention) VALUES (1, 1, 3), (2, 3, NULL);"
              "CREATE TRIGGER unmention AFTER DELETE ON grp BEGIN DELETE FROM msgs WHERE mention = OLD.id; END;");
    EXPECT_EQ(run("DELETE FROM grp WHERE id = 3"), "prepareSQL: Error: prepareSQL " + cascadeRefusal("grp", "msgs"))
        << "message 2 goes with its group";
    conn.exec("DELETE FROM msgs WHERE id = 2;");
    EXPECT_EQ(run("DELETE FROM grp WHERE id = 3"), "<no failure>");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM msgs;"), "0") << "the app's trigger took message 1";
}

// A row the run made itself was never the peer's; a row that stood before it
// stays the peer's when the run rewrites it first.
TEST_F(RowRemovalRun, OnlyRowsThatStoodBeforeTheRunCount) {
    EXPECT_EQ(run("INSERT OR REPLACE INTO users (id, email, gid) VALUES (20, 'n@x', 1), (21, 'n@x', 1)"),
              "<no failure>");
    EXPECT_EQ(run("INSERT OR REPLACE INTO users (email, gid) VALUES ('m@x', 1), ('m@x', 1)"), "<no failure>");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM users WHERE email IN ('n@x', 'm@x');"), "2");
    EXPECT_EQ(run("REPLACE INTO users (id, email, gid) VALUES (1, 'z@x', 1), (30, 'z@x', 1)"), replaced);
    EXPECT_EQ(conn.scalar("SELECT email FROM users WHERE id = 1;"), "a@x");
}

// A constraint that fails part way keeps, under FAIL, what came before it:
// never a row its REPLACE removed.
TEST_F(RowRemovalRun, AStatementThatFailsAfterItsReplaceRemovedARowIsUndoneWhole) {
    conn.exec("CREATE TABLE u (id INTEGER PRIMARY KEY, email TEXT UNIQUE ON CONFLICT REPLACE, "
              "  code TEXT UNIQUE ON CONFLICT FAIL, sql_deleted INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0);"
              "INSERT INTO u (id, email, code) VALUES (1, 'a@x', 'A'), (2, 'b@x', 'B');"
              "CREATE TRIGGER boom BEFORE INSERT ON u WHEN NEW.code = 'boom' BEGIN SELECT RAISE(FAIL, 'boom'); END;");
    const auto rows = [&] {
        return conn.scalar("SELECT group_concat(id || ':' || email, ' ') FROM (SELECT * FROM u ORDER BY id);");
    };
    const std::string refusal = replaceRefusal("u");
    const auto refusedAfter = [&](const std::string& failure, const std::string& engine) {
        return failure.find(engine) != std::string::npos && failure.ends_with(". " + refusal);
    };
    EXPECT_TRUE(refusedAfter(run("INSERT INTO u (id, email, code) VALUES (10, 'a@x', 'Z'), (11, 'q@x', 'B')"),
                             "UNIQUE constraint failed: u.code"));
    EXPECT_TRUE(refusedAfter(run("INSERT INTO u (id, email, code) VALUES (10, 'a@x', 'Z'), (11, 'q@x', 'boom')"),
                             "boom"));
    const BridgeArray set{BridgeObject{{"statement", "INSERT INTO u (id, email, code) VALUES (?, ?, ?);"},
                                       {"values", BridgeArray{BridgeArray{20, "b@x", "Y"}, BridgeArray{21, "r@x", "A"}}}}};
    beginTransaction(conn.db);
    EXPECT_TRUE(refusedAfter(failureOf([&] { executeSet(conn.db, set, "no"); }), "UNIQUE constraint failed: u.code"));
    EXPECT_EQ(sqlite3_get_autocommit(conn.db.mDb.get()), 0) << "the transaction stays open";
    commitTransaction(conn.db);
    EXPECT_EQ(rows(), "1:a@x 2:b@x");
    // Failing with nothing removed: what the engine kept stays.
    EXPECT_EQ(run("INSERT INTO u (id, email, code) VALUES (12, 'm@x', 'M'), (13, 'n@x', 'B')"),
              "prepareSQL: Error: prepareSQL finalize failed rc: 19 message: UNIQUE constraint failed: u.code");
    EXPECT_EQ(rows(), "1:a@x 2:b@x 12:m@x");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_temp_master;"), "0");
}

// Recursive triggers, which the app may turn on, fire delete triggers for the
// rows a REPLACE removes: in a table without rowids those are then no deletes
// of the app's triggers.
TEST_F(RowRemovalRun, WithRecursiveTriggersOnAReplaceOnATableWithoutRowidsIsStillSeen) {
    conn.exec("CREATE TABLE w (k TEXT PRIMARY KEY, u TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
              "  last_modified INTEGER DEFAULT 0) WITHOUT ROWID;"
              "INSERT INTO w (k, u) VALUES ('a', '1'), ('b', '2'), ('c', '3');"
              "PRAGMA recursive_triggers = ON;");
    for (const char* statement :
         {"REPLACE INTO w (k, u) VALUES ('z', '1')", "UPDATE OR REPLACE w SET u = '2' WHERE k = 'c'"})
        EXPECT_EQ(run(statement), "prepareSQL: Error: prepareSQL " + replaceRefusal("w")) << statement;
    EXPECT_EQ(conn.scalar("SELECT group_concat(k || ':' || u, ' ') FROM (SELECT * FROM w ORDER BY k);"),
              "a:1 b:2 c:3");
    EXPECT_EQ(run("REPLACE INTO w (k, u) VALUES ('a', '9')"), "<no failure>");
}

TEST_F(RowRemovalRun, UnwatchedStatementsRunAsWritten) {
    execute(conn.db, "REPLACE INTO users (id, email, gid) VALUES (10, 'a@x', 1);", RemovalWatch::off);
    EXPECT_EQ(prepareSQL(conn.db, "DELETE FROM grp WHERE id = 2;", {}, true, "no").lastId, 10);
    EXPECT_EQ(users(), "2:b@x 3:c@x 10:a@x");
    execute(conn.db, "DROP TABLE grp;", RemovalWatch::off);
    EXPECT_EQ(users(), "NULL");
}

}  // namespace
