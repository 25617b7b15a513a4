// The plugin's identity, method table, configuration, echo and events.
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;

// The exact order in which exportedPlugin must publish the 49 method names.
const std::vector<std::string> kMethodOrder{
    "echo", "createConnection", "closeConnection", "createNCConnection", "closeNCConnection", "getNCDatabasePath",
    "open", "close", "getUrl", "getVersion", "execute", "executeSet", "run", "query", "isDBExists", "isDBOpen",
    "deleteDatabase", "importFromJson", "isJsonValid", "exportToJson", "deleteExportedRows", "createSyncTable",
    "setSyncDate", "getSyncDate", "addUpgradeStatement", "copyFromAssets", "isDatabase", "isNCDatabase",
    "isTableExists", "getDatabaseList", "getTableList", "getMigratableDbList", "addSQLiteSuffix",
    "deleteOldDatabases", "moveDatabasesAndAddSuffix", "checkConnectionsConsistency", "isSecretStored",
    "setEncryptionSecret", "changeEncryptionSecret", "clearEncryptionSecret", "getFromHTTPRequest",
    "checkEncryptionSecret", "isInConfigEncryption", "isInConfigBiometricAuth", "isDatabaseEncrypted",
    "beginTransaction", "commitTransaction", "rollbackTransaction", "isTransactionActive"};

// Besides checking the name, the JS name and that every method returns a promise, this checks that
// invokeMethod returns false for a name missing from the table.
TEST(PelloraSQLitePluginIdentity, PublishesItsNameAndTheFortyNineMethodsInOrder) {
    PelloraSQLitePlugin plugin;
    auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "PelloraSQLitePlugin");
    EXPECT_EQ(exported.jsName, "PelloraSQLite");
    std::vector<std::string> names;
    for (const auto& entry : exported.pluginMethods) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.returnType, MethodReturnKind::promise) << entry.name;
    }
    EXPECT_EQ(names, kMethodOrder);
    auto host = TestHost();
    auto [call, sink] = host.makeCall("nothing");
    EXPECT_FALSE(plugin.invokeMethod("nothing", call));
}

// The expected outcome of one settings object. Encryption and biometric are compared as 0 or 1,
// and a nullopt means the key stays unset.
struct ConfigCase {
    const char* name;
    BridgeObject settings;
    std::optional<std::string> location;
    int encryption;
    int biometric;
    std::optional<std::string> title;
    std::string prefix;
};

TEST(LoadSqliteSettings, ReadsEachKeyWithItsFallback) {
    // Values of the wrong type fall back to their defaults. Biometrics count only with encryption
    // on. An empty or missing title gets the default title, and turning biometrics off leaves the
    // title unset.
    const ConfigCase cases[] = {
        {"no section", {}, std::nullopt, 0, 0, std::nullopt, ""},
        {"values of other types", {{"iosDatabaseLocation", 5}, {"iosIsEncryption", "yes"}, {"iosKeychainPrefix", 1}},
         std::nullopt, 0, 0, std::nullopt, ""},
        {"biometric without encryption",
         {{"iosIsEncryption", false}, {"iosBiometric", BridgeObject{{"biometricAuth", true}}}}, std::nullopt, 0, 0,
         std::nullopt, ""},
        {"biometric, empty title",
         {{"iosIsEncryption", true}, {"iosBiometric", BridgeObject{{"biometricAuth", true}, {"biometricTitle", ""}}}},
         std::nullopt, 1, 1, "Biometric login for pellora sqlite", ""},
        {"biometric, no title", plugin_test::encryptedWithBiometrics(), std::nullopt, 1, 1,
         "Biometric login for pellora sqlite", ""},
        {"biometric, own title", plugin_test::encryptedWithBiometrics("Unlock"), std::nullopt, 1, 1, "Unlock", ""},
        {"biometric off", {{"iosIsEncryption", true}, {"iosBiometric", BridgeObject{{"biometricAuth", false}}}},
         std::nullopt, 1, 0, std::nullopt, ""},
        {"location and prefix",
         {{"iosDatabaseLocation", "Library/db"}, {"iosKeychainPrefix", "app"}, {"iosIsEncryption", true}},
         "Library/db", 1, 0, std::nullopt, "app"},
    };
    for (const auto& c : cases) {
        auto config = loadSqliteSettings(PluginSettings(c.settings));
        EXPECT_EQ(config.iosDatabaseLocation, c.location) << c.name;
        EXPECT_EQ(config.iosIsEncryption, c.encryption) << c.name;
        EXPECT_EQ(config.biometricAuth, c.biometric) << c.name;
        EXPECT_EQ(config.biometricTitle, c.title) << c.name;
        EXPECT_EQ(config.iosKeychainPrefix, c.prefix) << c.name;
    }
    // The global secret and new secret are read as plain strings.
    auto secrets = loadSqliteSettings(PluginSettings({{"iosGlobalSecret", "g1"}, {"iosGlobalNewSecret", "g2"}}));
    EXPECT_EQ(secrets.globalSecrets.secret, "g1");
    EXPECT_EQ(secrets.globalSecrets.newsecret, "g2");
}

class PluginFrameTest : public PluginFixture {};

TEST_F(PluginFrameTest, EchoAnswersItsTextOrTheEmptyText) {
    makePlugin();
    EXPECT_EQ(resolved("echo", {{"value", "hello"}}), (BridgeObject{{"value", "hello"}}));
    EXPECT_EQ(resolved("echo"), (BridgeObject{{"value", ""}}));
    // A value that is not a string echoes as the empty text, just as an absent value does.
    EXPECT_EQ(resolved("echo", {{"value", 5}}), (BridgeObject{{"value", ""}}));
}

// The prefix and underscore enter the account only when encryption is on, which gives a leading
// "_" when there is no prefix. The location stays "Documents" in every case.
TEST_F(PluginFrameTest, AccountAndLocationFollowTheConfiguration) {
    struct Case {
        BridgeObject settings;
        std::string account;
    } cases[] = {
        {{}, "PelloraSQLitePlugin"},
        {{{"iosKeychainPrefix", "app"}}, "PelloraSQLitePlugin"},
        {{{"iosIsEncryption", true}}, "_PelloraSQLitePlugin"},
        {{{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}}, "app_PelloraSQLitePlugin"},
    };
    for (const auto& c : cases) {
        makePlugin(c.settings);
        EXPECT_EQ(manager()->account(), c.account);
        EXPECT_EQ(manager()->databaseLocation(), "Documents");
        EXPECT_TRUE(manager()->isInit());
    }
}

TEST_F(PluginFrameTest, EveryMethodBeforeLoadRejectsAsNotLoaded) {
    // Built without load; every message starts with the method's own capitalised name.
    makePlugin({}, false);
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"echo", {}, "Echo: Plugin not loaded"},
        {"createConnection", {{"database", "a"}}, "CreateConnection: Plugin not loaded"},
        {"open", {{"database", "a"}}, "Open: Plugin not loaded"},
        {"close", {{"database", "a"}}, "Close: Plugin not loaded"},
        {"closeConnection", {{"database", "a"}}, "CloseConnection: Plugin not loaded"},
        {"createNCConnection", {{"databasePath", "/a"}}, "CreateNCConnection: Plugin not loaded"},
        {"closeNCConnection", {{"databasePath", "/a"}}, "CloseNCConnection: Plugin not loaded"},
        {"getNCDatabasePath", {{"path", "Library"}, {"database", "a"}}, "getNCDatabasePath: Plugin not loaded"},
        {"checkConnectionsConsistency", {{"dbNames", BridgeArray{}}, {"openModes", BridgeArray{}}},
         "CheckConnectionsConsistency: Plugin not loaded"},
        {"execute", {{"database", "a"}, {"statements", "x"}}, "Execute: Plugin not loaded"},
        {"executeSet",
         {{"database", "a"}, {"set", BridgeArray{BridgeObject{{"statement", "x"}, {"values", BridgeArray{}}}}}},
         "ExecuteSet: Plugin not loaded"},
        {"run", {{"database", "a"}, {"statement", "x"}, {"values", BridgeArray{}}}, "Run: Plugin not loaded"},
        {"query", {{"database", "a"}, {"statement", "x"}, {"values", BridgeArray{}}}, "Query: Plugin not loaded"},
        {"beginTransaction", {{"database", "a"}}, "BeginTransaction: Plugin not loaded"},
        {"commitTransaction", {{"database", "a"}}, "CommitTransaction: Plugin not loaded"},
        {"rollbackTransaction", {{"database", "a"}}, "RollbackTransaction: Plugin not loaded"},
        {"isTransactionActive", {{"database", "a"}}, "IsTransactionActive: Plugin not loaded"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
}

// Posted from another thread, nothing is sent until events() drains the main queue. The events
// keep their posting order and get the plugin's event names.
TEST_F(PluginFrameTest, ProgressPostedOnAWorkerThreadBecomesAnEventOnTheMainQueue) {
    makePlugin();
    std::thread worker([] {
        NotificationCenter::defaultCenter().post("importJsonProgress", {},
                                                 {{"progress", std::string("Import: 3 tables")}});
        NotificationCenter::defaultCenter().post("exportJsonProgress", {}, {{"progress", std::string("Export 1")}});
    });
    worker.join();
    EXPECT_TRUE(host->channel->sent().empty()) << "events wait for the main queue";
    auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "sqliteImportProgressEvent");
    EXPECT_EQ(sent[0].data, (BridgeObject{{"progress", "Import: 3 tables"}}));
    EXPECT_EQ(sent[1].name, "sqliteExportProgressEvent");
    EXPECT_EQ(sent[1].data, (BridgeObject{{"progress", "Export 1"}}));
}

TEST_F(PluginFrameTest, ProgressWaitsForItsFirstListener) {
    // Built by hand instead of with makePlugin, so no listener exists when the progress
    // notification is posted.
    host = std::make_unique<TestHost>();
    plugin = std::make_unique<PelloraSQLitePlugin>(host->host.get(), "PelloraSQLitePlugin", "PelloraSQLite");
    plugin->load();
    NotificationCenter::defaultCenter().post("importJsonProgress", {}, {{"progress", std::string("p")}});
    clock.drain();
    // With no listener, nothing is sent, even after the main queue is drained.
    EXPECT_TRUE(host->channel->sent().empty());
    host->events->addListener("PelloraSQLite", "sqliteImportProgressEvent");
    // Once the first listener is added, the channel shows the import progress event.
    ASSERT_EQ(host->channel->eventNames(), std::vector<std::string>{"sqliteImportProgressEvent"});
}

TEST_F(PluginFrameTest, NotificationsWithoutUsableInformationMakeNoEvent) {
    makePlugin();
    auto& center = NotificationCenter::defaultCenter();
    // A notification without information, and one whose progress is neither text nor anything else
    // readable, both yield no event.
    center.post("importJsonProgress");
    struct Opaque {};
    center.post("importJsonProgress", {}, {{"progress", Opaque{}}});
    EXPECT_TRUE(events().empty());
}

// Loading adds one import-progress observer and, with biometrics configured, one biometric
// observer. waitForReplies lets the biometric set-up finish first, and destroying the plugin must
// remove both.
TEST_F(PluginFrameTest, ObserversGoWithThePlugin) {
    auto& center = NotificationCenter::defaultCenter();
    const auto before = center.observerCount("importJsonProgress");
    makePlugin(plugin_test::encryptedWithBiometrics());
    biometrics->waitForReplies();
    EXPECT_EQ(center.observerCount("importJsonProgress"), before + 1);
    EXPECT_EQ(center.observerCount("biometricEvent"), 1u);
    plugin.reset();
    EXPECT_EQ(center.observerCount("importJsonProgress"), before);
    EXPECT_EQ(center.observerCount("biometricEvent"), 0u);
}

}  // namespace
