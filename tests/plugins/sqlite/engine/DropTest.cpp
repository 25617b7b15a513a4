// Listing and dropping schema objects: order, exact filters, names that are
// not SQL, and whole-kind transactions.
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/schema/UtilsDrop.h"

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Names = std::vector<std::string>;

class DropTest : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        db = openDatabase("dropSQLite.db");
    }

    std::unique_ptr<SqliteConnection> openDatabase(const std::string& fileName) const {
        const std::string path = (documents() / fileName).string();
        auto opened = std::make_unique<SqliteConnection>(fileName, false);
        opened->mDb = UtilsSQLCipher::openOrCreateDatabase(path, "", false);
        opened->isOpen = true;
        return opened;
    }

    void run(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db->mDb.get(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
    }

    Names objectsOfType(const std::string& type) {
        Names names;
        sqlite3_stmt* raw = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db->mDb.get(), "SELECT name FROM sqlite_master WHERE type = ? ORDER BY name;",
                                     -1, &raw, nullptr),
                  SQLITE_OK);
        SqliteStatement statement(raw);
        sqlite3_bind_text(statement.get(), 1, type.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        }
        return names;
    }

    std::int64_t count(const std::string& table) {
        sqlite3_stmt* raw = nullptr;
        const std::string sql = "SELECT count(*) FROM \"" + table + "\";";
        if (sqlite3_prepare_v2(db->mDb.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return -1;
        SqliteStatement statement(raw);
        return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
    }

    std::unique_ptr<SqliteConnection> db;
};

TEST_F(DropTest, ListingsFollowRootPageOrderAndFilterExactly) {
    struct Case {
        const char* name;
        std::string schema;
        std::function<Names(SqliteConnection&)> listing;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"tables, newest root page first",
         "CREATE TABLE first(a); CREATE TABLE second(a UNIQUE);"
         "CREATE TABLE sync_table(id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);"
         "CREATE TABLE _temp_first(a); CREATE TABLE xtemp1(a); CREATE TABLE sqlitefoo(a);",
         UtilsDrop::getTablesNames, {"sqlitefoo", "xtemp1", "second", "first"}},
        {"a differently written sync table is an ordinary table", "CREATE TABLE SYNC_TABLE(a); CREATE TABLE synctable(a);",
         UtilsDrop::getTablesNames, {"synctable", "SYNC_TABLE"}},
        {"indexes, not the automatic ones",
         "CREATE TABLE t(a UNIQUE, b); CREATE INDEX t_b ON t(b); CREATE INDEX sqlitex ON t(a, b);",
         UtilsDrop::getIndexesNames, {"t_b", "sqlitex"}},
        {"every trigger",
         "CREATE TABLE t(a); CREATE TRIGGER tr1 AFTER INSERT ON t BEGIN SELECT 1; END;"
         "CREATE TRIGGER sqlitelike AFTER DELETE ON t BEGIN SELECT 1; END;",
         UtilsDrop::getTriggersNames, {"tr1", "sqlitelike"}},
        {"views", "CREATE TABLE t(a); CREATE VIEW v1 AS SELECT a FROM t;", UtilsDrop::getViewsNames, {"v1"}},
        {"nothing", "", UtilsDrop::getTablesNames, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db = openDatabase("case" + std::to_string(index++) + "SQLite.db");
        run(c.schema);
        EXPECT_EQ(c.listing(*db), c.expected);
    }
}

TEST_F(DropTest, DroppingEachKindLeavesTheRest) {
    run("CREATE TABLE sync_table(id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);"
        "INSERT INTO sync_table VALUES (1, 100);"
        "CREATE TABLE a(x); CREATE TABLE b(y); CREATE INDEX a_x ON a(x);"
        "CREATE TRIGGER a_ins AFTER INSERT ON a BEGIN INSERT INTO b VALUES (new.x); END;"
        "CREATE VIEW v AS SELECT x FROM a;");

    EXPECT_EQ(UtilsDrop::dropViews(*db), 0);
    EXPECT_EQ(objectsOfType("view"), Names{});
    UtilsDrop::dropTriggers(*db);
    EXPECT_EQ(objectsOfType("trigger"), Names{});
    UtilsDrop::dropIndexes(*db);
    EXPECT_EQ(objectsOfType("index"), Names{});
    EXPECT_EQ(objectsOfType("table"), (Names{"a", "b", "sync_table"}));
    UtilsDrop::dropTables(*db);
    EXPECT_EQ(objectsOfType("table"), Names{"sync_table"});
    EXPECT_EQ(count("sync_table"), 1);
    EXPECT_EQ(UtilsDrop::dropTables(*db), 0) << "only sync_table is left";
}

TEST_F(DropTest, HostileNamesAreDroppedAndNeverRun) {
    run(R"(CREATE TABLE keep(a); INSERT INTO keep VALUES (1), (2);
           CREATE INDEX "i; DROP TABLE keep" ON keep(a);
           CREATE TRIGGER "t"";DELETE FROM keep;--" AFTER UPDATE ON keep BEGIN SELECT 1; END;
           CREATE VIEW "v with blank" AS SELECT a FROM keep;)");

    UtilsDrop::dropIndexes(*db);
    UtilsDrop::dropTriggers(*db);
    UtilsDrop::dropViews(*db);

    EXPECT_EQ(objectsOfType("index"), Names{});
    EXPECT_EQ(objectsOfType("trigger"), Names{});
    EXPECT_EQ(objectsOfType("view"), Names{});
    EXPECT_EQ(count("keep"), 2);

    run(R"(CREATE TABLE "a;DELETE FROM keep" (x); CREATE TABLE "with blank" (x);)");
    UtilsDrop::dropTables(*db);
    EXPECT_EQ(objectsOfType("table"), Names{});
}

TEST_F(DropTest, DropAllEmptiesTheDatabaseButKeepsTheSyncTable) {
    EXPECT_EQ(UtilsDrop::dropAll(*db), 0) << "an empty database only runs VACUUM";

    run("CREATE TABLE sync_table(id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);"
        "CREATE TABLE a(x UNIQUE); CREATE INDEX a_x2 ON a(x); INSERT INTO a VALUES (1), (2);"
        "CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1; END; CREATE VIEW v AS SELECT x FROM a;");
    UtilsDrop::dropAll(*db);
    EXPECT_EQ(objectsOfType("table"), Names{"sync_table"});
    EXPECT_EQ(objectsOfType("index"), Names{});
    EXPECT_EQ(objectsOfType("trigger"), Names{});
    EXPECT_EQ(objectsOfType("view"), Names{});
}

TEST_F(DropTest, AFailedDropRollsBackItsWholeKind) {
    // The parent, created last, is dropped first and its rows are still referenced.
    run("PRAGMA foreign_keys = ON;"
        "CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
        "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1, 1);");

    try {
        UtilsDrop::dropAll(*db);
        FAIL() << "the drop succeeded";
    } catch (const UtilsDropError& error) {
        EXPECT_EQ(error.errorCase(), UtilsDropError::Case::dropAllFailed);
        EXPECT_TRUE(error.message().starts_with("Failed in executeSQL :  Error: execute failed rc: "))
            << error.message();
    }
    EXPECT_EQ(objectsOfType("table"), (Names{"child", "parent"}));
    EXPECT_EQ(count("child"), 1);
    EXPECT_FALSE(db->isAvailableTransaction);
    UtilsSQLCipher::beginTransaction(*db);  // no transaction was left open
    UtilsSQLCipher::rollbackTransaction(*db);
}

TEST_F(DropTest, AFailedVacuumFailsDropAllWithTheStatementsMessage) {
    run("BEGIN;");  // nothing to drop, and VACUUM cannot run inside a transaction
    try {
        UtilsDrop::dropAll(*db);
        FAIL() << "VACUUM ran inside a transaction";
    } catch (const UtilsDropError& error) {
        EXPECT_EQ(error.errorCase(), UtilsDropError::Case::dropAllFailed);
        EXPECT_TRUE(error.message().starts_with("Error: prepareSQL ")) << error.message();
        EXPECT_NE(error.message().find("cannot VACUUM"), std::string::npos) << error.message();
    }
    run("ROLLBACK;");
}

TEST_F(DropTest, AClosedConnectionFailsWithTheKindsCase) {
    db->isOpen = false;
    try {
        UtilsDrop::getTablesNames(*db);
        FAIL() << "listed on a closed connection";
    } catch (const UtilsDropError& error) {
        EXPECT_EQ(error.errorCase(), UtilsDropError::Case::getTablesNamesFailed);
        EXPECT_TRUE(error.message().starts_with("Failed in selectSQL : ")) << error.message();
    }
    try {
        UtilsDrop::dropViews(*db);
        FAIL() << "dropped on a closed connection";
    } catch (const UtilsDropError& error) {
        EXPECT_EQ(error.errorCase(), UtilsDropError::Case::dropViewsFailed);
    }
}

}  // namespace
