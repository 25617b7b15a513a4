// Soft delete of synchronised tables and the ON DELETE actions it applies to
// referencing rows.
#include "plugins/sqlite/engine/statements/UtilsDelete.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/StatementTestSupport.h"

namespace {

using namespace UtilsSQLCipher;
using statement_test::columns;
using statement_test::OpenDatabase;

// Returns "caseName: message" of the engine error run throws, or "<no failure>".
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const EngineErrorBase& error) {
        return std::string(error.caseName()) + ": " + error.message();
    }
    return "<no failure>";
}

// users is referenced by orders (CASCADE) and reviews (the action under test);
// order_items references orders (CASCADE), a grandchild of users.
class SoftDeleteTest : public ::testing::Test {
protected:
    // Builds the schema with the given ON DELETE action for reviews. User 0 is the target of the
    // reviews default, and user 3 has no children, so rows are 4 users, 3 orders, 3 order_items
    // and 2 reviews.
    void createSchema(const std::string& reviewsAction) {
        conn.exec(
            "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, last_modified INTEGER, sql_deleted INTEGER DEFAULT 0);"
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, last_modified INTEGER, "
            "  sql_deleted INTEGER DEFAULT 0, FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE);"
            "CREATE TABLE order_items (id INTEGER PRIMARY KEY, order_id INTEGER REFERENCES orders (id) ON DELETE CASCADE,"
            "  last_modified INTEGER, sql_deleted INTEGER DEFAULT 0);"
            "CREATE TABLE reviews (id INTEGER PRIMARY KEY, user_id INTEGER DEFAULT 0 REFERENCES users (id) ON DELETE " +
            reviewsAction + ", last_modified INTEGER, sql_deleted INTEGER DEFAULT 0);"
            "INSERT INTO users (id, name) VALUES (0, 'nobody'), (1, 'ann'), (2, 'bob'), (3, 'cy');"
            "INSERT INTO orders (id, user_id) VALUES (10, 1), (11, 1), (12, 2);"
            "INSERT INTO order_items (id, order_id) VALUES (100, 10), (101, 11), (102, 12);"
            "INSERT INTO reviews (id, user_id) VALUES (200, 1), (201, 2);");
    }

    // The ids of the soft-deleted rows, sorted and comma-joined; coalesce turns the NULL that
    // group_concat gives for no rows into "".
    std::string deleted(const std::string& table) {
        return conn.scalar("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM " + table +
                           " WHERE sql_deleted = 1 ORDER BY id);");
    }
    // Returns the count as text, so counts can be joined and compared as strings.
    std::string count(const std::string& table) { return conn.scalar("SELECT count(*) FROM " + table + ";"); }

    OpenDatabase conn;
};

// Deleting user 1 marks orders 10 and 11, their items 100 and 101, and review 200.
TEST_F(SoftDeleteTest, CascadeMarksEveryChildAndGrandchild) {
    createSchema("CASCADE");
    prepareSQL(conn.db, "DELETE FROM users WHERE id = ?;", {1}, false, "no");
    EXPECT_EQ(deleted("users"), "1");
    EXPECT_EQ(deleted("orders"), "10,11");
    EXPECT_EQ(deleted("order_items"), "100,101");
    EXPECT_EQ(deleted("reviews"), "200");
    // 4, 3, 3 and 2 joined: no row was physically removed.
    EXPECT_EQ(count("users") + count("orders") + count("order_items") + count("reviews"), "4332");
}

// The clause is wrapped in parentheses before "AND sql_deleted = 0" is added. Without them, AND
// would bind to "id = 2" only, and row 1 would be updated whatever its state.
TEST_F(SoftDeleteTest, TheRewriteCoversTheWholeClause) {
    createSchema("CASCADE");
    conn.exec("UPDATE users SET sql_deleted = 1 WHERE id = 2;");
    EXPECT_EQ(deleteSQL(conn.db, "DELETE FROM users WHERE id = 1 OR id = 2;", {}),
              "UPDATE \"users\" SET sql_deleted = 1, last_modified = CAST(strftime('%s', 'now') AS INTEGER) "
              "WHERE (id = 1 OR id = 2) AND sql_deleted = 0;");
    prepareSQL(conn.db, "DELETE FROM users WHERE id = 1 OR id = 2;", {}, false, "no");
    // Row 2 was marked before, so only row 1 is changed.
    EXPECT_EQ(sqlite3_changes(conn.db.mDb.get()), 1);  // the already deleted row 2 is not touched again
    EXPECT_EQ(deleted("users"), "1,2");
    // Order 12 belongs to user 2, which was marked directly, without a cascade, and is not touched
    // again.
    EXPECT_EQ(deleted("orders"), "10,11");  // order 12 belongs to a row deleted before
}

// What follows the statement (blanks, comments, more ";") is no part of its clause.
TEST_F(SoftDeleteTest, TheRewriteLeavesTheTailAfterTheStatement) {
    // A trailing comment, extra semicolons, a leading comment and a final newline all give the
    // same rewrite.
    createSchema("CASCADE");
    const std::string rewrite = "UPDATE \"users\" SET sql_deleted = 1, last_modified = CAST(strftime('%s', 'now') "
                                "AS INTEGER) WHERE (id = ?) AND sql_deleted = 0;";
    for (const char* sql : {"DELETE FROM users WHERE id = ?; -- why", "DELETE FROM users WHERE id = ?;;",
                            "DELETE FROM users WHERE id = ?; /* c */ ;", "/* c */ DELETE FROM users WHERE id = ?;\n"}) {
        EXPECT_EQ(deleteSQL(conn.db, sql, {}), rewrite) << sql;
    }
    // The ';' inside the quoted string does not end the clause.
    EXPECT_EQ(deleteSQL(conn.db, "DELETE FROM users WHERE name = 'a;b' ; -- c", {}),
              "UPDATE \"users\" SET sql_deleted = 1, last_modified = CAST(strftime('%s', 'now') AS INTEGER) "
              "WHERE (name = 'a;b') AND sql_deleted = 0;");
}

// Review 200 is a live child under RESTRICT, so the delete is refused, and the marks already made
// on the CASCADE side are undone with it.
TEST_F(SoftDeleteTest, RestrictRefusesWhileLiveChildrenExistAndChangesNothing) {
    createSchema("RESTRICT");
    EXPECT_EQ(failureOf([&] { prepareSQL(conn.db, "DELETE FROM users WHERE id = ?;", {1}, false, "no"); }),
              "prepareSQL: Error: prepareSQL Restrict mode related items exist please delete them first");
    EXPECT_EQ(deleted("users"), "");
    EXPECT_EQ(deleted("orders"), "");  // the CASCADE sibling was undone too
    EXPECT_EQ(deleted("order_items"), "");

    // Once the referencing review is itself soft-deleted it no longer blocks, and the delete and
    // its cascade go through.
    conn.exec("UPDATE reviews SET sql_deleted = 1 WHERE user_id = 1;");
    prepareSQL(conn.db, "DELETE FROM users WHERE id = ?;", {1}, false, "no");
    EXPECT_EQ(deleted("users"), "1");
    EXPECT_EQ(deleted("orders"), "10,11");
}

// Review 200 loses its key but stays live; review 201, of another user, keeps its key. The
// statement has no trailing semicolon.
TEST_F(SoftDeleteTest, SetNullClearsTheKeys) {
    createSchema("SET NULL");
    prepareSQL(conn.db, "DELETE FROM users WHERE id = 1", {}, false, "no");
    EXPECT_EQ(conn.scalar("SELECT quote(user_id) || '/' || sql_deleted FROM reviews WHERE id = 200;"), "NULL/0");
    EXPECT_EQ(conn.scalar("SELECT user_id FROM reviews WHERE id = 201;"), "2");
}

// The key becomes the declared default 0, which is user "nobody", and the row stays live; the
// lowercase statement is matched too.
TEST_F(SoftDeleteTest, SetDefaultWritesTheDeclaredDefault) {
    createSchema("SET DEFAULT");
    prepareSQL(conn.db, "delete from users where id = 1", {}, false, "no");
    EXPECT_EQ(conn.scalar("SELECT user_id || '/' || sql_deleted FROM reviews WHERE id = 200;"), "0/0");
    EXPECT_EQ(deleted("users"), "1");
}

// Each row the delete changes, by the action its table applies, gets the
// time of the change; the rows it leaves keep theirs (null here).
TEST_F(SoftDeleteTest, EveryChangedRowCarriesTheTimeOfTheChange) {
    // Children are dropped before their parents, so the schema can be rebuilt for each action.
    for (const char* action : {"CASCADE", "SET NULL", "SET DEFAULT"}) {
        conn.exec("DROP TABLE IF EXISTS reviews; DROP TABLE IF EXISTS order_items; DROP TABLE IF EXISTS orders;"
                  "DROP TABLE IF EXISTS users;");
        createSchema(action);
        const std::string before = conn.scalar("SELECT strftime('%s', 'now');");
        prepareSQL(conn.db, "DELETE FROM users WHERE id = ?;", {1}, false, "no");
        const std::string after = conn.scalar("SELECT strftime('%s', 'now');");
        // Gives the ids stamped between before and after with an integer, then "/" and the count
        // of rows with any stamp. For example, "10,11/2" means both orders were stamped and no
        // other row carries a time.
        const auto stamped = [&](const std::string& table) {
            return conn.scalar("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM " + table +
                               " WHERE last_modified BETWEEN " + before + " AND " + after +
                               " AND typeof(last_modified) = 'integer' ORDER BY id);") +
                   "/" + conn.scalar("SELECT count(*) FROM " + table + " WHERE last_modified IS NOT NULL;");
        };
        EXPECT_EQ(stamped("users"), "1/1") << action;
        EXPECT_EQ(stamped("orders"), "10,11/2") << action;
        EXPECT_EQ(stamped("order_items"), "100,101/2") << action;
        EXPECT_EQ(stamped("reviews"), "200/1") << action;
    }
}

// The table has no sql_deleted column, so the statement is passed on unchanged and row 1 is really
// deleted, leaving one row.
TEST_F(SoftDeleteTest, DecidesOnTheDeletedTableOnly) {
    createSchema("CASCADE");
    conn.exec("CREATE TABLE plain (id INTEGER PRIMARY KEY); INSERT INTO plain VALUES (1), (2);");
    EXPECT_EQ(deleteSQL(conn.db, "DELETE FROM plain WHERE id = 1;", {}), "DELETE FROM plain WHERE id = 1;");
    prepareSQL(conn.db, "DELETE FROM plain WHERE id = 1;", {}, false, "no");
    EXPECT_EQ(count("plain"), "1");
}

TEST_F(SoftDeleteTest, FromJsonDeletesPhysically) {
    createSchema("CASCADE");
    conn.exec("PRAGMA foreign_keys = OFF;");
    // With fromJson true the delete is not rewritten, so review 201 is physically removed.
    prepareSQL(conn.db, "DELETE FROM reviews WHERE id = 201;", {}, true, "no");
    EXPECT_EQ(count("reviews"), "1");
}

TEST_F(SoftDeleteTest, RefusedShapes) {
    createSchema("CASCADE");
    conn.exec("CREATE TABLE accounts (user_id INTEGER PRIMARY KEY, last_modified, sql_deleted DEFAULT 0);"
              "CREATE TABLE profiles (user_id INTEGER REFERENCES accounts (user_id) ON DELETE CASCADE, sql_deleted DEFAULT 0);");
    // A delete without a WHERE clause, one whose clause names no column, and one on accounts,
    // referenced from profiles, are each refused.
    const std::pair<std::string, std::string> cases[] = {
        {"DELETE FROM users;", "Error: prepareSQL deleteSQL cannot find a WHERE clause"},
        {"DELETE FROM users WHERE 1 = 1;", "Error: prepareSQL Did not find column names in theWHERE Statement"},
        {"DELETE FROM accounts WHERE user_id = 1;",
         "Error: prepareSQL Not implemented. Please transfer your example to the maintener"},
    };
    for (const auto& [sql, message] : cases) {
        EXPECT_EQ(failureOf([&] { prepareSQL(conn.db, sql, {}, false, "no"); }), "prepareSQL: " + message) << sql;
    }
    // No refused statement removed or marked any user.
    EXPECT_EQ(count("users"), "4");
}

// Table a references itself and a and b reference each other, yet the search for related rows
// ends, marking a 1, b 5 and c 7 once.
TEST_F(SoftDeleteTest, SelfReferencesAndCyclesEnd) {
    conn.exec("CREATE TABLE a (id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b (id) ON DELETE CASCADE, parent INTEGER REFERENCES a (id) ON DELETE CASCADE,"
              "  last_modified, sql_deleted DEFAULT 0);"
              "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a (id) ON DELETE CASCADE, last_modified,"
              "  sql_deleted DEFAULT 0);"
              "INSERT INTO a (id, parent) VALUES (1, NULL), (2, 1);"
              "INSERT INTO b (id, a_id) VALUES (5, 1);");
    // c is created with foreign keys off; its row refers to both b 5 and a 1.
    conn.exec("PRAGMA foreign_keys = OFF; CREATE TABLE c (id INTEGER PRIMARY KEY, b_id REFERENCES b (id) ON DELETE CASCADE,"
              "  a_id REFERENCES a (id) ON DELETE CASCADE, sql_deleted DEFAULT 0); INSERT INTO c VALUES (7, 5, 1, 0);");
    prepareSQL(conn.db, "DELETE FROM a WHERE id = 1;", {}, false, "no");
    EXPECT_EQ(deleted("a"), "1");
    EXPECT_EQ(deleted("b"), "5");
    EXPECT_EQ(deleted("c"), "7");
}

// With "all", RETURNING gives the row as the statement names it. With "wAall" the returned row
// also shows sql_deleted already set to 1.
TEST_F(SoftDeleteTest, ReturnModesOnASoftDelete) {
    createSchema("CASCADE");
    const StatementResult native = prepareSQL(conn.db, "DELETE FROM users WHERE id = ? RETURNING id;", {2}, false, "all");
    EXPECT_EQ(native.rows, (BridgeArray{columns({"id"}), BridgeObject{{"id", 2}}}));
    const StatementResult workAround =
        prepareSQL(conn.db, "DELETE FROM users WHERE id = ? RETURNING id, sql_deleted;", {3}, false, "wAall");
    EXPECT_EQ(workAround.rows, (BridgeArray{columns({"id", "sql_deleted"}), BridgeObject{{"id", 3}, {"sql_deleted", 1}}}));
    EXPECT_EQ(deleted("users"), "2,3");
}

// Only the top-level deletes are rewritten. The DELETE inside the trigger body is stored as
// written, the trailing comment's text is no statement, and the last delete counts without a
// semicolon.
TEST_F(SoftDeleteTest, ExecuteRewritesTopLevelDeletesOnly) {
    createSchema("CASCADE");
    execute(conn.db,
            "CREATE TRIGGER purge AFTER UPDATE OF name ON users BEGIN DELETE FROM reviews WHERE user_id = NEW.id; END;\n"
            "DELETE FROM users WHERE id = 1; -- trailing comment: delete from reviews where all\n"
            "delete from users\nwhere id = 2 -- the last one, no semicolon");
    EXPECT_EQ(deleted("users"), "1,2");
    // Orders of both deleted users are marked.
    EXPECT_EQ(deleted("orders"), "10,11,12");
    EXPECT_EQ(conn.scalar("SELECT sql FROM sqlite_master WHERE name = 'purge';"),
              "CREATE TRIGGER purge AFTER UPDATE OF name ON users BEGIN DELETE FROM reviews WHERE user_id = NEW.id; END");
    EXPECT_EQ(count("users"), "4");
}

TEST_F(SoftDeleteTest, LongClauseNeverCrashes) {
    createSchema("CASCADE");
    std::string list;
    // Builds "1, 2, 3, ..." until the list is at least 200000 characters long; of the existing
    // users only 1, 2 and 3 are in it, and user 0 is not.
    for (int i = 1; list.size() < 200000; ++i) list += (i > 1 ? ", " : "") + std::to_string(i);
    prepareSQL(conn.db, "DELETE FROM users WHERE id IN (" + list + ");", {}, false, "no");
    EXPECT_EQ(deleted("users"), "1,2,3");
    EXPECT_EQ(deleted("order_items"), "100,101,102");

    // Beyond the engine's expression depth: refused with its message (the search
    // of referencing rows is the first to meet it), no crash.
    std::string chain = "id = 0";
    while (chain.size() < 200000) chain += " OR id = 0";
    // Tens of thousands of OR terms go past the engine's expression depth of 1000, so both paths
    // must fail with its message.
    const std::string sql = "DELETE FROM users WHERE " + chain + ";";
    const std::string tooDeep = "searchForRelatedItems: Error: querySQL prepare failed rc: 1 message: Expression tree is "
                                "too large (maximum depth 1000)";
    EXPECT_EQ(failureOf([&] { prepareSQL(conn.db, sql, {}, false, "no"); }), tooDeep);
    EXPECT_EQ(failureOf([&] { execute(conn.db, sql); }),
              "execute: Error: execute failed rc: 1 message: Expression tree is too large (maximum depth 1000)");
    // Neither failed statement marked user 0 or changed the earlier marks.
    EXPECT_EQ(deleted("users"), "1,2,3");
}

TEST(UpdatePartsTest, CascadeAndDefaultShapes) {
    // A cascade sets only the deleted mark on the given rowids, and the WHERE part lists them as
    // "IN (3,4)".
    EXPECT_EQ(UtilsDelete::upDateWhereForCascade("rowid", {3, 4}),
              (UtilsDelete::UpdateParts{"sql_deleted = 1", "WHERE rowid IN (3,4);"}));
    // A default update quotes each column, writes the given value and, with the last argument
    // true, sets sql_deleted to 0.
    EXPECT_EQ(UtilsDelete::upDateWhereForDefault({{"user_id", "NULL"}}, "rowid", {3, 4}, true),
              (UtilsDelete::UpdateParts{"\"user_id\" = NULL, sql_deleted = 0", "WHERE rowid IN (3,4);"}));
    // An empty list counts as contained in any other; a list with a member the other lacks does
    // not.
    EXPECT_TRUE(UtilsDelete::allContained({}, {"a"}));
    EXPECT_FALSE(UtilsDelete::allContained({"a", "b"}, {"a"}));
}

}  // namespace
