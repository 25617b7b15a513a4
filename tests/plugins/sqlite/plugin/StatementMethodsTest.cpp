// Statement and transaction methods in process: options in, result objects out.
#include <thread>

#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;

// Each test starts with "mydb" created and open for read-write, holding table t with an integer
// primary key id and a column v that has no declared type.
class StatementMethodsTest : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        makePlugin();
        openDatabase("mydb");
        ASSERT_EQ(outcome("execute", {{"database", "mydb"}, {"statements", "CREATE TABLE t (id INTEGER PRIMARY KEY, v);"}}),
                  "resolved");
    }

    BridgeArray rows(const std::string& sql, BridgeObject extra = {}) {
        BridgeObject options{{"database", "mydb"}, {"statement", sql}, {"values", BridgeArray{}}};
        for (auto& [key, value] : extra) options[key] = value;
        auto data = resolved("query", options);
        return *data["values"].getArray();
    }

    // The single value the query returns, or null.
    BridgeValue scalar(const std::string& sql) {
        // Two elements means the columns object plus exactly one row. That row's first, and here
        // only, value is returned; any other size gives a null value.
        auto result = rows(sql);
        if (result.size() != 2) return {};
        return result[1].getObject()->begin()->second;
    }
};

TEST_F(StatementMethodsTest, RunQueryAndExecuteAnswerTheirResultObjects) {
    // The connection is found under "mydb.db" too. The first insert into the empty table answers
    // changes 1 and lastId 1.
    auto run = resolved("run", {{"database", "mydb.db"},
                                {"statement", "INSERT INTO t (v) VALUES (?);"},
                                {"values", BridgeArray{"a"}}});
    EXPECT_EQ(run, (BridgeObject{{"changes", BridgeObject{{"changes", 1}, {"lastId", 1}, {"values", BridgeArray{}}}}}));
    // Blanks around each line are trimmed and both inserts run, so changes is 2.
    auto executed = resolved("execute", {{"database", "mydb"},
                                         {"statements", "  INSERT INTO t (v) VALUES ('b');  \n\n\t INSERT INTO t (v) VALUES ('c');\n"}});
    EXPECT_EQ(executed, (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    // With rows 1 to 3 (a, b, c) already in place, the two value rows d and e become ids 4 and 5,
    // so changes is 2 and lastId is 5.
    auto set = resolved("executeSet",
                        {{"database", "mydb"},
                         {"set", BridgeArray{BridgeObject{{"statement", "INSERT INTO t (v) VALUES (?);"},
                                                          {"values", BridgeArray{BridgeArray{"d"}, BridgeArray{"e"}}}}}},
                         {"returnMode", "all"}});
    EXPECT_EQ(set.at("changes").find("changes")->getInt(), 2);
    EXPECT_EQ(set.at("changes").find("lastId")->getInt(), 5);

    EXPECT_EQ(rows("SELECT id, v FROM t WHERE id < ? ORDER BY id;", {{"values", BridgeArray{3}}}),
              (BridgeArray{BridgeObject{{"ios_columns", BridgeArray{"id", "v"}}}, BridgeObject{{"id", 1}, {"v", "a"}},
                           BridgeObject{{"id", 2}, {"v", "b"}}}));
    EXPECT_EQ(rows("SELECT * FROM t WHERE id > 100;"), BridgeArray{});
}

// Both inserts count, after trimming blanks that lie outside ASCII.
TEST_F(StatementMethodsTest, ExecuteTrimsEveryKindOfBlankAroundEachLine) {
    // No-break, ideographic and narrow no-break spaces, and a line separator:
    // left in place, the engine would refuse them as unrecognised tokens.
    const std::string statements =
        "\u00a0\u00a0INSERT INTO t (v) VALUES ('b');\u3000\r\n\n\u202fINSERT INTO t (v) VALUES ('c');\u2028\n";
    EXPECT_EQ(resolved("execute", {{"database", "mydb"}, {"statements", statements}}),
              (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    // A text without a line feed is handed on as it is.
    EXPECT_EQ(outcome("execute", {{"database", "mydb"}, {"statements", "\u00a0INSERT INTO t (v) VALUES ('d');"}})
                  .rfind("Execute: Failed in executeSQL :  ", 0),
              0u);
}

// The order of checks shows in the answers. First the connection is looked up: "none", or a
// read-only mydb, is not available. Then a read-only request to write is refused. Then an unopened
// connection is refused; "closed.db" appears as "closed". Query's unopened message omits "or in
// read-only".
TEST_F(StatementMethodsTest, WritesCheckTheirConnectionInOrder) {
    ASSERT_EQ(outcome("createConnection", {{"database", "closed"}}), "resolved");
    struct Case {
        const char* method;
        BridgeObject options;
        std::string message;
    } cases[] = {
        {"execute", {{"database", "none"}, {"statements", "x"}, {"readonly", true}},
         "Execute: Connection to none not available"},
        {"execute", {{"database", "mydb"}, {"statements", "x"}, {"readonly", true}},
         "Execute: not allowed in read-only mode"},
        {"run", {{"database", "mydb"}, {"statement", "x"}, {"values", BridgeArray{}}, {"readonly", true}},
         "Run: not allowed in read-only mode"},
        {"executeSet",
         {{"database", "mydb"},
          {"set", BridgeArray{BridgeObject{{"statement", "x"}, {"values", BridgeArray{}}}}},
          {"readonly", true}},
         "ExecuteSet: not allowed in read-only mode"},
        {"execute", {{"database", "closed.db"}, {"statements", "x"}}, "Execute: Database closed not opened or in read-only"},
        {"beginTransaction", {{"database", "closed"}}, "BeginTransaction: Database closed not opened or in read-only"},
        {"query", {{"database", "closed"}, {"statement", "x"}, {"values", BridgeArray{}}},
         "Query: Database closed not opened"},
        {"query", {{"database", "mydb"}, {"statement", "x"}, {"values", BridgeArray{}}, {"readonly", true}},
         "Query: Connection to mydb not available"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
}

TEST_F(StatementMethodsTest, FailuresOfTheConnectionKeepTheirWords) {
    // The engine's code and message follow the method's prefix word for word.
    EXPECT_EQ(outcome("execute", {{"database", "mydb"}, {"statements", "INSERT INTO nowhere VALUES (1);"}}),
              "Execute: Failed in executeSQL :  Error: execute failed rc: 1 message: no such table: nowhere");
    EXPECT_EQ(outcome("query", {{"database", "mydb"}, {"statement", "SELECT * FROM nowhere"}, {"values", BridgeArray{}}}),
              "Query: Failed in selectSQL : Error: querySQL prepare failed rc: 1 message: no such table: nowhere");
}

TEST_F(StatementMethodsTest, AnEmptyRunStatementReachesTheConnection) {
    // An empty statement is not refused before the connection and changes nothing.
    auto run = resolved("run", {{"database", "mydb"}, {"statement", ""}, {"values", BridgeArray{}}});
    EXPECT_EQ(run.at("changes").find("changes")->getInt(), 0);
}

TEST_F(StatementMethodsTest, RunConvertsItsValuesBeforeTheStatement) {
    struct Case {
        const char* name;
        BridgeValue given;
        std::optional<BridgeValue> stored;  // nothing: the call is refused
        std::string refusal;
    } cases[] = {
        {"integer", 1, BridgeValue(1), ""},
        {"floating", 2.5, BridgeValue(2.5), ""},
        {"whole floating", 4.0, BridgeValue(4), ""},
        {"text", "text", BridgeValue("text"), ""},
        {"null", nullptr, BridgeValue(), ""},
        {"true", true, BridgeValue(1), ""},
        {"false", false, BridgeValue(0), ""},
        {"byte object", BridgeObject{{"10", 7}, {"2", 9}}, BridgeValue(BridgeArray{9, 7}), ""},
        {"byte above 255", BridgeObject{{"0", 300}}, std::nullopt,
         "Run: failed(message: \"Error in reading buffer\")"},
        {"byte as text", BridgeObject{{"0", "1"}}, std::nullopt, "Run: failed(message: \"Error in reading buffer\")"},
        {"nested array", BridgeArray{1, 2}, std::nullopt, "Run: failed(message: \"Not a SQL type\")"},
        {"named keys", BridgeObject{{"lat", 46}, {"lng", 6}}, std::nullopt, "Run: failed(message: \"Not a SQL type\")"},
        {"leading zero", BridgeObject{{"07", 1}}, std::nullopt, "Run: failed(message: \"Not a SQL type\")"},
        {"signed key", BridgeObject{{"-1", 1}}, std::nullopt, "Run: failed(message: \"Not a SQL type\")"},
    };
    for (const auto& c : cases) {
        auto answer = call("run", {{"database", "mydb"},
                                   {"statement", "INSERT INTO t (v) VALUES (?);"},
                                   {"values", BridgeArray{c.given}}});
        // A refused case inserts no row, so there is nothing to read back.
        if (!c.stored) {
            EXPECT_EQ(answer.message, c.refusal) << c.name;
            continue;
        }
        ASSERT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << c.name << ": " << answer.message;
        // The newest row, taken by the highest id, holds this case's value.
        EXPECT_EQ(scalar("SELECT v FROM t ORDER BY id DESC LIMIT 1;"), *c.stored) << c.name;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(8)) << "refused values wrote nothing";
    EXPECT_EQ(scalar("SELECT typeof(v) FROM t WHERE id = 2;"), BridgeValue("real"));
}

// Both run and query (through RETURNING) bind the dictionary as a blob. Keys 0, 1, 2, 3 and 10
// give values 1, 2, 6, 4, 5, hence hex 0102060405; keys with gaps are not padded.
TEST_F(StatementMethodsTest, RunAndQueryStoreAByteDictionaryAsTheSameBytes) {
    // Byte positions in numeric order ("2" before "10"), however they are listed.
    const BridgeObject dictionary{{"10", 5}, {"2", 6}, {"0", 1}, {"1", 2}, {"3", 4}};
    resolved("run", {{"database", "mydb"},
                     {"statement", "INSERT INTO t (id, v) VALUES (1, ?);"},
                     {"values", BridgeArray{dictionary}}});
    resolved("query", {{"database", "mydb"},
                       {"statement", "INSERT INTO t (id, v) VALUES (2, ?) RETURNING id;"},
                       {"values", BridgeArray{dictionary}}});
    EXPECT_EQ(scalar("SELECT hex(v) FROM t WHERE id = 1;"), BridgeValue("0102060405"));
    EXPECT_EQ(scalar("SELECT hex(v) FROM t WHERE id = 2;"), BridgeValue("0102060405"));
    // Other keys make no blob: query refuses the value as executeSet does.
    EXPECT_EQ(outcome("query", {{"database", "mydb"},
                                {"statement", "INSERT INTO t (id, v) VALUES (3, ?) RETURNING id;"},
                                {"values", BridgeArray{BridgeObject{{"b", 1}, {"a", 2}}}}}),
              "Query: Failed in selectSQL : Error: bindValues bind failed bindFailed: value 1 is a dictionary that is "
              "not a byte dictionary (keys 0, 1, 2 ... written in digits, values whole numbers 0 to 255)");
    // The refused query wrote nothing, so only rows 1 and 2 remain.
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(2));
}

TEST_F(StatementMethodsTest, TransactionsBeginCommitAndRollBack) {
    // Reads isTransactionActive for mydb.
    auto active = [&] { return *resolved("isTransactionActive", {{"database", "mydb"}}).at("result").getBool(); };
    EXPECT_FALSE(active());
    EXPECT_EQ(resolved("beginTransaction", {{"database", "mydb.db"}}),
              (BridgeObject{{"changes", BridgeObject{{"changes", 0}}}}));
    EXPECT_TRUE(active());
    // With transaction set to false, the insert joins the open transaction instead of running in
    // its own, so the rollback removes it.
    resolved("run", {{"database", "mydb"}, {"statement", "INSERT INTO t (v) VALUES (1);"}, {"values", BridgeArray{}},
                     {"transaction", false}});
    resolved("rollbackTransaction", {{"database", "mydb"}});
    EXPECT_FALSE(active());
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(0));

    resolved("beginTransaction", {{"database", "mydb"}});
    resolved("execute", {{"database", "mydb"}, {"statements", "INSERT INTO t (v) VALUES (1);"}, {"transaction", false}});
    resolved("commitTransaction", {{"database", "mydb"}});
    EXPECT_FALSE(active());
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(1));

    // A commit with no open transaction is rejected with SQLite's own words after the prefix.
    EXPECT_EQ(outcome("commitTransaction", {{"database", "mydb"}}),
              "CommitTransaction: Failed in commitTransaction Error commitTransaction: failed rc: 1 message: cannot "
              "commit - no transaction is active");
}

TEST_F(StatementMethodsTest, AStatementListRunsAsOneTransaction) {
    // Without transaction set to false, the two lines run in one transaction: the second line
    // fails, so the first is undone as well and no transaction is left open.
    EXPECT_NE(outcome("execute", {{"database", "mydb"},
                                  {"statements", "INSERT INTO t (v) VALUES (1);\nINSERT INTO nowhere VALUES (2);"}}),
              "resolved");
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(0));
    EXPECT_FALSE(*resolved("isTransactionActive", {{"database", "mydb"}}).at("result").getBool());
}

// Each thread creates, opens and later closes a connection of its own. Meanwhile all threads write
// to and read from the shared mydb connection, so 4 × 25 = 100 rows are expected. Closing the own
// connections leaves only the read-write key of mydb in the registry.
TEST_F(StatementMethodsTest, CallsFromSeveralThreadsShareTheRegistryAndOneConnection) {
    constexpr int kThreads = 4;
    constexpr int kRowsEach = 25;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "own" + std::to_string(t);
            auto check = [&](const std::string& method, BridgeObject options) {
                auto [bridgeCall, sink] = host->makeCall(method, std::move(options));
                plugin->invokeMethod(method, bridgeCall);
                // Counting the answers lets a thread record a missing or doubled answer as well as
                // a rejection; only the last failure of each thread is kept.
                auto answers = sink->answers();
                if (answers.size() != 1 || answers[0].kind != BridgeCallAnswer::Kind::resolved) {
                    failures[t] = method + ": " + (answers.empty() ? "no answer" : answers[0].message);
                }
            };
            check("createConnection", {{"database", own}});
            check("open", {{"database", own}});
            for (int row = 0; row < kRowsEach; ++row) {
                check("run", {{"database", "mydb"}, {"statement", "INSERT INTO t (v) VALUES (?);"},
                              {"values", BridgeArray{t}}});
                check("query", {{"database", "mydb"}, {"statement", "SELECT count(*) FROM t;"}, {"values", BridgeArray{}}});
            }
            check("closeConnection", {{"database", own}});
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_EQ(scalar("SELECT count(*) FROM t;"), BridgeValue(kThreads * kRowsEach));
    EXPECT_EQ(manager()->registryKeys(), std::vector<std::string>{"RW_mydb"});
}

}  // namespace
