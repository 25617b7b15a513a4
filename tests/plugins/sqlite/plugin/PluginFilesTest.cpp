// Database file methods: the lists, the migrations, the copies of shipped
// databases and archives, and the answers of a download that cannot start.
#include <filesystem>

#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;
namespace fs = std::filesystem;

// Each test starts from a plugin with default settings, where documents() is the database folder.
class PluginFilesTest : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        makePlugin();
    }

    // Returns the "values" array of a resolved call. `at` throws if the key is absent, and the
    // result of getArray is dereferenced without a check.
    BridgeArray valuesOf(const std::string& method, BridgeObject options = {}) {
        return *resolved(method, std::move(options)).at("values").getArray();
    }

    // The migration tests pass this folder to the plugin as "Library/old", relative to the
    // container's home.
    fs::path assets() const { return container->assetsDatabasesFolder(); }
    fs::path oldFolder() const { return container->libraryFolder() / "old"; }

    // Whether the message begins with the prefix.
    static bool beginsWith(const std::string& message, const std::string& prefix) {
        // rfind starting at position 0 can only match at the start, so this is a prefix test that
        // never scans the rest of the message.
        return message.rfind(prefix, 0) == 0;
    }
};

// Only names ending in "SQLite.db" are listed, and a "backup-" name is left out even though it has
// that ending.
TEST_F(PluginFilesTest, DatabaseListKeepsThePluginsOwnFilesButNoBackup) {
    for (const char* name : {"aSQLite.db", "backup-aSQLite.db", "b.db", "c.txt", "dSQLite.txt"}) {
        engine_test::writeTextFile(documents() / name, "x");
    }
    EXPECT_EQ(valuesOf("getDatabaseList"), (BridgeArray{"aSQLite.db"}));

    // A configured folder lists its own files, which the set-up moved there
    // (the backup with its database). A backup cut short is never put back.
    makePlugin({{"iosDatabaseLocation", "Library/data"}});
    EXPECT_EQ(valuesOf("getDatabaseList"), (BridgeArray{"aSQLite.db"}));
    EXPECT_FALSE(fs::exists(documents() / "aSQLite.db"));
    EXPECT_EQ(engine_test::readTextFile(container->libraryFolder() / "data" / "backup-aSQLite.db"), "x");
}

// Leftovers are hidden names built from a "…SQLite.db" file: a ".part-" plus six alphanumerics
// (alone or with -journal or -wal), a "-" plus six characters ending in ".converting" (alone or
// with -shm), or an unhidden ".restoring" name.
TEST_F(PluginFilesTest, TheStartRemovesTheLeftoversOfTheEnginesTemporaryFilesAndNothingElse) {
    const std::vector<std::string> leftovers = {
        ".aSQLite.db.part-Ab12Cd",      ".aSQLite.db.part-Ab12Cd-journal", ".aSQLite.db.part-Ab12Cd-wal",
        ".backup-aSQLite.db.part-0z0Z0z", ".aSQLite.db-x1Y2z3.converting", ".aSQLite.db-x1Y2z3.converting-shm",
        "aSQLite.db.restoring",
    };
    // Each kept name breaks exactly one part of that pattern: five characters, a non-alphanumeric
    // character, no leading dot, an empty base, a five-character converting tag, or a base not
    // ending in "SQLite.db".
    const std::vector<std::string> kept = {
        ".a.txt.part-Ab12Cd",  // not a database's
        ".aSQLite.db.part-Ab12C", ".aSQLite.db.part-Ab12C!", "aSQLite.db.part-Ab12Cd", ".db.part-Ab12Cd",
        ".aSQLite.db-x1Y2z.converting", "aSQLite.db", "aSQLite.db-journal", "backup-bSQLite.db", "temp.db",
        // The web application's own: of the older forms, but of no database file of the plugin's.
        "a.db.restoring", ".notes.db.part-abc123", ".mine.db-abc123.converting",
    };
    for (const auto& name : leftovers) engine_test::writeTextFile(documents() / name, "x");
    for (const auto& name : kept) engine_test::writeTextFile(documents() / name, "x");
    fs::create_directory(documents() / ".cSQLite.db.part-Ab12Cd");  // a folder is never ours

    // Constructing and loading the plugin is what triggers the cleanup.
    makePlugin();

    std::vector<std::string> expected = kept;
    expected.push_back(".cSQLite.db.part-Ab12Cd");
    // Sorted to match the order in which entriesOf lists the folder.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(engine_test::entriesOf(documents()), expected);
}

// Any name containing "SQLite" is left out, even one without an extension. Other names are kept
// whatever their extension, as "e.db-wal" shows.
TEST_F(PluginFilesTest, MigratableListLeavesOutEveryNameHoldingSQLite) {
    fs::create_directories(oldFolder());
    for (const char* name : {"a.db", "bSQLite.db", "c.sqlite", "dSQLite", "e.db-wal"}) {
        engine_test::writeTextFile(oldFolder() / name, "x");
    }
    EXPECT_EQ(valuesOf("getMigratableDbList", {{"folderPath", "Library/old"}}),
              (BridgeArray{"a.db", "c.sqlite", "e.db-wal"}));
    // A path that climbs out of the home folder is rejected, and the message starts with the
    // method prefixes.
    const std::string refused = outcome("getMigratableDbList", {{"folderPath", "Library/../../.."}});
    EXPECT_TRUE(beginsWith(refused, "getMigratableDbList: getMigratableList: ")) << refused;
}

// The list mixes texts with a number and a boolean. The non-text entries are skipped without
// rejecting the call.
TEST_F(PluginFilesTest, MigrationsCopyDeleteAndMoveTheListedTexts) {
    fs::create_directories(oldFolder());
    for (const char* name : {"x.db", "y.db", "notes"}) engine_test::makeDatabaseFile(oldFolder() / name, "");
    const BridgeArray names{"x.db", 7, "notes", true};

    // Copies only the listed files into Documents: "x.db" becomes "xSQLite.db", and "notes", which
    // has no extension, becomes "notesSQLite.db".
    EXPECT_EQ(outcome("addSQLiteSuffix", {{"folderPath", "Library/old"}, {"dbNameList", names}}), "resolved");
    EXPECT_TRUE(fs::exists(documents() / "xSQLite.db"));
    EXPECT_TRUE(fs::exists(documents() / "notesSQLite.db"));
    EXPECT_FALSE(fs::exists(documents() / "ySQLite.db")) << "only the listed texts";
    EXPECT_TRUE(fs::exists(oldFolder() / "x.db")) << "a copy keeps its source";

    // Deletes only the listed sources; the unlisted "y.db" stays for the move below.
    EXPECT_EQ(outcome("deleteOldDatabases", {{"folderPath", "Library/old"}, {"dbNameList", names}}), "resolved");
    EXPECT_FALSE(fs::exists(oldFolder() / "x.db"));
    EXPECT_TRUE(fs::exists(oldFolder() / "y.db"));

    // With no list given, every remaining file of the folder is moved and renamed, so "y.db"
    // leaves the old folder.
    EXPECT_EQ(outcome("moveDatabasesAndAddSuffix", {{"folderPath", "Library/old"}}), "resolved");
    EXPECT_TRUE(fs::exists(documents() / "ySQLite.db"));
    EXPECT_FALSE(fs::exists(oldFolder() / "y.db"));

    EXPECT_EQ(outcome("addSQLiteSuffix"), "resolved") << "the default folder with an empty list";
}

// Each method uses its own capitalisation in the message prefix. The folders tried are an absolute
// path, a climbing path and a top-level name, and all are rejected.
TEST_F(PluginFilesTest, MigrationFoldersOutsideTheAllowedLocationsAreRefused) {
    struct Case {
        const char* method;
        const char* prefix;
    } cases[] = {
        {"addSQLiteSuffix", "AddSQLiteSuffix: addSQLiteSuffix: "},
        {"deleteOldDatabases", "DeleteOldDatabases: deleteOldDatabases: "},
        {"moveDatabasesAndAddSuffix", "moveDatabasesAndAddSuffix: moveDatabasesAndAddSuffix: "},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"/etc", "Library/../../..", "System"}) {
            const std::string refused = outcome(c.method, {{"folderPath", folder}});
            EXPECT_TRUE(beginsWith(refused, c.prefix)) << c.method << " " << folder << ": " << refused;
        }
    }
}

TEST_F(PluginFilesTest, ListedNamesMustBeFilesOfTheMigrationFolder) {
    fs::create_directories(oldFolder());
    engine_test::makeDatabaseFile(oldFolder() / "x.db", "");
    engine_test::makeDatabaseFile(container->libraryFolder() / "outside.db", "");
    // Each bad name is placed after a valid one. The whole call is rejected with a message naming
    // the bad entry, even when that entry is empty.
    for (const char* name : {"../outside.db", "/etc/passwd", "sub/x.db", "..", ""}) {
        EXPECT_EQ(outcome("moveDatabasesAndAddSuffix",
                          {{"folderPath", "Library/old"}, {"dbNameList", BridgeArray{"x.db", name}}}),
                  std::string("moveDatabasesAndAddSuffix: moveDatabasesAndAddSuffix: Database name ") + name +
                      " is not a file of the folder");
    }
    // The check runs over the whole list before any file is moved, so even "x.db" stays where it
    // is.
    EXPECT_TRUE(fs::exists(oldFolder() / "x.db")) << "a refused list moves nothing";
    EXPECT_TRUE(fs::exists(container->libraryFolder() / "outside.db"));
    EXPECT_FALSE(fs::exists(documents() / "outsideSQLite.db"));
}

// "x.db" is copied as "xSQLite.db", "ySQLite.db" keeps its name, and from the zip only "w.db"
// becomes a database ("wSQLite.db"). The text entry never appears in the list.
TEST_F(PluginFilesTest, ShippedDatabasesAndArchivesAreCopiedUnderTheirSQLiteNames) {
    fs::create_directories(assets());
    engine_test::makeDatabaseFile(assets() / "x.db", "");
    engine_test::makeDatabaseFile(assets() / "ySQLite.db", "");
    writeZip(assets() / "z.zip", {zipFile("w.db", "archived database"), zipFile("readme.txt", "text")});

    EXPECT_EQ(outcome("copyFromAssets"), "resolved");
    EXPECT_TRUE(fs::exists(documents() / "xSQLite.db"));
    EXPECT_TRUE(fs::exists(documents() / "ySQLite.db"));
    EXPECT_FALSE(fs::exists(documents() / "x.db"));
    EXPECT_EQ(valuesOf("getDatabaseList"), (BridgeArray{"wSQLite.db", "xSQLite.db", "ySQLite.db"}));

    // Without overwriting, what is there stays.
    engine_test::writeTextFile(documents() / "xSQLite.db", "kept");
    EXPECT_EQ(outcome("copyFromAssets", {{"overwrite", false}}), "resolved");
    EXPECT_EQ(engine_test::readTextFile(documents() / "xSQLite.db"), "kept");
    // A flag of another type would mean the default, which replaces: refused, nothing copied.
    for (const BridgeValue& flag : {BridgeValue("false"), BridgeValue("no"), BridgeValue(0), BridgeValue()}) {
        EXPECT_EQ(outcome("copyFromAssets", {{"overwrite", flag}}), "copyFromAssets: Must provide overwrite as a boolean");
    }
    EXPECT_EQ(engine_test::readTextFile(documents() / "xSQLite.db"), "kept");
    // An absent flag defaults to overwriting, so the kept text is replaced.
    EXPECT_EQ(outcome("copyFromAssets"), "resolved") << "absent, it overwrites";
    EXPECT_NE(engine_test::readTextFile(documents() / "xSQLite.db"), "kept");
}

// A missing folder and a regular file at the folder's path get the same answer.
TEST_F(PluginFilesTest, ShippedFilesNeedTheirFolder) {
    EXPECT_EQ(outcome("copyFromAssets"), "copyFromAssets: failed(message: \"assets database path does not exist\")");
    fs::create_directories(assets().parent_path());
    engine_test::writeTextFile(assets(), "a file, not a folder");
    EXPECT_EQ(outcome("copyFromAssets"), "copyFromAssets: failed(message: \"assets database path does not exist\")");
}

TEST_F(PluginFilesTest, AnArchiveThatLeavesTheFolderIsRefused) {
    fs::create_directories(assets());
    // The archive entry climbs two levels above the assets folder. The call must fail with a real
    // message, and nothing may be written in the home folder or at the root.
    writeZip(assets() / "evil.zip", {zipFile("../../escapeSQLite.db", "x")});
    const std::string refused = outcome("copyFromAssets");
    EXPECT_TRUE(beginsWith(refused, "copyFromAssets: ")) << refused;
    EXPECT_NE(refused, "copyFromAssets: ");
    EXPECT_FALSE(fs::exists(container->homeFolder() / "escapeSQLite.db"));
    EXPECT_FALSE(fs::exists(root / "escapeSQLite.db"));
}

TEST_F(PluginFilesTest, ADownloadThatCannotStartIsAnsweredFromTheMainQueue) {
    // A url that is not a string is rejected straight away.
    EXPECT_EQ(outcome("getFromHTTPRequest", {{"url", 12}}), "GetFromHTTPRequest: Must provide a database url");

    // A regular file stands where the configured folder should be, so the manager fails to
    // initialise, and the reply carries its initMessage.
    engine_test::writeTextFile(container->libraryFolder() / "blocked", "x");
    makePlugin({{"iosDatabaseLocation", "Library/blocked"}});
    auto [bridgeCall, sink] = host->makeCall("getFromHTTPRequest", {{"url", "http://127.0.0.1:9/a.db"}});
    ASSERT_TRUE(plugin->invokeMethod("getFromHTTPRequest", bridgeCall));
    // The reply is posted to the main queue, so nothing arrives until clock.drain runs it.
    EXPECT_EQ(sink->count(), 0u) << "not on the call thread";
    clock.drain();
    EXPECT_EQ(sink->single().message, "GetFromHTTPRequest: " + manager()->initMessage());

    // Built but not loaded: the "Plugin not loaded" answer also waits for the main queue.
    makePlugin({}, false);
    auto [unloadedCall, unloadedSink] = host->makeCall("getFromHTTPRequest", {{"url", "http://127.0.0.1:9/a.db"}});
    ASSERT_TRUE(plugin->invokeMethod("getFromHTTPRequest", unloadedCall));
    clock.drain();
    EXPECT_EQ(unloadedSink->single().message, "GetFromHTTPRequest: Plugin not loaded");
}

}  // namespace
