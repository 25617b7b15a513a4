// Status and information methods: existence, open state, encryption state,
// versions, URLs, tables and the deletion of a database.
#include <filesystem>

#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;
namespace fs = std::filesystem;

// Key of keyedSQLite.db, and the passphrase that SetUp stores in the keychain for the plugin to
// find.
constexpr const char* kStoredPassphrase = "stored secret";
// Key of globalSQLite.db, given to the plugin as its iosGlobalSecret setting, not stored in the
// keychain.
constexpr const char* kGlobalPassphrase = "global secret";

// A database folder holding one file of each kind, with encryption
// configured, a stored passphrase and a global default passphrase.
class PluginStatusTest : public PluginFixture {
protected:
    // Tests name these files by their stem ("plain", "keyed", "global", "garbage"), and the plugin
    // adds the "SQLite.db" suffix on disk. The garbage file has a database's name but holds plain
    // text, so any question that reads the file's header gets an answer other than plain or
    // encrypted.
    void SetUp() override {
        PluginFixture::SetUp();
        engine_test::makeDatabaseFile(documents() / "plainSQLite.db", "");
        engine_test::makeDatabaseFile(documents() / "keyedSQLite.db", kStoredPassphrase);
        engine_test::makeDatabaseFile(documents() / "globalSQLite.db", kGlobalPassphrase);
        engine_test::writeTextFile(documents() / "garbageSQLite.db", "this is not a database at all, not even close");
        // Stored before makePlugin loads the plugin. The key joins the "app" keychain prefix
        // passed to makePlugin below to the plugin name that makePlugin uses, which is how
        // deletion later finds the passphrase of keyedSQLite.db.
        UtilsSecret::setPassphrase("app_PelloraSQLitePlugin", kStoredPassphrase);
        // makePlugin also loads the plugin by default. Encryption is switched on, so
        // deleteDatabase may open encrypted files instead of refusing them.
        makePlugin({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}, {"iosGlobalSecret", kGlobalPassphrase}});
    }

    // Lets one table column hold either kind of answer: a boolean result becomes "true" or
    // "false", and a rejection becomes its message. It expects every resolved answer to carry a
    // boolean under "result", which is true of each status method used with it here.
    std::string answerOf(const std::string& method, BridgeObject options) {
        auto answer = call(method, std::move(options));
        if (answer.kind != BridgeCallAnswer::Kind::resolved) return answer.message;
        const BridgeValue& result = answer.data->at("result");
        return *result.getBool() ? "true" : "false";
    }
};

// Rejections are compared as exact text, so each method's own prefix, with its capitals and
// spelling, is checked as well. getTableList answers under the getDatabaseList prefix. A database
// given as the number 1, or a table given as false, counts as not provided.
TEST_F(PluginStatusTest, MissingOptionsRejectWithTheirOwnWords) {
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"getUrl", {}, "GetUrl: Must provide a database name"},
        {"getVersion", {{"database", 1}}, "getVersion: Must provide a database name"},
        {"isDatabase", {}, "isDatabase: Must provide a database name"},
        {"isDatabaseEncrypted", {}, "isDatabaseEncrypted: Must provide a database name"},
        {"isNCDatabase", {{"database", "a"}}, "isNCDatabase: Must provide a database path"},
        {"isTableExists", {{"table", "t"}}, "IsTableExists: Must provide a database name"},
        {"isTableExists", {{"database", "a"}, {"table", false}}, "IsTableExists: Must provide a table name"},
        {"isDBExists", {}, "isDBExists: Must provide a database name"},
        {"isDBOpen", {}, "idDBOpen: Must provide a database name"},
        {"deleteDatabase", {}, "deleteDatabase: Must provide a database name"},
        {"getTableList", {}, "getDatabaseList: Must provide a database name"},
    };
    // Streaming the method name labels which case failed.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
}

// Only "plain" and "missing" get connections, so isDBExists can answer only for them. isDatabase
// and isDatabaseEncrypted look at the file and need no connection. "plain.db" finds the same file
// as "plain". "missing" has a connection but no file, so isDBExists answers false. "Plain" is not
// matched to plainSQLite.db. "garbage" exists as a file, but its encryption state is unknown.
TEST_F(PluginStatusTest, FileQuestionsByKindOfFile) {
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    ASSERT_EQ(outcome("createConnection", {{"database", "missing"}}), "resolved");
    struct Case {
        const char* database;
        const char* isDatabase;
        const char* isDatabaseEncrypted;
        const char* isDBExists;
    } cases[] = {
        {"plain", "true", "false", "true"},
        {"plain.db", "true", "false", "true"},
        {"keyed", "true", "true", "isDBExists: Connection to keyed not available"},
        {"global", "true", "true", "isDBExists: Connection to global not available"},
        {"missing", "false", "isDatabaseEncrypted: Database does not exist", "false"},
        {"garbage", "true", "isDatabaseEncrypted: Database unknown", "isDBExists: Connection to garbage not available"},
        {"Plain", "false", "isDatabaseEncrypted: Database does not exist", "isDBExists: Connection to Plain not available"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answerOf("isDatabase", {{"database", c.database}}), c.isDatabase) << c.database;
        EXPECT_EQ(answerOf("isDatabaseEncrypted", {{"database", c.database}}), c.isDatabaseEncrypted) << c.database;
        EXPECT_EQ(answerOf("isDBExists", {{"database", c.database}}), c.isDBExists) << c.database;
    }
    // Neither creating a connection for "missing" nor asking about it makes the file.
    EXPECT_FALSE(fs::exists(documents() / "missingSQLite.db")) << "no question creates a file";
}

// The escape file really exists, so the refusal comes from the check on where the path leads, not
// from a missing file. The message shows the name after the suffix was added. A subfolder of the
// database folder is still accepted.
TEST_F(PluginStatusTest, NamesThatLeaveTheDatabaseFolderAreRefused) {
    engine_test::makeDatabaseFile(container->libraryFolder() / "escapeSQLite.db", "");
    for (const char* method : {"isDatabase", "isDatabaseEncrypted"}) {
        EXPECT_EQ(answerOf(method, {{"database", "../Library/escape"}}),
                  std::string(method) + ": Database name ../Library/escapeSQLite.db is not inside the database folder");
    }
    fs::create_directories(documents() / "sub");
    engine_test::makeDatabaseFile(documents() / "sub" / "innerSQLite.db", "");
    EXPECT_EQ(answerOf("isDatabase", {{"database", "sub/inner"}}), "true");
}

// isDBOpen looks up a connection, which must exist before it answers. A new connection answers
// false until open. With readonly true it looks for a read-only connection, which was never made.
// "plain.db" reaches the same connection. After close, the connection stays registered and answers
// false instead of rejecting.
TEST_F(PluginStatusTest, OpenStateFollowsTheConnection) {
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain"}}), "isDBOpen: Connection to plain not available");
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain"}}), "false");
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain"}, {"readonly", true}}),
              "isDBOpen: Connection to plain not available");
    ASSERT_EQ(outcome("open", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain.db"}}), "true");
    ASSERT_EQ(outcome("close", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain"}}), "false");
}

TEST_F(PluginStatusTest, UrlAndVersionOfAConnection) {
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(resolved("getUrl", {{"database", "plain"}}),
              (BridgeObject{{"url", "file://" + (documents() / "plainSQLite.db").string()}}));
    EXPECT_EQ(outcome("getUrl", {{"database", "other"}}), "getUrl: Connection to other not available");
    EXPECT_EQ(outcome("getVersion", {{"database", "plain"}}), "GetVersion: Failed in getVersion database not opened");
    ASSERT_EQ(outcome("open", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(resolved("getVersion", {{"database", "plain"}}), (BridgeObject{{"version", 0}}));
    ASSERT_EQ(outcome("execute", {{"database", "plain"}, {"statements", "PRAGMA user_version = 7;"}}), "resolved");
    EXPECT_EQ(resolved("getVersion", {{"database", "plain"}}), (BridgeObject{{"version", 7}}));
}

// Before open, the rejection carries the prefix twice, exactly as worded. The view and the index
// are built on a table t with a column a that plainSQLite.db already holds, as getTableList's
// answer in the next test shows.
TEST_F(PluginStatusTest, TableExistsOnlyForATableOfAnOpenConnection) {
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(answerOf("isTableExists", {{"database", "plain"}, {"table", "t"}}),
              "IsTableExists: IsTableExists: Error isTableExists: Database not opened");
    ASSERT_EQ(outcome("open", {{"database", "plain"}}), "resolved");
    ASSERT_EQ(outcome("execute", {{"database", "plain"},
                                  {"statements", "CREATE VIEW v AS SELECT a FROM t; CREATE INDEX i ON t(a);"}}),
              "resolved");
    struct Case {
        const char* table;
        const char* answer;
    } cases[] = {{"t", "true"}, {"v", "false"}, {"i", "false"}, {"nothing", "false"}, {"t'; DROP TABLE t; --", "false"}};
    for (const auto& c : cases) {
        EXPECT_EQ(answerOf("isTableExists", {{"database", "plain"}, {"table", c.table}}), c.answer) << c.table;
    }
    // Table t is still there, so the DROP inside the last name was never run as SQL.
    EXPECT_EQ(answerOf("isTableExists", {{"database", "plain"}, {"table", "t"}}), "true");
}

// Like isDBOpen, getTableList needs a registered connection and then an open one. The answer lists
// tables only, so view w is left out, and b comes before t although t was in the file first.
TEST_F(PluginStatusTest, TableListNeedsAnOpenConnection) {
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(outcome("getTableList", {{"database", "plain"}}), "getDatabaseList: Database plain not opened");
    EXPECT_EQ(outcome("getTableList", {{"database", "other"}}), "getDatabaseList: Connection to other not available");
    ASSERT_EQ(outcome("open", {{"database", "plain"}}), "resolved");
    ASSERT_EQ(outcome("execute", {{"database", "plain"}, {"statements", "CREATE TABLE b(x); CREATE VIEW w AS SELECT 1;"}}),
              "resolved");
    EXPECT_EQ(resolved("getTableList", {{"database", "plain.db"}}), (BridgeObject{{"values", BridgeArray{"b", "t"}}}));
}

// A read-only connection alone does not satisfy deleteDatabase: it reports the read-write
// connection as not available. Once a read-write one exists, readonly true is refused outright.
// Either way the file stays.
TEST_F(PluginStatusTest, DeleteUsesTheReadWriteConnectionAndRefusesReadOnly) {
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}, {"readonly", true}}), "resolved");
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "plain"}, {"readonly", true}}),
              "deleteDatabase: Connection to plain not available");
    ASSERT_EQ(outcome("createConnection", {{"database", "plain"}}), "resolved");
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "plain"}, {"readonly", true}}),
              "deleteDatabase: not allowed in read-only mode");
    EXPECT_TRUE(fs::exists(documents() / "plainSQLite.db"));
}

// The stale journal beside the database is removed along with it. The connection made as
// "plain.db" is found as "plain". Afterwards isDBExists resolves with false rather than rejecting,
// because the connection remains registered while the file is gone.
TEST_F(PluginStatusTest, DeleteRemovesAClosedPlainFileWithoutOpeningIt) {
    engine_test::writeTextFile(documents() / "plainSQLite.db-journal", "stale");
    ASSERT_EQ(outcome("createConnection", {{"database", "plain.db"}}), "resolved");
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "plain"}}), "resolved");
    EXPECT_FALSE(fs::exists(documents() / "plainSQLite.db"));
    EXPECT_FALSE(fs::exists(documents() / "plainSQLite.db-journal"));
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "plain"}}), "false");
    EXPECT_EQ(answerOf("isDBExists", {{"database", "plain"}}), "false") << "the connection stays registered";

    // A connection that could not open the plain file (it expects a keyed one)
    // still deletes it: the file's state decides, not an open.
    engine_test::makeDatabaseFile(documents() / "otherSQLite.db", "");
    // An encrypted connection in secret mode over a plain file: deletion still goes ahead because
    // the file is not encrypted.
    ASSERT_EQ(outcome("createConnection", {{"database", "other"}, {"encrypted", true}, {"mode", "secret"}}),
              "resolved");
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "other"}}), "resolved");
    EXPECT_FALSE(fs::exists(documents() / "otherSQLite.db"));
    EXPECT_EQ(answerOf("isDBOpen", {{"database", "other"}}), "false");
}

// The keyed file is opened with the passphrase stored in SetUp and then removed.
TEST_F(PluginStatusTest, DeleteOpensAnEncryptedFileWithTheStoredPassphrase) {
    ASSERT_EQ(outcome("createConnection", {{"database", "keyed"}, {"encrypted", true}, {"mode", "secret"}}),
              "resolved");
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "keyed"}}), "resolved");
    EXPECT_FALSE(fs::exists(documents() / "keyedSQLite.db"));

    // A file the connection cannot open stays, and the open failure is the answer.
    ASSERT_EQ(outcome("createConnection", {{"database", "garbage"}}), "resolved");
    // Only the prefix is compared, since the rest of the message comes from the engine's open
    // failure; rfind from position 0 returns 0 only when the text starts with it.
    EXPECT_EQ(outcome("deleteDatabase", {{"database", "garbage"}}).rfind("deleteDatabase: Failed in openOrCreateDatabase",
                                                                          0),
              0u);
    EXPECT_TRUE(fs::exists(documents() / "garbageSQLite.db"));
}

// With no keychain prefix configured, the passphrase is stored under the plugin name alone, yet
// encryption is off, so both encrypted files, keyed and global alike, are refused and kept.
TEST_F(PluginStatusTest, WithoutEncryptionAnEncryptedFileIsNotDeleted) {
    UtilsSecret::setPassphrase("PelloraSQLitePlugin", kStoredPassphrase);
    makePlugin({{"iosIsEncryption", false}, {"iosGlobalSecret", kGlobalPassphrase}});
    const std::string refusal =
        "deleteDatabase: failed(message: \"Cannot delete an Encrypted database with No Encryption set in "
        "pellora.config\")";
    for (const char* database : {"keyed", "global"}) {
        ASSERT_EQ(outcome("createConnection", {{"database", database}}), "resolved");
        EXPECT_EQ(outcome("deleteDatabase", {{"database", database}}), refusal) << database;
        EXPECT_TRUE(fs::exists(documents() / (std::string(database) + "SQLite.db"))) << database;
    }
}

// isNCDatabase takes a full path rather than a name. It accepts an existing file or folder inside
// the app container: the bundle folder "shipped" counts although it holds nothing. A missing file,
// a file beside the container root, a path that climbs with ".." from the library folder, and an
// empty path all answer false.
TEST_F(PluginStatusTest, NonConformantDatabasesAreSeenOnlyInsideTheAppContainer) {
    // The file sits next to root, named after root's folder, so it lies outside the container
    // while staying unique to this test's root.
    const fs::path outside = root.parent_path() / (root.filename().string() + "-outside.db");
    engine_test::makeDatabaseFile(outside, "");
    engine_test::makeDatabaseFile(container->libraryFolder() / "legacy.sqlite", "");
    fs::create_directories(container->bundleResourcesFolder() / "shipped");
    struct Case {
        fs::path path;
        const char* answer;
    } cases[] = {
        {container->libraryFolder() / "legacy.sqlite", "true"},
        {container->bundleResourcesFolder() / "shipped", "true"},
        {documents() / "plainSQLite.db", "true"},
        {container->libraryFolder() / "missing.sqlite", "false"},
        {outside, "false"},
        {container->libraryFolder() / ".." / ".." / ".." / outside.filename(), "false"},
        {"", "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answerOf("isNCDatabase", {{"databasePath", c.path.string()}}), c.answer) << c.path;
    }
    // The file lies outside root, so this test removes it itself.
    fs::remove(outside);
}

// Passing false to makePlugin skips load. Each manager method then rejects with its own prefix
// followed by "Plugin not loaded"; deleteExportedRows answers under the exportToJson prefix.
TEST_F(PluginStatusTest, BeforeLoadEveryManagerMethodRejectsAsNotLoaded) {
    makePlugin({}, false);
    struct Case {
        const char* method;
        BridgeObject options;
        const char* prefix;
    } cases[] = {
        {"getUrl", {{"database", "a"}}, "getUrl: "},
        {"getVersion", {{"database", "a"}}, "GetVersion: "},
        {"isDatabase", {{"database", "a"}}, "isDatabase: "},
        {"isDatabaseEncrypted", {{"database", "a"}}, "isDatabaseEncrypted: "},
        {"isNCDatabase", {{"databasePath", "/a"}}, "isNCDatabase: "},
        {"isTableExists", {{"database", "a"}, {"table", "t"}}, "IsTableExists: "},
        {"isDBExists", {{"database", "a"}}, "isDBExists: "},
        {"isDBOpen", {{"database", "a"}}, "isDBOpen: "},
        {"deleteDatabase", {{"database", "a"}}, "deleteDatabase: "},
        {"getTableList", {{"database", "a"}}, "getDatabaseList: "},
        {"isSecretStored", {}, "IsSecretStored: "},
        {"setEncryptionSecret", {{"passphrase", "p"}}, "SetEncryptionSecret: "},
        {"changeEncryptionSecret", {{"passphrase", "p"}, {"oldpassphrase", "o"}}, "ChangeEncryptionSecret: "},
        {"clearEncryptionSecret", {}, "ClearEncryptionSecret: "},
        {"checkEncryptionSecret", {{"passphrase", "p"}}, "CheckEncryptionSecret: "},
        {"isJsonValid", {{"jsonstring", "{}"}}, "isJsonValid: "},
        {"importFromJson", {{"jsonstring", "{}"}}, "importFromJson: "},
        {"exportToJson", {{"database", "a"}, {"jsonexportmode", "full"}}, "exportToJson: "},
        {"deleteExportedRows", {{"database", "a"}}, "exportToJson: "},
        {"createSyncTable", {{"database", "a"}}, "createSyncTable: "},
        {"setSyncDate", {{"database", "a"}, {"syncdate", "d"}}, "setSyncDate: "},
        {"getSyncDate", {{"database", "a"}}, "getSyncDate: "},
        {"getDatabaseList", {}, "getDatabaseList: "},
        {"getMigratableDbList", {}, "getMigratableDbList: "},
        {"addSQLiteSuffix", {}, "AddSQLiteSuffix: "},
        {"deleteOldDatabases", {}, "DeleteOldDatabases: "},
        {"moveDatabasesAndAddSuffix", {}, "moveDatabasesAndAddSuffix: "},
        {"copyFromAssets", {}, "copyFromAssets: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.method, c.options), std::string(c.prefix) + "Plugin not loaded") << c.method;
    }
    // No rejected call made a file for database "a".
    EXPECT_FALSE(fs::exists(documents() / "aSQLite.db"));
}

}  // namespace
