// Connection methods: options, registry keys, non-conformant paths and the consistency check.
#include <filesystem>

#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;

// One call that must be turned away before any work is done: the method, the options it receives,
// and the whole rejection text that `outcome` must return.
struct MissingOptionCase {
    const char* method;
    // An option with the wrong type, such as "database" set to 3 or true, is expected to be
    // rejected with the same message as a missing one.
    BridgeObject options;
    const char* message;
};

// For each method, its options given one by one: the first missing one names itself.
const MissingOptionCase kMissingOptions[] = {
    {"createConnection", {}, "CreateConnection: Must provide a database name"},
    {"createConnection", {{"database", 3}}, "CreateConnection: Must provide a database name"},
    {"open", {}, "Open: Must provide a database name"},
    {"close", {}, "Close: Must provide a database name"},
    {"closeConnection", {{"database", true}}, "CloseConnection: Must provide a database name"},
    {"createNCConnection", {{"database", "a"}}, "CreateNCConnection: Must provide a database path"},
    {"closeNCConnection", {}, "CloseNCConnection: Must provide a database path"},
    {"getNCDatabasePath", {{"database", "a"}}, "getNCDatabasePath: Must provide a folder path"},
    {"getNCDatabasePath", {{"path", "Library"}}, "getNCDatabasePath: Must provide a database name"},
    {"checkConnectionsConsistency", {{"openModes", BridgeArray{}}},
     "CheckConnectionsConsistency: Must provide a Connection Array"},
    {"checkConnectionsConsistency", {{"dbNames", BridgeArray{"a", 1}}, {"openModes", BridgeArray{"RW"}}},
     "CheckConnectionsConsistency: Must provide a Connection Array"},
    {"checkConnectionsConsistency", {{"dbNames", BridgeArray{"a"}}},
     "CheckConnectionsConsistency: Must provide a OpenModes Array"},
    {"checkConnectionsConsistency", {{"dbNames", BridgeArray{"a", "b"}}, {"openModes", BridgeArray{"RW"}}},
     "CheckConnectionsConsistency: Must provide a OpenModes Array"},
    {"execute", {{"statements", "x"}}, "Execute: Must provide a database name"},
    {"execute", {{"database", "a"}}, "Execute: Must provide raw SQL statements"},
    {"execute", {{"database", "a"}, {"statements", ""}}, "Execute: Must provide raw SQL statements"},
    {"executeSet", {{"set", BridgeArray{}}}, "ExecuteSet: Must provide a database name"},
    {"executeSet", {{"database", "a"}}, "ExecuteSet: Must provide a set of SQL statements"},
    {"executeSet", {{"database", "a"}, {"set", BridgeArray{"SELECT 1"}}},
     "ExecuteSet: Must provide a set of SQL statements"},
    {"executeSet", {{"database", "a"}, {"set", BridgeArray{}}},
     "ExecuteSet: Must provide a non-empty set of SQL statements"},
    {"executeSet", {{"database", "a"}, {"set", BridgeArray{BridgeObject{{"statement", "x"}}}}},
     "ExecuteSet: Must provide a set as Array of {statement,values}"},
    {"executeSet", {{"database", "a"}, {"set", BridgeArray{BridgeObject{}}}},
     "ExecuteSet: Must provide a set as Array of {statement,values}"},
    {"run", {{"statement", "x"}, {"values", BridgeArray{}}}, "Run: Must provide a database name"},
    {"run", {{"database", "a"}, {"values", BridgeArray{}}}, "Run: Must provide a SQL statement"},
    {"run", {{"database", "a"}, {"statement", "x"}}, "Run: Must provide an Array of values"},
    {"run", {{"database", "a"}, {"statement", "x"}, {"values", "1"}}, "Run: Must provide an Array of values"},
    {"query", {}, "Query: Must provide a database name"},
    {"query", {{"database", "a"}, {"values", BridgeArray{}}}, "Query: Must provide a query statement"},
    {"query", {{"database", "a"}, {"statement", "x"}}, "Query: Must provide an Array of value"},
    {"beginTransaction", {}, "BeginTransaction: Must provide a database name"},
    {"commitTransaction", {}, "CommitTransaction: Must provide a database name"},
    {"rollbackTransaction", {}, "RollbackTransaction: Must provide a database name"},
    {"isTransactionActive", {}, "IsTransactionActive: Must provide a database name"},
};

// Each test starts from a plugin made with default settings. Tests that need other settings call
// makePlugin again, which replaces that plugin.
class ConnectionMethodsTest : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        makePlugin();
    }

    // Every expected vector in these tests lists keys in byte order ("RO_" before "RW_"), not in
    // the order the connections were created.
    std::vector<std::string> keys() const { return manager()->registryKeys(); }

    // Dereferences the lookup directly, so call it only with a key that is registered.
    bool isOpen(const std::string& key) const {
        return manager()->findConnection(key)->with([](Database& db) { return db.isOpen; });
    }
};

TEST_F(ConnectionMethodsTest, FirstMissingOptionRejectsWithItsMessage) {
    for (const auto& c : kMissingOptions) {
        // Several cases share one message, so the method name is printed to tell a failing case
        // apart.
        EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
    }
    // Rejection happens before the manager registers anything, so the registry stays empty even
    // though several cases name a database.
    EXPECT_TRUE(keys().empty()) << "no rejected call reached the manager";
}

TEST_F(ConnectionMethodsTest, RegistryKeysFollowNameNormalisation) {
    // "mydb.db" drops its ".db" suffix and is keyed RW_mydb. The plain "mydb" that follows
    // therefore collides with it, and the error names the bare name.
    EXPECT_EQ(outcome("createConnection", {{"database", "mydb.db"}}), "resolved");
    EXPECT_EQ(outcome("createConnection", {{"database", "mydb"}}), "CreateConnection: Connection mydb already exists");
    // readonly gives the "RO_" prefix, so the same name makes a second, separate key.
    EXPECT_EQ(outcome("createConnection", {{"database", "mydb"}, {"readonly", true}}), "resolved");
    // The suffix check is case-sensitive: "x.DB" keeps its ending in both the key and the file
    // name.
    EXPECT_EQ(outcome("createConnection", {{"database", "x.DB"}}), "resolved");
    // Here ".db" is kept when the name has a folder part, giving the key RW_data/mydb.db.
    EXPECT_EQ(outcome("createConnection", {{"database", "data/mydb.db"}}), "resolved");
    EXPECT_EQ(keys(), (std::vector<std::string>{"RO_mydb", "RW_data/mydb.db", "RW_mydb", "RW_x.DB"}));

    auto file = [&](const std::string& key) {
        return manager()->findConnection(key)->with([](Database& db) { return std::make_pair(db.dbName, db.path); });
    };
    // The file name is the key's name part with "SQLite.db" appended, e.g. mydb becomes
    // mydbSQLite.db.
    EXPECT_EQ(file("RW_mydb").first, "mydbSQLite.db");
    EXPECT_EQ(file("RW_x.DB").first, "x.DBSQLite.db");
    // Names with folders are resolved under documents(), with the folder kept in both dbName and
    // path.
    EXPECT_EQ(file("RW_data/mydb.db"),
              std::make_pair(std::string("data/mydb.dbSQLite.db"), (documents() / "data/mydb.dbSQLite.db").string()));
    // createConnection only registers a connection. The file appears only when the database is
    // opened, as the next test shows.
    EXPECT_FALSE(std::filesystem::exists(documents() / "mydbSQLite.db")) << "creating touches no file";
}

// Each method reports the refusal behind its own prefix. The ".db" forms are refused because
// stripping the suffix leaves "", "." or "..": ".db" becomes "", "..db" becomes "." and "...db"
// becomes "..".
TEST_F(ConnectionMethodsTest, NamesThatNameNoDatabaseFileAreRefusedBehindTheMethodsPrefix) {
    const struct {
        const char* method;
        const char* prefix;
    } methods[] = {
        {"createConnection", "CreateConnection: "}, {"open", "Open: "},           {"query", "Query: "},
        {"isDatabase", "isDatabase: "},             {"isDBExists", "isDBExists: "}, {"deleteDatabase", "deleteDatabase: "},
    };
    for (const std::string name : {"", ".", "..", ".db", "..db", "...db"}) {
        for (const auto& m : methods) {
            SCOPED_TRACE(std::string(m.method) + " \"" + name + "\"");
            // "statement" and "values" are always passed so that query gets past its own option
            // checks and reaches the name check.
            EXPECT_EQ(outcome(m.method, {{"database", name}, {"statement", "SELECT 1;"}, {"values", BridgeArray{}}}),
                      m.prefix + ("Database name \"" + name +
                                  "\" is not allowed: empty, \".\" and \"..\" name no database"));
        }
    }
    // importFromJson takes the database name from inside the JSON text and applies the same
    // refusal to it.
    const std::string description =
        R"({"database": "..", "version": 1, "encrypted": false, "mode": "full", "tables": [{"name": "t",
            "schema": [{"column": "a", "value": "INTEGER"}]}]})";
    EXPECT_EQ(outcome("importFromJson", {{"jsonstring", description}}),
              "importFromJson: Database name \"..\" is not allowed: empty, \".\" and \"..\" name no database");
    EXPECT_TRUE(keys().empty());
    // Refused names create no file in the documents folder, not even an empty one.
    EXPECT_TRUE(engine_test::entriesOf(documents()).empty()) << "no file was made";
}

// close and closeConnection differ. close needs a registered connection and keeps its key, so a
// later open still succeeds. closeConnection succeeds even for an unknown name and removes the
// key, so a later open is refused.
TEST_F(ConnectionMethodsTest, OpenCloseAndRemoveKeepTheirOrder) {
    EXPECT_EQ(outcome("close", {{"database", "mydb"}}), "Close: Connection to mydb not available");
    EXPECT_EQ(outcome("closeConnection", {{"database", "mydb"}}), "resolved");
    openDatabase("mydb");
    EXPECT_TRUE(std::filesystem::exists(documents() / "mydbSQLite.db"));
    // "mydb.db" normalises to the key RW_mydb, so it closes the connection opened as "mydb".
    EXPECT_EQ(outcome("close", {{"database", "mydb.db"}}), "resolved");
    EXPECT_FALSE(isOpen("RW_mydb"));
    EXPECT_EQ(outcome("open", {{"database", "mydb"}}), "resolved");
    EXPECT_EQ(outcome("closeConnection", {{"database", "mydb"}}), "resolved");
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(outcome("open", {{"database", "mydb"}}), "Open: Connection to mydb not available");
}

// With encryption off in the settings, any encrypted request fails whatever its mode. With
// encryption on, an encrypted request accepts only "secret", "encryption" or "decryption", and the
// default mode is none of these. An unencrypted request skips the mode check, which is why
// "newsecret" resolves.
TEST_F(ConnectionMethodsTest, EncryptedConnectionsNeedEncryptionAndAModeThatUsesThePassphrase) {
    const std::string noEncryption =
        "CreateConnection: Database cannot be encrypted as 'No Encryption' set in pellora.config";
    const std::string inMode = "CreateConnection: inMode must be in['encryption','secret','decryption']";
    struct Case {
        bool encryptionOn;
        bool encrypted;
        const char* mode;  // nullptr: the default
        std::string outcome;
    } cases[] = {
        {false, true, "other", noEncryption},  {false, true, "secret", noEncryption},
        {false, false, "other", "resolved"},   {true, true, nullptr, inMode},
        {true, true, "no-encryption", inMode}, {true, true, "newsecret", inMode},
        {true, true, "wrongsecret", inMode},   {true, true, "other", inMode},
        {true, true, "secret", "resolved"},    {true, true, "encryption", "resolved"},
        {true, true, "decryption", "resolved"}, {true, false, "newsecret", "resolved"},
    };
    for (const auto& c : cases) {
        // A fresh plugin for each case keeps database "a" from an earlier case from answering
        // "already exists".
        makePlugin({{"iosIsEncryption", c.encryptionOn}});
        BridgeObject options{{"database", "a"}, {"encrypted", c.encrypted}};
        if (c.mode) options["mode"] = c.mode;
        EXPECT_EQ(outcome("createConnection", options), c.outcome)
            << c.encryptionOn << " " << c.encrypted << " " << (c.mode ? c.mode : "default");
    }
}

// Upgrades stored under "mydb.db" are found both for the connection named "mydb" and by
// versionUpgradesFor("mydb"), so both lookups go through the same name normalisation.
TEST_F(ConnectionMethodsTest, UpgradeStatementsReachTheConnectionWhicheverNameFormIsUsed) {
    UpgradeEntries entries{{2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE t(a);"}}}}};
    plugin->addVersionUpgrades("mydb.db", entries);
    EXPECT_EQ(outcome("createConnection", {{"database", "mydb"}, {"version", 2}}), "resolved");
    auto upgrades = manager()->findConnection("RW_mydb")->with([](Database& db) { return db.vUpgDict; });
    EXPECT_EQ(upgrades, entries);
    EXPECT_EQ(plugin->versionUpgradesFor("mydb"), entries);
}

// A non-conformant connection is keyed by "RO_" plus its full path, and it is read-only and
// flagged ncDB. It is accepted only for an existing file under the container.
TEST_F(ConnectionMethodsTest, NonConformantConnectionsStayInsideTheContainer) {
    const auto inside = container->libraryFolder() / "legacy.sqlite";
    engine_test::makeDatabaseFile(inside, "");
    const auto outside = root.parent_path() / (root.filename().string() + "-outside.db");
    engine_test::makeDatabaseFile(outside, "");

    EXPECT_EQ(outcome("createNCConnection", {{"databasePath", inside.string()}}), "resolved");
    const std::string key = "RO_" + inside.string();
    manager()->findConnection(key)->with([&](Database& db) {
        EXPECT_TRUE(db.ncDB);
        EXPECT_TRUE(db.readOnly);
        EXPECT_EQ(db.path, inside.string());
    });
    EXPECT_EQ(outcome("createNCConnection", {{"databasePath", inside.string()}}),
              "CreateNCConnection: Connection " + inside.string() + " already exists");

    struct Case {
        std::string path;
    } refused[] = {{outside.string()},
                   {(container->libraryFolder() / "missing.sqlite").string()},
                   {(container->libraryFolder() / ".." / ".." / ".." / outside.filename()).string()}};
    for (const auto& c : refused) {
        EXPECT_EQ(outcome("createNCConnection", {{"databasePath", c.path}}),
                  "CreateNCConnection: failed(message: \"database " + c.path + " does not exist\")");
    }
    // The refused paths leave no key behind; only the first connection remains.
    EXPECT_EQ(keys(), std::vector<std::string>{key});

    EXPECT_EQ(outcome("closeNCConnection", {{"databasePath", "/nowhere.db"}}),
              "CloseNCConnection: Connection to /nowhere.db not available");
    EXPECT_EQ(outcome("closeNCConnection", {{"databasePath", inside.string()}}), "resolved");
    EXPECT_TRUE(keys().empty());
    // This file sits beside root rather than inside it.
    std::filesystem::remove(outside);
}

// The "Library" part of the folder maps to the container's library folder. For example,
// "Library/Shared" plus "legacy.sqlite" becomes libraryFolder/Shared/legacy.sqlite.
TEST_F(ConnectionMethodsTest, NonConformantPathsAreFormedInTheirFolder) {
    EXPECT_EQ(resolved("getNCDatabasePath", {{"path", "Library/Shared"}, {"database", "legacy.sqlite"}}),
              (BridgeObject{{"path", (container->libraryFolder() / "Shared/legacy.sqlite").string()}}));
    const auto refused = outcome("getNCDatabasePath", {{"path", "Library/../../x"}, {"database", "legacy.sqlite"}});
    // rfind(prefix, 0) == 0 is a starts-with test. Only the prefix is fixed because the rest of
    // the text comes from the path error.
    EXPECT_EQ(refused.rfind("getNCDatabasePath: getNCDatabasePath(message: ", 0), 0u) << refused;
    EXPECT_TRUE(keys().empty());
}

// The check compares the registry with the names and modes it is given; extra modes are ignored. A
// true answer keeps only the matching keys. A false answer empties the whole registry. In both
// cases, connections dropped from the registry are closed.
TEST_F(ConnectionMethodsTest, ConsistencyCheckKeepsOnlyAMatchingRegistry) {
    openDatabase("mydb");
    openDatabase("other");
    // The registry now holds three keys: RW_mydb, RW_other and RO_other.
    EXPECT_EQ(outcome("createConnection", {{"database", "other"}, {"readonly", true}}), "resolved");
    auto consistent = [&](BridgeArray names, BridgeArray modes) {
        auto data = resolved("checkConnectionsConsistency", {{"dbNames", names}, {"openModes", modes}});
        return *data.at("result").getBool();
    };
    // Connections dropped from the registry are closed with it.
    auto otherConnection = manager()->findConnection("RW_other");
    // Only RW_other is missing from the given pairs, so it alone is dropped.
    EXPECT_TRUE(consistent({"mydb", "other"}, {"RW", "RO", "ignored"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"RO_other", "RW_mydb"}));
    EXPECT_FALSE(otherConnection->with([](Database& db) { return db.isOpen; }));

    auto mydb = manager()->findConnection("RW_mydb");
    // Naming mydb by its file-style name answers false and clears every key, RO_other included.
    EXPECT_FALSE(consistent({"mydb.db"}, {"RW"}));
    EXPECT_TRUE(keys().empty());
    EXPECT_FALSE(mydb->with([](Database& db) { return db.isOpen; }));

    openDatabase("mydb");
    // Empty lists against one registered connection also answer false.
    EXPECT_FALSE(consistent({}, {}));
    EXPECT_TRUE(keys().empty());
}

// When the manager's init fails, the plugin keeps running. Every call then repeats the init
// message behind its own prefix, and the consistency check wraps it in failed(message: …) with the
// message quoted.
TEST_F(ConnectionMethodsTest, AFolderThatCannotBePreparedFailsEveryLaterCall) {
    // A file where the folder should go.
    engine_test::writeTextFile(container->libraryFolder() / "blocked", "x");
    makePlugin({{"iosDatabaseLocation", "Library/blocked"}});
    EXPECT_FALSE(manager()->isInit());
    const std::string message = manager()->initMessage();
    // A fatal check here stops the comparisons below from passing against an empty message.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(outcome("createConnection", {{"database", "a"}}), "CreateConnection: " + message);
    EXPECT_EQ(outcome("closeConnection", {{"database", "a"}}), "CloseConnection: " + message);
    EXPECT_EQ(outcome("query", {{"database", "a"}, {"statement", "x"}, {"values", BridgeArray{}}}), "Query: " + message);
    EXPECT_EQ(outcome("checkConnectionsConsistency", {{"dbNames", BridgeArray{}}, {"openModes", BridgeArray{}}}),
              "CheckConnectionsConsistency: failed(message: " + quotedLiteral(message) + ")");
}

// The manager is called directly here. Both the opened connection "a" and the connection "b",
// which was only created, leave the registry.
TEST_F(ConnectionMethodsTest, CloseAllConnectionsClosesAndEmptiesTheRegistry) {
    openDatabase("a");
    EXPECT_EQ(outcome("createConnection", {{"database", "b"}}), "resolved");
    auto a = manager()->findConnection("RW_a");
    manager()->closeAllConnections();
    EXPECT_TRUE(keys().empty());
    // The kept handle shows that the connection was closed, and its handle released, rather than
    // only unregistered.
    EXPECT_FALSE(a->with([](Database& db) { return db.isOpen || db.mDb != nullptr; }));
}

}  // namespace
