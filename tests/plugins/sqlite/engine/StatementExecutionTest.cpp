// The statement layer on a live connection: rows, return modes, binding,
// statement lists and sets, transactions and versions.
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"
#include "tests/plugins/sqlite/engine/StatementTestSupport.h"

namespace {

using namespace UtilsSQLCipher;
using statement_test::columns;
using statement_test::OpenDatabase;
using statement_test::failureOf;

// Builds a BridgeArray of integers, the form in which the bridge carries byte arrays, as the blob
// results below show.
BridgeArray bytes(std::initializer_list<int> values) {
    BridgeArray array;
    for (int v : values) array.emplace_back(v);
    return array;
}

// The fixture gives each test its own OpenDatabase connection.
class RowsTest : public ::testing::Test {
protected:
    OpenDatabase conn;
};

TEST_F(RowsTest, NoRowGivesAnEmptyArray) {
    conn.exec("CREATE TABLE t (a);");
    // A querySQL result starts with a column-name entry followed by one object per row. With no
    // row the whole array is empty, with no column entry either.
    EXPECT_EQ(querySQL(conn.db, "SELECT a FROM t;", {}), BridgeArray{});
}

// The column entry keeps every name in select order, duplicates included. The row object holds one
// key per distinct name, with the value of that name's last column: in the second query "b" gets 4
// and "a" gets 5.
TEST_F(RowsTest, DuplicateColumnNamesShareOneKeyWhereTheLaterWins) {
    const BridgeArray expected{columns({"a", "a"}), BridgeObject{{"a", 2}}};
    EXPECT_EQ(querySQL(conn.db, "SELECT 1 AS a, 2 AS a;", {}), expected);
    const BridgeArray interleaved{columns({"b", "a", "c", "b", "a"}), BridgeObject{{"a", 5}, {"b", 4}, {"c", 3}}};
    EXPECT_EQ(querySQL(conn.db, "SELECT 1 AS b, 2 AS a, 3 AS c, 4 AS b, 5 AS a;", {}), interleaved);
}

// Each storage class maps to its own kind: INTEGER to a 64-bit integer, REAL to a double, TEXT to
// a string, BLOB to a byte array, an empty blob to an empty array and NULL to nullptr. The integer
// lies past the range a double holds exactly, so the equality shows no floating conversion
// happened.
TEST_F(RowsTest, ValuesFollowTheirStorageClass) {
    const BridgeArray rows =
        querySQL(conn.db, "SELECT 9007199254740993 AS i, 1.5 AS f, 'text' AS s, x'00ff10' AS b, x'' AS e, NULL AS n;", {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], columns({"i", "f", "s", "b", "e", "n"}));
    const BridgeObject expected{{"i", 9007199254740993LL}, {"f", 1.5},         {"s", "text"},
                                {"b", bytes({0, 255, 16})}, {"e", BridgeArray{}}, {"n", nullptr}};
    EXPECT_EQ(rows[1], BridgeValue(expected));
}

// The std::string constructor with a length keeps the NUL. length(CAST(s AS BLOB)) counts bytes,
// so "3" shows the text was bound at full length rather than cut at the NUL.
TEST_F(RowsTest, EmbeddedNulSurvivesTextAndBlob) {
    conn.exec("CREATE TABLE t (s TEXT, b BLOB);");
    const std::string text("a\0b", 3);
    prepareSQL(conn.db, "INSERT INTO t VALUES (?, ?);", {text, bytes({1, 0, 2})}, false, "no");
    EXPECT_EQ(conn.scalar("SELECT length(CAST(s AS BLOB)) FROM t;"), "3");
    const BridgeArray rows = querySQL(conn.db, "SELECT s, b FROM t;", {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[1].find("s"), BridgeValue(text));
    EXPECT_EQ(*rows[1].find("b"), BridgeValue(bytes({1, 0, 2})));
}

// name becomes the test instance name through the lambda below. type and quoted are the expected
// results of typeof() and quote() for the bound value.
struct BindCase {
    std::string name;
    BridgeValue value;
    std::string type, quoted;
};

class BindingTest : public ::testing::TestWithParam<BindCase> {
protected:
    OpenDatabase conn;
};

TEST_P(BindingTest, BindsByKind) {
    // ?1 appears twice, so one bound value feeds both typeof and quote.
    const BridgeArray rows = querySQL(conn.db, "SELECT typeof(?1) AS t, quote(?1) AS q;", {GetParam().value});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[1].find("t"), BridgeValue(GetParam().type));
    EXPECT_EQ(*rows[1].find("q"), BridgeValue(GetParam().quoted));
}

// Booleans bind as integers 1 and 0, and text starting "base64:" binds as plain text. An object
// with integer-string keys binds as a blob ordered by key value: keys 0, 1, 10, 2 give bytes 01 02
// 04 03, because 2 comes before 10 numerically. Sparse keys 5 and 7 give 01 02 with no filler for
// the gap.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BindingTest,
    ::testing::Values(BindCase{"null", nullptr, "null", "NULL"}, BindCase{"double", 2.5, "real", "2.5"},
                      BindCase{"int64", 9223372036854775807LL, "integer", "9223372036854775807"},
                      BindCase{"text", "it's", "text", "'it''s'"},
                      BindCase{"base64Text", "base64:AAEC", "text", "'base64:AAEC'"},
                      BindCase{"true", true, "integer", "1"}, BindCase{"false", false, "integer", "0"},
                      BindCase{"byteArray", bytes({1, 2, 255}), "blob", "X'0102FF'"},
                      BindCase{"emptyByteArray", BridgeArray{}, "blob", "X''"},
                      BindCase{"byteDictionary", BridgeObject{{"0", 1}, {"1", 2}, {"10", 3}, {"2", 4}}, "blob",
                               "X'01020403'"},
                      BindCase{"sparseByteDictionary", BridgeObject{{"7", 2}, {"5", 1}}, "blob", "X'0102'"},
                      BindCase{"emptyByteDictionary", BridgeObject{}, "blob", "X''"}),
    [](const auto& info) { return info.param.name; });

// Each value must be rejected: a text element, 256 (beyond a byte), a text value under a byte key,
// a real element, non-numeric keys, and the keys "00", "+1", "" and "1.0". The closing count of 0
// shows that no INSERT ran for any of them.
TEST(BindingFailureTest, UnsupportedKindsFailBeforeTheStatementRuns) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (a);");
    for (const BridgeValue& value :
         {BridgeValue(BridgeArray{"x"}), BridgeValue(bytes({256})), BridgeValue(BridgeObject{{"0", "a"}}),
          BridgeValue(BridgeArray{1.5}), BridgeValue(BridgeObject{{"lat", 46}, {"lng", 6}}),
          BridgeValue(BridgeObject{{"00", 1}}), BridgeValue(BridgeObject{{"+1", 1}}), BridgeValue(BridgeObject{{"", 1}}),
          BridgeValue(BridgeObject{{"1.0", 1}})}) {
        const std::string failure = failureOf([&] { prepareSQL(conn.db, "INSERT INTO t VALUES (?);", {value}, false, "no"); });
        // rfind(prefix, 0) == 0 tests whether the message starts with the prefix; the detail after
        // it is not compared.
        EXPECT_EQ(failure.rfind("prepareSQL: Error: prepareSQL bind failed bindFailed", 0), 0u) << failure;
        EXPECT_EQ(failureOf([&] { querySQL(conn.db, "SELECT ?;", {value}); }).rfind("querySQL: Error: bindValues bind failed ", 0), 0u);
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "0");
}

// With too few values, the later parameters read as NULL. Surplus values are ignored rather than
// reported.
TEST(BindingFailureTest, MissingValuesAreNullAndSurplusOnesDropped) {
    OpenDatabase conn;
    EXPECT_EQ(querySQL(conn.db, "SELECT ? AS a, ? AS b;", {1}), (BridgeArray{columns({"a", "b"}), BridgeObject{{"a", 1}, {"b", nullptr}}}));
    EXPECT_EQ(querySQL(conn.db, "SELECT ? AS a;", {1, 2, 3}), (BridgeArray{columns({"a"}), BridgeObject{{"a", 1}}}));
}

TEST(BindingFailureTest, StatementLessHandleReportsItself) {
    // bindValues reports failure by returning an error string, not by throwing; here it is given
    // no statement at all.
    EXPECT_EQ(UtilsBinding::bindValues(nullptr, {1}), "Error: bindValues bind failed ");
}

// SetUp leaves rows 1 to 3 in t and makes 100 the connection's last inserted rowid, through the
// insert into other.
class ReturnModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, status INTEGER DEFAULT 0);"
                  "CREATE TABLE other (id INTEGER PRIMARY KEY);"
                  "INSERT INTO t (a) VALUES ('p'), ('q'), ('r');"
                  "INSERT INTO other (id) VALUES (100);");
    }
    OpenDatabase conn;
};

// "no" runs the INSERT with its RETURNING cut, so no rows come back. lastId is the new row's
// rowid, 4, and the count confirms the row was written.
TEST_F(ReturnModeTest, NoCutsTheReturningClause) {
    const StatementResult result = prepareSQL(conn.db, "INSERT INTO t (a) VALUES ('s') RETURNING id;", {}, false, "no");
    EXPECT_EQ(result.lastId, 4);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "4");
}

// "one" gives the column entry and only the first of the two inserted rows, ids 4 and 5. "all"
// then inserts ids 6 and 7 and returns both, and lastId is the last of them.
TEST_F(ReturnModeTest, NativeReturningOneAndAll) {
    const StatementResult one = prepareSQL(conn.db, "INSERT INTO t (a) VALUES ('s'), ('u') RETURNING id, a;", {}, false, "one");
    EXPECT_EQ(one.rows, (BridgeArray{columns({"id", "a"}), BridgeObject{{"id", 4}, {"a", "s"}}}));
    const StatementResult all = prepareSQL(conn.db, "INSERT INTO t (a) VALUES (?), (?) RETURNING id;", {"v", "w"}, false, "all");
    EXPECT_EQ(all.rows, (BridgeArray{columns({"id"}), BridgeObject{{"id", 6}}, BridgeObject{{"id", 7}}}));
    EXPECT_EQ(all.lastId, 7);
}

TEST_F(ReturnModeTest, WorkAroundInsertReturnsTheTableRowsAboveItsMaximum) {
    // The connection's last insert is in another table (rowid 100): the read-back
    // must still find the rows this statement added.
    const StatementResult all =
        prepareSQL(conn.db, "insert into T(a) VALUES ('s'), ('u') RETURNING id, a;", {}, false, "wAall");
    // The rows come back with ids 4 and 5, those above the table's earlier maximum of 3. The
    // connection's last rowid of 100 plays no part.
    EXPECT_EQ(all.rows, (BridgeArray{columns({"id", "a"}), BridgeObject{{"id", 4}, {"a", "s"}},
                                     BridgeObject{{"id", 5}, {"a", "u"}}}));
    // "wAone" keeps only the first inserted row, "v", though "w" was inserted too.
    const StatementResult one = prepareSQL(conn.db, "INSERT INTO t (a) VALUES ('v'), ('w') RETURNING a;", {}, false, "wAone");
    EXPECT_EQ(one.rows, (BridgeArray{columns({"a"}), BridgeObject{{"a", "v"}}}));
}

// Row 3 already has status 1, so the WHERE selects rows 1 and 2. They are reported with their
// values after the update (status 1), and row 3 is not reported.
TEST_F(ReturnModeTest, WorkAroundUpdateReturnsTheRowsItSelectedAsTheyAreAfter) {
    conn.exec("UPDATE t SET status = 1 WHERE id = 3;");
    const StatementResult result =
        prepareSQL(conn.db, "UPDATE t SET status = ? WHERE status = ? RETURNING id, status;", {1, 0}, false, "wAall");
    EXPECT_EQ(result.rows, (BridgeArray{columns({"id", "status"}), BridgeObject{{"id", 1}, {"status", 1}},
                                        BridgeObject{{"id", 2}, {"status", 1}}}));
}

// Named, numbered and anonymous parameters must all be bound again for the read-back. Otherwise
// the WHERE id = 2 would not select row 2 and no row would come back.
TEST_F(ReturnModeTest, WorkAroundReadBackBindsTheClauseParameters) {
    struct Case {
        std::string sql;
        BridgeArray values;
    };
    for (const Case& c : {Case{"UPDATE t SET a = :a WHERE id = :id RETURNING id, a;", {"z", 2}},
                          Case{"UPDATE t SET a = ?1 WHERE id = ?2 RETURNING id, a;", {"z", 2}},
                          Case{"UPDATE t SET a = ? WHERE id = ? RETURNING id, a;", {"z", 2}}}) {
        const StatementResult result = prepareSQL(conn.db, c.sql, c.values, false, "wAall");
        EXPECT_EQ(result.rows, (BridgeArray{columns({"id", "a"}), BridgeObject{{"id", 2}, {"a", "z"}}})) << c.sql;
    }
}

// The RETURNING rows are read before the delete, since the rows are gone afterwards. Only row 1
// remains.
TEST_F(ReturnModeTest, WorkAroundDeleteReturnsTheRowsBeforeTheyGo) {
    const StatementResult result = prepareSQL(conn.db, "DELETE FROM t WHERE id >= ? RETURNING *;", {2}, false, "wAall");
    EXPECT_EQ(result.rows, (BridgeArray{columns({"id", "a", "status"}),
                                        BridgeObject{{"id", 2}, {"a", "q"}, {"status", 0}},
                                        BridgeObject{{"id", 3}, {"a", "r"}, {"status", 0}}}));
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "1");
}

// Without a RETURNING clause a "wA" mode just runs the statement and returns no rows.
TEST_F(ReturnModeTest, WorkAroundWithoutReturningOnlyRuns) {
    const StatementResult result = prepareSQL(conn.db, "UPDATE t SET a = 'z' WHERE id = 1;", {}, false, "wAall");
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(conn.scalar("SELECT a FROM t WHERE id = 1;"), "z");
}

// rc 19 is SQLite's constraint code. Modes "no" and "all" report the failure at finalize, while
// "wAall" reports it at step.
TEST_F(ReturnModeTest, ConstraintFailureReportsTheFinalizeCode) {
    for (const char* mode : {"no", "all", "wAall"}) {
        const std::string failure =
            failureOf([&] { prepareSQL(conn.db, "INSERT INTO t (id, a) VALUES (1, 'dup');", {}, false, mode); });
        EXPECT_EQ(failure, std::string("prepareSQL: Error: prepareSQL ") +
                               (std::string(mode) == "wAall" ? "step" : "finalize") +
                               " failed rc: 19 message: UNIQUE constraint failed: t.id")
            << mode;
    }
}

// A misspelled keyword fails at prepare with rc 1 and the engine's message. A SELECT run in mode
// "no" returns no rows.
TEST_F(ReturnModeTest, PrepareFailureAndSelectInModeNo) {
    EXPECT_EQ(failureOf([&] { prepareSQL(conn.db, "SELEC 1;", {}, false, "no"); }),
              "prepareSQL: Error: prepareSQL prepare failed rc: 1 message: near \"SELEC\": syntax error");
    EXPECT_TRUE(prepareSQL(conn.db, "SELECT a FROM t;", {}, false, "no").rows.empty());
}

// The word "returning" where it is no clause (a comment, a literal) and
// clauses the text analysis cannot cut: the statement runs as written, once,
// and a "wA" mode answers the engine's own rows.
TEST_F(ReturnModeTest, ReturningTheAnalysisMissesStillRunsTheWriteOnce) {
    struct Case {
        std::string sql, mode;
        BridgeArray rows;
        std::string after;  // the table's a values, in id order
    };
    // The rows a "wA" mode must give for the inserted row, which gets id 4 after the three seeded
    // rows.
    const BridgeArray four{columns({"id"}), BridgeObject{{"id", 4}}};
    for (const Case& c : {
             Case{"UPDATE t SET a = 'z' /* returning */ WHERE id = 1;", "no", {}, "z,q,r"},
             Case{"UPDATE t SET a = 'z' -- returning\nWHERE id = 1;", "wAall", {}, "z,q,r"},
             Case{"UPDATE t SET a = 'a returning b' WHERE id = 2;", "no", {}, "p,a returning b,r"},
             Case{"/* c */ INSERT INTO t (a) VALUES ('s') RETURNING id;", "no", {}, "p,q,r,s"},
             Case{"/* c */ INSERT INTO t (a) VALUES ('s') RETURNING id;", "wAall", four, "p,q,r,s"},
             Case{"WITH n(v) AS (SELECT 's') INSERT INTO t (a) SELECT v FROM n RETURNING id;", "wAone", four,
                  "p,q,r,s"},
             Case{"INSERT INTO t (a) VALUES ('s') RETURNING upper(a) AS u;", "wAall",
                  {columns({"u"}), BridgeObject{{"u", "S"}}}, "p,q,r,s"},
             Case{"INSERT INTO t (id, a) VALUES (2, 'y') ON CONFLICT (id) DO UPDATE SET a = excluded.a RETURNING id, a;",
                  "wAall", {columns({"id", "a"}), BridgeObject{{"id", 2}, {"a", "y"}}}, "p,y,r"},
             Case{"INSERT INTO t (id, a) VALUES (2, 'y') ON CONFLICT DO NOTHING RETURNING id;", "no", {}, "p,q,r"},
         }) {
        // Each case gets a fresh connection, so every case starts from the rows p, q, r.
        OpenDatabase fresh;
        fresh.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t (a) VALUES ('p'), ('q'), ('r');");
        const StatementResult result = prepareSQL(fresh.db, c.sql, {}, false, c.mode);
        EXPECT_EQ(result.rows, c.rows) << c.sql << " in " << c.mode;
        // Ordering in the subquery makes group_concat list the a values in id order.
        EXPECT_EQ(fresh.scalar("SELECT group_concat(a) FROM (SELECT a FROM t ORDER BY id);"), c.after) << c.sql;
    }
}

// statementAfterFirst returns the text after the first complete statement, or nullopt when only
// whitespace, comments and semicolons follow. A ";" inside a literal, a comment or a trigger body
// does not end the statement. Only the first semicolon is consumed, so ";;; SELECT 2" leaves ";;
// SELECT 2".
TEST(StatementAfterFirstTest, FindsASecondStatementByTheEnginesTokens) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (a);");
    struct Case {
        std::string sql;
        std::optional<std::string> rest;
    };
    for (const Case& c : {
             Case{"INSERT INTO t VALUES (1)", std::nullopt},
             Case{"INSERT INTO t VALUES (1);  -- done; really\n /* and; this */ ;;", std::nullopt},
             Case{"INSERT INTO t VALUES ('a;b'); ", std::nullopt},
             Case{"", std::nullopt},
             Case{"INSERT INTO t VALUES (?); INSERT INTO t VALUES('second')", "INSERT INTO t VALUES('second')"},
             Case{"INSERT INTO t VALUES (1); garbage", "garbage"},
             Case{"INSERT INTO t VALUES (1);;; SELECT 2", ";; SELECT 2"},
             // A first statement that does not prepare (its table is missing) ends at its ";".
             Case{"INSERT INTO later VALUES ('x;y'); DELETE FROM t", "DELETE FROM t"},
             Case{"CREATE TRIGGER g AFTER INSERT ON later BEGIN DELETE FROM t; END; SELECT 1", "SELECT 1"},
         }) {
        EXPECT_EQ(statementAfterFirst(conn.db, c.sql), c.rest) << c.sql;
    }
    // The count of 0 shows that finding the split executed none of the statements.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "0");
}

class ExecuteTest : public ::testing::Test {
protected:
    OpenDatabase conn;
};

// The semicolons inside the comment, the literal and the trigger body must not split statements,
// and the last statement runs without a closing ";". Two rows and one trigger result.
TEST_F(ExecuteTest, KeepsCommentsLiteralsAndTriggerBodiesWhole) {
    execute(conn.db,
            "CREATE TABLE n (id INTEGER PRIMARY KEY, note TEXT); -- a comment; with a semicolon\n"
            "INSERT INTO n (note) VALUES ('line1\nline2; still text');\n"
            "/* block; comment */ CREATE TRIGGER trg AFTER INSERT ON n BEGIN DELETE FROM n WHERE id < 0; END;\n"
            "INSERT INTO n (note) VALUES ('x') -- no closing semicolon");
    EXPECT_EQ(conn.scalar("SELECT note FROM n WHERE id = 1;"), "line1\nline2; still text");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM n;"), "2");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger';"), "1");
}

// Statements run in order and the run stops at the first failure. The CREATE TABLE that ran before
// it is kept, not rolled back.
TEST_F(ExecuteTest, FailureNamesTheEngineAndKeepsEarlierStatements) {
    const std::string failure = failureOf([&] { execute(conn.db, "CREATE TABLE a (x); INSERT INTO nope VALUES (1);"); });
    EXPECT_EQ(failure, "execute: Error: execute failed rc: 1 message: no such table: nope");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'a';"), "1");
}

// This table has no sql_deleted column, so the DELETE removes the row itself; the soft delete
// tested below does not apply.
TEST_F(ExecuteTest, PhysicalDeleteWhereTheTableIsNotSynchronised) {
    execute(conn.db, "CREATE TABLE p (id INTEGER PRIMARY KEY); INSERT INTO p VALUES (1), (2); DELETE FROM p WHERE id = 1");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM p;"), "1");
}

// "values" is either an array of arrays, one run per inner array, or a flat array for a single
// run. The three runs insert ids 1 to 3, and the rows of all runs follow one shared column entry.
TEST(ExecuteSetTest, RunsOncePerInnerArrayWithOneColumnEntry) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a);");
    const BridgeArray set{BridgeObject{{"statement", "INSERT INTO t (a) VALUES (?) RETURNING a;"},
                                       {"values", BridgeArray{BridgeArray{"x"}, BridgeArray{"y"}}}},
                          BridgeObject{{"statement", "INSERT INTO t (a) VALUES (?) RETURNING a;"}, {"values", BridgeArray{"z"}}}};
    const StatementResult result = executeSet(conn.db, set, "all");
    EXPECT_EQ(result.lastId, 3);
    EXPECT_EQ(result.rows, (BridgeArray{columns({"a"}), BridgeObject{{"a", "x"}}, BridgeObject{{"a", "y"}},
                                        BridgeObject{{"a", "z"}}}));
}

// Each malformed entry must fail with its own message, and none inserts a row. An empty set does
// nothing and reports lastId -1.
TEST(ExecuteSetTest, RejectsMalformedEntries) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (a);");
    const std::string insert = "INSERT INTO t VALUES (?);";
    struct Case {
        BridgeValue entry;
        std::string failure;
    };
    for (const Case& c : {Case{BridgeObject{{"values", BridgeArray{}}}, "executeSet: No statement given"},
                          Case{BridgeObject{{"statement", insert}}, "executeSet: No values given"},
                          Case{BridgeObject{{"statement", insert}, {"values", BridgeArray{BridgeArray{1}, 2}}},
                               "executeSet: Values of \"" + insert + "\" mix arrays and single values: give one array per run"},
                          Case{BridgeObject{{"statement", "INSERT INTO nope VALUES (?);"}, {"values", BridgeArray{1}}},
                               "executeSet: Error: prepareSQL prepare failed rc: 1 message: no such table: nope"}}) {
        EXPECT_EQ(failureOf([&] { executeSet(conn.db, {c.entry}, "no"); }), c.failure);
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "0");
    EXPECT_EQ(executeSet(conn.db, {}, "no").lastId, -1);
}

// Every value set of an entry starts as a freshly prepared statement would:
// no binding of the set before it, no row of it left unread.
TEST(ExecuteSetTest, EachValueSetStartsFromAFreshStatement) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b);");
    const BridgeArray insert{BridgeObject{{"statement", "INSERT INTO t (a, b) VALUES (?, ?);"},
                                          {"values", BridgeArray{BridgeArray{1, 2}, BridgeArray{3}}}}};
    // The second value set {3} binds only a. If the earlier binding of 2 were left over, b would
    // not read as NULL.
    EXPECT_EQ(executeSet(conn.db, insert, "no").lastId, 2);
    EXPECT_EQ(conn.scalar("SELECT b FROM t WHERE id = 2;"), "NULL");

    const BridgeArray update{BridgeObject{{"statement", "UPDATE t SET a = ? WHERE id = ?;"},
                                          {"values", BridgeArray{BridgeArray{10, 1}, BridgeArray{30, 2}}}}};
    executeSet(conn.db, update, "no");
    // Each update is bound with its own pair, so rows 1 and 2 get 10 and 30.
    EXPECT_EQ(conn.scalar("SELECT group_concat(a) FROM t;"), "10,30");

    const BridgeArray twoRowsEach{BridgeObject{{"statement", "INSERT INTO t (a) VALUES (?), (?) RETURNING a;"},
                                               {"values", BridgeArray{BridgeArray{5, 6}, BridgeArray{7, 8}}}}};
    // Each run inserts two rows, a 5,6 as ids 3,4 and a 7,8 as ids 5,6. "one" keeps the first row
    // of each run, 5 and 7, and lastId is the last rowid, 6.
    const StatementResult result = executeSet(conn.db, twoRowsEach, "one");
    EXPECT_EQ(result.rows, (BridgeArray{columns({"a"}), BridgeObject{{"a", 5}}, BridgeObject{{"a", 7}}}));
    EXPECT_EQ(result.lastId, 6);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "6");
}

// A DELETE is rewritten per value set into a soft delete, and a "wA" mode reads
// the rows each set touched.
TEST(ExecuteSetTest, RewrittenStatementsStillWorkPerValueSet) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE s (id INTEGER PRIMARY KEY, a, last_modified INTEGER, sql_deleted INTEGER DEFAULT 0);"
              "INSERT INTO s (id, a) VALUES (1, 'p'), (2, 'q'), (3, 'r');");
    const BridgeArray deletes{BridgeObject{{"statement", "DELETE FROM s WHERE id = ?;"},
                                           {"values", BridgeArray{BridgeArray{1}, BridgeArray{3}}}}};
    // The table has last_modified and sql_deleted columns. Each DELETE sets sql_deleted to 1 on
    // its own row, and all three rows remain.
    executeSet(conn.db, deletes, "no");
    EXPECT_EQ(conn.scalar("SELECT group_concat(id) FROM s WHERE sql_deleted = 1;"), "1,3");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM s;"), "3");

    const BridgeArray inserts{BridgeObject{{"statement", "INSERT INTO s (a) VALUES (?) RETURNING id, a;"},
                                           {"values", BridgeArray{BridgeArray{"x"}, BridgeArray{"y"}}}}};
    // The soft-deleted rows still hold ids 1 to 3, so the new rows get ids 4 and 5.
    const StatementResult result = executeSet(conn.db, inserts, "wAall");
    EXPECT_EQ(result.rows, (BridgeArray{columns({"id", "a"}), BridgeObject{{"id", 4}, {"a", "x"}},
                                        BridgeObject{{"id", 5}, {"a", "y"}}}));
}

TEST(ExecuteSetTest, AFailingValueSetKeepsTheSetsBeforeItAndTheEngineMessage) {
    struct Case {
        std::string statement;
        BridgeArray values;
        std::string returnMode;
        std::string failure;
    };
    // The first value set's insert succeeds and the second breaks the UNIQUE constraint. The
    // failure comes at finalize in both "no" and "all".
    const std::string unique = "executeSet: Error: prepareSQL finalize failed rc: 19 message: UNIQUE constraint failed: u.a";
    for (const Case& c : {
             Case{"INSERT INTO u (a) VALUES (?);", {BridgeArray{1}, BridgeArray{1}}, "no", unique},
             Case{"INSERT INTO u (a) VALUES (?) RETURNING a;", {BridgeArray{1}, BridgeArray{1}}, "all", unique},
             Case{"INSERT INTO u (a) VALUES (?);", {BridgeArray{1}, BridgeArray{BridgeArray{"x"}}}, "no",
                  "executeSet: Error: prepareSQL bind failed bindFailed: value 1 is an array that is not a byte "
                  "array (whole numbers 0 to 255)"},
             Case{"CREATE TABLE v (a);", {BridgeArray{}, BridgeArray{}}, "no",
                  "executeSet: Error: prepareSQL prepare failed rc: 1 message: table v already exists"},
         }) {
        // A fresh connection per case means the row count reflects only this case's runs.
        OpenDatabase conn;
        conn.exec("CREATE TABLE u (a UNIQUE);");
        const BridgeArray set{BridgeObject{{"statement", c.statement}, {"values", c.values}}};
        EXPECT_EQ(failureOf([&] { executeSet(conn.db, set, c.returnMode); }), c.failure) << c.statement;
        // In the insert cases the first run's row is kept, so the count is 1. In the CREATE case
        // the first run creates v, the second fails because v exists, and u stays empty.
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM u;"), c.statement.starts_with("CREATE") ? "0" : "1") << c.statement;
    }
}

// A nested begin and a commit with no active transaction both fail with the engine's message. The
// rollback discards the first insert, and the committed second insert stays.
TEST(TransactionTest, BeginCommitRollbackAndTheirFailures) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (a);");
    beginTransaction(conn.db);
    EXPECT_EQ(failureOf([&] { beginTransaction(conn.db); }),
              "beginTransaction: Error beginTransaction: failed rc: 1 message: cannot start a transaction within a transaction");
    execute(conn.db, "INSERT INTO t VALUES (1);");
    rollbackTransaction(conn.db);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "0");
    EXPECT_EQ(failureOf([&] { commitTransaction(conn.db); }),
              "commitTransaction: Error commitTransaction: failed rc: 1 message: cannot commit - no transaction is active");
    beginTransaction(conn.db);
    execute(conn.db, "INSERT INTO t VALUES (1);");
    commitTransaction(conn.db);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "1");
}

// A new database reads version 0, and a set version is read back on the same connection.
TEST(VersionTest, NewDatabaseIsZeroAndSetVersionSticks) {
    OpenDatabase conn;
    EXPECT_EQ(getVersion(conn.db), 0);
    setVersion(conn.db, 5);
    EXPECT_EQ(getVersion(conn.db), 5);
}

TEST(NotOpenTest, EveryOperationRefusesAClosedConnection) {
    OpenDatabase conn;
    // Only the flag is cleared while the connection stays open, so each message comes from the
    // isOpen check, each prefixed with the function's name.
    conn.db.isOpen = false;
    SqliteConnection& db = conn.db;
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { prepareSQL(db, "SELECT 1;", {}, false, "no"); }, "prepareSQL: Error prepareSQL: Database not opened"},
        {[&] { querySQL(db, "SELECT 1;", {}); }, "querySQL: Error querySQL: Database not opened"},
        {[&] { execute(db, "SELECT 1;"); }, "execute: Error execute: Database not opened"},
        {[&] { executeSet(db, {}, "no"); }, "executeSet: Error executeSet: Database not opened"},
        {[&] { beginTransaction(db); }, "beginTransaction: Error beginTransaction: Database not opened"},
        {[&] { commitTransaction(db); }, "commitTransaction: Error commitTransaction: Database not opened"},
        {[&] { rollbackTransaction(db); }, "rollbackTransaction: Error rollbackTransaction: Database not opened"},
        {[&] { getVersion(db); }, "getVersion: Error Get Version: Database not opened"},
        {[&] { setVersion(db, 1); }, "setVersion: Error Set Version: Database not opened"},
    };
    for (const auto& [run, failure] : cases) EXPECT_EQ(failureOf(run), failure);
}

TEST(LongStatementTest, TwoHundredThousandCharacterListsRun) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a); INSERT INTO t (a) VALUES (1), (2), (3);");
    std::string list;
    // The list is 0, 1, 2, … joined by ", " until it reaches 200000 characters, so it contains ids
    // 1 to 3.
    for (int i = 0; list.size() < 200000; ++i) list += (i ? ", " : "") + std::to_string(i);
    // Size 2 is the column entry plus the single count row.
    EXPECT_EQ(querySQL(conn.db, "SELECT count(*) AS c FROM t WHERE id IN (" + list + ");", {}).size(), 2u);
    const StatementResult updated =
        prepareSQL(conn.db, "UPDATE t SET a = 0 WHERE id IN (" + list + ") RETURNING id;", {}, false, "wAall");
    // Size 4 is the column entry plus the three updated rows read back.
    EXPECT_EQ(updated.rows.size(), 4u);
    execute(conn.db, "DELETE FROM t WHERE id IN (" + list + ");");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM t;"), "0");
}

}  // namespace
