// Versioned upgrades: the versions in range run in ascending order, each in
// one transaction with its user version; a failed version is undone whole.
#include "plugins/sqlite/Database.h"
#include "plugins/sqlite/engine/schema/UtilsUpgrade.h"

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::map<int, BridgeObject>;
using Versions = std::vector<std::int64_t>;

// An entry whose statements record the version in the log table; the first
// text holds several statements and a trigger body with its own ";".
BridgeObject loggingEntry(int version) {
    // For version 2, the first text creates t2 along with a trigger whose body logs 2. The second
    // text inserts 'a;b' into t2, which fires that trigger. The log therefore gains a version only
    // if both texts run in order, with the trigger body and the quoted ";" kept whole.
    const std::string v = std::to_string(version);
    return BridgeObject{
        {"toVersion", version},
        {"statements",
         BridgeArray{"CREATE TABLE t" + v + "(a); CREATE TRIGGER tr" + v + " AFTER INSERT ON t" + v +
                         " BEGIN INSERT INTO log VALUES (" + v + "); SELECT 1; END;",
                     "INSERT INTO t" + v + " VALUES ('a;b');"}},
    };
}

// Each test starts with upgradeSQLite.db at user version 1, with an empty log table and no
// transaction open.
class UpgradeTest : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        openDatabase("upgradeSQLite.db");
    }

    // A new file at user version 1 with an empty log table.
    void openDatabase(const std::string& fileName) {
        // The file lives under documents(), and its location is given as "Documents".
        const std::string path = (documents() / fileName).string();
        db = std::make_unique<Database>(DatabaseOptions{.dbName = fileName,
                                                        .dbVersion = 3,
                                                        .databaseLocation = "Documents",
                                                        .account = "app_PelloraSQLitePlugin",
                                                        .path = path});
        db->mDb = UtilsSQLCipher::openOrCreateDatabase(path, "", false);
        db->isOpen = true;
        // A failing ASSERT here ends only this helper. User version 1 set here is the current
        // version that the cases pass.
        ASSERT_EQ(sqlite3_exec(db->mDb.get(), "CREATE TABLE log(v); PRAGMA user_version = 1;", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }

    // Reads the logged versions in insertion order, so the checks cover the order in which
    // versions ran and not just which ones ran.
    Versions logged() {
        Versions versions;
        sqlite3_stmt* raw = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db->mDb.get(), "SELECT v FROM log ORDER BY rowid;", -1, &raw, nullptr), SQLITE_OK);
        SqliteStatement statement(raw);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) versions.push_back(sqlite3_column_int64(statement.get(), 0));
        return versions;
    }

    std::int64_t userVersion() { return UtilsSQLCipher::getVersion(*db); }
    // sqlite3_get_autocommit returns 0 exactly while a transaction is open on the connection.
    bool inTransaction() { return sqlite3_get_autocommit(db->mDb.get()) == 0; }

    // Returns the onUpgrade failure message, or "no failure" when onUpgrade returns normally, and
    // checks that the failure is of case onUpgradeFailed.
    std::string upgradeFailure(const Entries& entries, int current, int target) {
        try {
            UtilsUpgrade::onUpgrade(*db, entries, current, target);
        } catch (const UtilsUpgradeError& error) {
            EXPECT_EQ(error.errorCase(), UtilsUpgradeError::Case::onUpgradeFailed);
            return error.message();
        }
        return "no failure";
    }

    // Each call to openDatabase replaces this database with a new file.
    std::unique_ptr<Database> db;
};

TEST_F(UpgradeTest, RunsTheVersionsInRangeInAscendingOrder) {
    struct Case {
        const char* name;
        std::vector<int> registered;
        int current;
        int target;
        Versions expectedLog;
        std::int64_t expectedVersion;
    };
    // Versions run when they lie above current and up to target. With {1, 2, 3, 4} and 1 to 3,
    // versions 2 and 3 run, giving log {2, 3} and version 3. With {1, 5}, nothing lies in (1, 3],
    // so the log stays empty and the version stays 1.
    const std::vector<Case> cases = {
        {"range inside the entries", {1, 2, 3, 4}, 1, 3, {2, 3}, 3},
        {"registered as 3, 2", {3, 2}, 1, 3, {2, 3}, 3},
        {"no entry in range", {1, 5}, 1, 3, {}, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, so the tables t2 and t3 from an earlier case cannot clash.
        openDatabase("case" + std::to_string(index++) + "SQLite.db");
        Entries entries;
        // Entries is a std::map, which holds its keys in ascending order whatever order they were
        // registered in. That is why {3, 2} logs 2 before 3.
        for (int version : c.registered) entries.emplace(version, loggingEntry(version));
        // stderr is captured so the progress line that onUpgrade prints can be checked.
        testing::internal::CaptureStderr();
        UtilsUpgrade::onUpgrade(*db, entries, c.current, c.target);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("UtilsUpgrade.onUpgrade: from " + std::to_string(c.current) + " to " +
                               std::to_string(c.target) + "\n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(logged(), c.expectedLog);
        EXPECT_EQ(userVersion(), c.expectedVersion);
        // After a successful upgrade, neither the database's own flag nor the connection shows an
        // open transaction.
        EXPECT_FALSE(db->isAvailableTransaction);
        EXPECT_FALSE(inTransaction());
    }
}

TEST_F(UpgradeTest, AFailedVersionIsUndoneWholeAndEarlierVersionsStay) {
    Entries entries = {{2, loggingEntry(2)}, {3, loggingEntry(3)}};
    // Version 3 gets a third statement aimed at a table that does not exist, so version 3 fails
    // only after its own table and trigger have run.
    entries[3]["statements"].getArray()->push_back("INSERT INTO missing VALUES (1);");

    EXPECT_EQ(upgradeFailure(entries, 1, 3),
              "Error: onUpgrade executeStatementProcess: Failed in executeSQL :  Error: execute failed rc: 1 "
              "message: no such table: missing");
    // Version 2 committed before version 3 began, so its log entry and user version 2 remain.
    // Everything version 3 did is rolled back.
    EXPECT_EQ(logged(), Versions{2});
    EXPECT_EQ(userVersion(), 2);
    EXPECT_EQ(sqlite3_exec(db->mDb.get(), "SELECT * FROM t3;", nullptr, nullptr, nullptr), SQLITE_ERROR)
        << "the failed version's table was rolled back";
    EXPECT_FALSE(db->isAvailableTransaction);
    EXPECT_FALSE(inTransaction());
}

TEST_F(UpgradeTest, StatementsThatAreNotAListOfTextsFail) {
    // Version 3's statements are given as a bare text, left out entirely, or as an array holding
    // the number 7. Each form must fail after version 2 has run.
    const std::vector<std::pair<const char*, BridgeObject>> cases = {
        {"a text", BridgeObject{{"statements", "CREATE TABLE x(a);"}}},
        {"missing", BridgeObject{{"toVersion", 3}}},
        {"a number among texts", BridgeObject{{"statements", BridgeArray{"CREATE TABLE x(a);", 7}}}},
    };
    int index = 0;
    for (const auto& [name, entry] : cases) {
        SCOPED_TRACE(name);
        // A new file for each case keeps version 2's table from the previous case out of the way.
        openDatabase("case" + std::to_string(index++) + "SQLite.db");
        EXPECT_EQ(upgradeFailure({{2, loggingEntry(2)}, {3, entry}}, 1, 3), "Error: onUpgrade statements not given");
        EXPECT_EQ(logged(), Versions{2});
        EXPECT_EQ(userVersion(), 2);
    }
}

TEST_F(UpgradeTest, ATransactionAlreadyOpenIsNeitherUsedNorRolledBack) {
    // A transaction opened before the upgrade, with 99 logged inside it, makes onUpgrade's own
    // beginTransaction fail.
    UtilsSQLCipher::beginTransaction(*db);
    ASSERT_EQ(sqlite3_exec(db->mDb.get(), "INSERT INTO log VALUES (99);", nullptr, nullptr, nullptr), SQLITE_OK);

    const std::string failure = upgradeFailure({{2, loggingEntry(2)}}, 1, 2);

    EXPECT_TRUE(failure.starts_with("Error: onUpgrade executeStatementProcess: Error: onUpgrade: Error "
                                    "beginTransaction: failed rc: "))
        << failure;
    // The outer transaction is still open and its uncommitted 99 is still visible, so the failed
    // upgrade did not roll it back. Version 2 never ran.
    EXPECT_TRUE(inTransaction());
    EXPECT_EQ(logged(), Versions{99});
}

TEST_F(UpgradeTest, ExecuteStatementsProcessCommitsOrRollsBackTheWholeList) {
    // Both statements run in one transaction and are committed together.
    UtilsUpgrade::executeStatementsProcess(*db, {"INSERT INTO log VALUES (1);", "INSERT INTO log VALUES (2);"});
    EXPECT_EQ(logged(), (Versions{1, 2}));

    try {
        // The insert of 3 runs before "NOT SQL;" fails, but the whole list is rolled back, so 3
        // never appears in the log.
        UtilsUpgrade::executeStatementsProcess(*db, {"INSERT INTO log VALUES (3);", "NOT SQL;"});
        FAIL() << "the list ran";
    } catch (const UtilsUpgradeError& error) {
        EXPECT_EQ(error.errorCase(), UtilsUpgradeError::Case::executeStatementsProcessFailed);
        EXPECT_TRUE(error.message().starts_with("Failed in executeSQL :  Error: execute failed rc: 1 message: "))
            << error.message();
    }
    EXPECT_EQ(logged(), (Versions{1, 2}));
    // executeStatementsProcess alone leaves the user version where it was, at 1.
    EXPECT_EQ(userVersion(), 1) << "no version is set without one";
    EXPECT_FALSE(db->isAvailableTransaction);
}

}  // namespace
