// The database plugin's file methods over the transport: the shipped
// databases of the bundle, the database list and downloads from a local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/FileTree.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class SqliteFilesE2E : public DeviceRootTest {
protected:
    SqliteFilesE2E() : DeviceRootTest("pellora-files-e2e-") {}

    fs::path assets() const { return root_ / "device/bundle/public/assets/databases"; }
    fs::path library() const { return root_ / "device/home/Library"; }

    // The program before ends first: one program at a time runs on a root.
    ProgramHarness& start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = pluginConfiguration("PelloraSQLite", std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }

    // Ends the program that runs, as the user closing the app would.
    void stop() {
        program_->closeInput();
        ASSERT_EQ(program_->waitForExit(), 0);
    }

    // Whether the program's log holds the line.
    bool logged(const std::string& line) const {
        return program_->standardError().find(line + "\n") != std::string::npos;
    }

    json ok(const std::string& method, const json& params) {
        const json answer = program_->call("PelloraSQLite." + method, params);
        EXPECT_FALSE(answer.contains("error")) << method << ": " << answer.dump();
        return answer.value("result", json());
    }

    // The rows of t.v of a database, opened for the question and closed again.
    json valuesOfT(const std::string& database, json connection = json::object()) {
        connection["database"] = database;
        ok("createConnection", connection);
        ok("open", {{"database", database}});
        const json query{{"database", database}, {"statement", "SELECT v FROM t;"}, {"values", json::array()}};
        json values = ok("query", query).value("values", json::array());
        ok("closeConnection", {{"database", database}});
        return values;
    }

    // The bytes of a plain database of one table t(v) holding the value, made
    // by the sqlcipher shell for a server to serve.
    std::string plainDatabaseBytes(const std::string& value) {
        const fs::path file = root_ / "made.db";
        fs::remove(file);
        const ProgramRun run = runSqlcipherShell(file, "CREATE TABLE t(v); INSERT INTO t VALUES ('" + value + "');");
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        std::string bytes = fileContent(file);
        fs::remove(file);
        return bytes;
    }

    // Makes a database of one table t(v) holding the value, and closes it again.
    void makeDatabase(const std::string& database, const std::string& value, json connection = json::object(),
                      const std::string& journalMode = "DELETE") {
        connection["database"] = database;
        ok("createConnection", connection);
        ok("open", {{"database", database}});
        // Outside a transaction: the journal mode cannot change inside one.
        ok("execute", {{"database", database},
                       {"transaction", false},
                       {"statements", "PRAGMA journal_mode = " + journalMode +
                                          "; CREATE TABLE t(v); INSERT INTO t VALUES ('" + value + "');"}});
        ok("closeConnection", {{"database", database}});
    }
};

json rowsOf(std::initializer_list<std::string> values) {
    json rows = json::array({{{"ios_columns", {"v"}}}});
    for (const auto& value : values) rows.push_back({{"v", value}});
    return rows;
}

TEST_F(SqliteFilesE2E, ShippedDatabasesAndArchivesJoinTheDatabaseList) {
    writeFileMakingFolders(assets() / "x.db", "shipped x");
    writeFileMakingFolders(assets() / "ySQLite.db", "shipped y");
    writeZip(assets() / "z.zip", {zipFile("w.db", "archived w"), zipFile("notes.txt", "not a database")});
    auto& program = start();

    EXPECT_EQ(program.call("PelloraSQLite.getDatabaseList")["result"], (json{{"values", json::array()}}));
    EXPECT_EQ(program.call("PelloraSQLite.copyFromAssets")["result"], json::object());
    EXPECT_EQ(program.call("PelloraSQLite.getDatabaseList")["result"]["values"],
              (json{"wSQLite.db", "xSQLite.db", "ySQLite.db"}));
    EXPECT_EQ(fileContent(documents() / "xSQLite.db"), "shipped x");
    EXPECT_EQ(fileContent(documents() / "wSQLite.db"), "archived w");

    writeFileMakingFolders(documents() / "xSQLite.db", "changed here");
    EXPECT_EQ(program.call("PelloraSQLite.copyFromAssets", {{"overwrite", false}})["result"], json::object());
    EXPECT_EQ(fileContent(documents() / "xSQLite.db"), "changed here");
    EXPECT_EQ(program.call("PelloraSQLite.isDatabase", {{"database", "x.db"}})["result"], (json{{"result", true}}));
}

// An "overwrite" read from the app's settings or a server's JSON often
// arrives as a text: any value but a boolean is refused, not taken for the
// default that replaces the user's databases.
TEST_F(SqliteFilesE2E, CopyFromAssetsRefusesAnOverwriteThatIsNoBoolean) {
    writeFileMakingFolders(assets() / "recipes.db", plainDatabaseBytes("shipped"));
    start();
    ok("copyFromAssets", {{"overwrite", false}});
    ok("createConnection", {{"database", "recipes"}});
    ok("open", {{"database", "recipes"}});
    ok("run", {{"database", "recipes"}, {"statement", "INSERT INTO t VALUES (?);"}, {"values", {"the user's"}}});
    ok("closeConnection", {{"database", "recipes"}});

    for (const json& flag : {json("false"), json(0), json(nullptr)}) {
        EXPECT_EQ(rejection(program_->call("PelloraSQLite.copyFromAssets", {{"overwrite", flag}})),
                  "copyFromAssets: Must provide overwrite as a boolean")
            << flag.dump();
    }
    EXPECT_EQ(valuesOfT("recipes"), rowsOf({"shipped", "the user's"}));
    ok("copyFromAssets", {{"overwrite", false}});
    EXPECT_EQ(valuesOfT("recipes"), rowsOf({"shipped", "the user's"}));
    ok("copyFromAssets", json::object());
    EXPECT_EQ(valuesOfT("recipes"), rowsOf({"shipped"}));
}

TEST_F(SqliteFilesE2E, AtStartTheProgramPutsBackAnInterruptedUpgradeAndRemovesItsTemporaryFiles) {
    auto& first = start();
    const auto step = [&](const std::string& method, const json& params) {
        const json answer = first.call("PelloraSQLite." + method, params);
        EXPECT_FALSE(answer.contains("error")) << method << ": " << answer.dump();
    };
    step("createConnection", {{"database", "shop"}});
    step("open", {{"database", "shop"}});
    step("execute", {{"database", "shop"}, {"statements", "CREATE TABLE t(a); INSERT INTO t VALUES (1);"}});
    // As an upgrade that stopped part-way leaves it: its backup, then the file changed.
    fs::copy_file(documents() / "shopSQLite.db", documents() / "backup-shopSQLite.db");
    step("execute", {{"database", "shop"}, {"statements", "INSERT INTO t VALUES (2);"}});
    step("close", {{"database", "shop"}});
    first.closeInput();
    writeFileMakingFolders(documents() / ".shopSQLite.db.part-Xy12Zw", "an import that stopped");

    auto& second = start();
    EXPECT_EQ(second.call("PelloraSQLite.getDatabaseList")["result"]["values"], (json{"shopSQLite.db"}));
    EXPECT_FALSE(fs::exists(documents() / "backup-shopSQLite.db"));
    EXPECT_FALSE(fs::exists(documents() / ".shopSQLite.db.part-Xy12Zw"));
    second.call("PelloraSQLite.createConnection", {{"database", "shop"}});
    second.call("PelloraSQLite.open", {{"database", "shop"}});
    EXPECT_EQ(second.call("PelloraSQLite.query", {{"database", "shop"},
                                                  {"statement", "SELECT count(*) AS n FROM t;"},
                                                  {"values", json::array()}})["result"]["values"][1],
              (json{{"n", 1}}));
    EXPECT_EQ(rejection(second.call("PelloraSQLite.createConnection", {{"database", ".."}})),
              R"(CreateConnection: Database name ".." is not allowed: empty, "." and ".." name no database)");
}

TEST_F(SqliteFilesE2E, WithoutShippedDatabasesTheCopyIsRefused) {
    auto& program = start();
    EXPECT_EQ(rejection(program.call("PelloraSQLite.copyFromAssets")),
              "copyFromAssets: failed(message: \"assets database path does not exist\")");
}

TEST_F(SqliteFilesE2E, DownloadsLandUnderTheirSQLiteNamesAndFailuresKeepTheOldFile) {
    LocalHttpServer server;
    const std::string remote = plainDatabaseBytes("remote database");
    const std::string first = plainDatabaseBytes("first of the pack");
    server.route("/files/remote.db", LocalHttpServer::ok(remote));
    const fs::path archive = root_ / "pack.zip";
    writeZip(archive, {zipFile("one.db", first), zipFile("docs/readme.txt", "text")});
    server.route("/files/pack.zip", LocalHttpServer::ok(fileContent(archive)));
    server.route("/files/gone.db", LocalHttpServer::notFound());
    server.route("/files/cut.db", LocalHttpServer::cutMidBody("a body that stops half way", 8));
    auto& program = start();

    EXPECT_EQ(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url("/files/remote.db")}})["result"],
              json::object());
    EXPECT_EQ(fileContent(documents() / "remoteSQLite.db"), remote);
    EXPECT_EQ(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url("/files/pack.zip")}})["result"],
              json::object());
    EXPECT_EQ(fileContent(documents() / "oneSQLite.db"), first);

    writeFileMakingFolders(documents() / "goneSQLite.db", "kept");
    writeFileMakingFolders(documents() / "cutSQLite.db", "kept too");
    struct Case {
        std::string url;
        std::string message;
    } refused[] = {
        {server.url("/files/gone.db"),
         "Download from HTTP failed: Failed to download file: The requested URL returned error: 404"},
        {server.url("/files/cut.db"), "Download from HTTP failed: Failed to download file: transfer closed with 18 bytes remaining to read"},
        {server.url("/files/notes.txt"), "Download from HTTP failed: download: Not a .zip or .db url"},
        {"ftp://127.0.0.1/files/remote.db", "Download from HTTP failed: download: Not an http or https url"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(rejection(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", c.url}})), c.message) << c.url;
    }
    EXPECT_EQ(fileContent(documents() / "goneSQLite.db"), "kept");
    EXPECT_EQ(fileContent(documents() / "cutSQLite.db"), "kept too");
    EXPECT_EQ(rejection(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", 3}})),
              "GetFromHTTPRequest: Must provide a database url");

    EXPECT_EQ(program.standardError().find("Dropped a second answer"), std::string::npos) << "each call answered once";
}

// What a start stopped in the middle of the move into "Library/db" leaves:
// a moved while its log stayed behind, b at both places, c not moved yet.
TEST_F(SqliteFilesE2E, AStartAfterAnInterruptedMoveIntoTheDatabaseFolderCompletesIt) {
    start();
    makeDatabase("a", "row of a");
    makeDatabase("b", "row of b");
    makeDatabase("c", "row of c");
    stop();
    const fs::path working = library() / ".pellora.db.moving";
    fs::create_directories(working);
    fs::rename(documents() / "aSQLite.db", working / "aSQLite.db");
    writeFileMakingFolders(documents() / "aSQLite.db-wal", "");
    fs::copy_file(documents() / "bSQLite.db", working / "bSQLite.db");

    start({{"iosDatabaseLocation", "Library/db"}});
    EXPECT_EQ(valuesOfT("a"), rowsOf({"row of a"}));
    EXPECT_EQ(valuesOfT("b"), rowsOf({"row of b"}));
    EXPECT_EQ(valuesOfT("c"), rowsOf({"row of c"}));
    EXPECT_EQ(namesIn(library() / "db"), (std::vector<std::string>{"aSQLite.db", "bSQLite.db", "cSQLite.db"}));
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], (json{"aSQLite.db", "bSQLite.db", "cSQLite.db"}));
    EXPECT_EQ(program_->standardError().find("Database folder move: "), std::string::npos) << "b's copy was the source";
}

// Update day: version 2's first start, with a new "iosDatabaseLocation", was
// killed inside the move, after notes had left Documents. Version 1, back on
// the device, uses Documents: its open of notes makes a new database, where
// the user writes a note. Version 2 again completes the move: the moved notes
// goes to the new folder, and the new one, which is not its source, stays in
// Documents with the user's note. Each load says what it found.
TEST_F(SqliteFilesE2E, ADatabaseMadeInDocumentsAfterAStoppedMoveStaysBesideTheMovedOne) {
    start();
    makeDatabase("notes", "written under version 1 before the update");
    stop();
    const fs::path working = library() / ".pellora.LocalDatabase.moving";
    fs::create_directories(working);
    fs::rename(documents() / "notesSQLite.db", working / "notesSQLite.db");

    start();
    makeDatabase("notes", "written under version 1 after the update");
    EXPECT_TRUE(logged("Database folder move: a move into another folder than this load's was stopped; its databases "
                       "wait in Library/.pellora.LocalDatabase.moving until a load with that folder's "
                       "\"iosDatabaseLocation\" completes it"))
        << program_->standardError();
    stop();

    start({{"iosDatabaseLocation", "Library/LocalDatabase"}});
    EXPECT_EQ(valuesOfT("notes"), rowsOf({"written under version 1 before the update"}));
    EXPECT_TRUE(logged("Database folder move: Documents/notesSQLite.db is kept, as it differs from the database moved "
                       "before to Library/LocalDatabase/notesSQLite.db"))
        << program_->standardError();
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(namesIn(library() / "LocalDatabase"), std::vector<std::string>{"notesSQLite.db"});
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"notesSQLite.db"});
    stop();

    start();
    EXPECT_EQ(valuesOfT("notes"), rowsOf({"written under version 1 after the update"}));
}

// Library is a link to a folder outside the device: the move at start into
// "Library/db" takes the database out of Documents, and the file that ".."
// out of the link's target would reach, beside it, stays.
TEST_F(SqliteFilesE2E, TheMoveAtStartIntoALinkedLibraryTakesTheDatabaseAndNothingOutsideTheDevice) {
    start();
    makeDatabase("a", "row of a");
    stop();
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(library(), elsewhere / "Library");
    fs::create_directory_symlink(elsewhere / "Library", library());
    writeFileMakingFolders(elsewhere / "Documents/aSQLite.db", "not the app's");

    start({{"iosDatabaseLocation", "Library/db"}});
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], (json{"aSQLite.db"}));
    EXPECT_EQ(valuesOfT("a"), rowsOf({"row of a"}));
    EXPECT_EQ(namesIn(elsewhere / "Library/db"), std::vector<std::string>{"aSQLite.db"});
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
    EXPECT_EQ(fileContent(elsewhere / "Documents/aSQLite.db"), "not the app's");
}

TEST_F(SqliteFilesE2E, AFailedUpgradeAndAReKeyOfAWalDatabaseLeaveNothingBesideIt) {
    start({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
    ok("setEncryptionSecret", {{"passphrase", "first"}});
    const json encrypted{{"encrypted", true}, {"mode", "secret"}};
    makeDatabase("shop", "kept", encrypted, "WAL");
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"shopSQLite.db"});

    ok("changeEncryptionSecret", {{"passphrase", "second"}, {"oldpassphrase", "first"}});
    for (const auto& name : namesIn(documents())) {
        EXPECT_EQ(name.rfind("shopSQLite.db", 0), 0u) << name << ": the working file's log and index go";
    }

    ok("addUpgradeStatement",
       {{"database", "shop"}, {"upgrade", {{{"toVersion", 2}, {"statements", {"INSERT INTO nowhere VALUES (1);"}}}}}});
    json upgrading = encrypted;
    upgrading["database"] = "shop";
    upgrading["version"] = 2;
    ok("createConnection", upgrading);
    const std::string refused = rejection(program_->call("PelloraSQLite.open", {{"database", "shop"}}));
    EXPECT_EQ(refused.rfind("Open: Failed OnUpgrade ", 0), 0u) << refused;
    ok("closeConnection", {{"database", "shop"}});
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"shopSQLite.db"}) << "the backup's log and index go";
    EXPECT_EQ(valuesOfT("shop", encrypted), rowsOf({"kept"}));
}

TEST_F(SqliteFilesE2E, AtStartTheCompanionsOfABackupThatIsGoneAreRemoved) {
    for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
        writeFileMakingFolders(documents() / ("backup-goneSQLite.db" + suffix), "left");
    }
    // A backup that is no whole database is left alone, with its companions.
    writeFileMakingFolders(documents() / "keptSQLite.db", "");
    writeFileMakingFolders(documents() / "backup-keptSQLite.db", "cut short");
    writeFileMakingFolders(documents() / "backup-keptSQLite.db-wal", "its log");
    writeFileMakingFolders(documents() / "goneSQLite.db-wal", "not a backup's");
    start();
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], (json{"keptSQLite.db"}));
    EXPECT_EQ(namesIn(documents()), (std::vector<std::string>{"backup-keptSQLite.db", "backup-keptSQLite.db-wal",
                                                              "goneSQLite.db-wal", "keptSQLite.db"}));
}

}  // namespace
