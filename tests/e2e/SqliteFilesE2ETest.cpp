// The database plugin's file methods over the transport: the shipped
// databases of the bundle, the database list and downloads from a local server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/LocalHttpServer.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class SqliteFilesE2E : public DeviceRootTest {
protected:
    SqliteFilesE2E() : DeviceRootTest("pellora-files-e2e-") {}

    fs::path assets() const { return root_ / "device/bundle/public/assets/databases"; }

    // The program before ends first: one program at a time runs on a root.
    ProgramHarness& start() {
        return startOnRoot();
    }
};

TEST_F(SqliteFilesE2E, ShippedDatabasesAndArchivesJoinTheDatabaseList) {
    writeFile(assets() / "x.db", "shipped x");
    writeFile(assets() / "ySQLite.db", "shipped y");
    writeZip(assets() / "z.zip", {zipFile("w.db", "archived w"), zipFile("notes.txt", "not a database")});
    auto& program = start();

    EXPECT_EQ(program.call("PelloraSQLite.getDatabaseList")["result"], (json{{"values", json::array()}}));
    EXPECT_EQ(program.call("PelloraSQLite.copyFromAssets")["result"], json::object());
    EXPECT_EQ(program.call("PelloraSQLite.getDatabaseList")["result"]["values"],
              (json{"wSQLite.db", "xSQLite.db", "ySQLite.db"}));
    EXPECT_EQ(fileContent(documents() / "xSQLite.db"), "shipped x");
    EXPECT_EQ(fileContent(documents() / "wSQLite.db"), "archived w");

    writeFile(documents() / "xSQLite.db", "changed here");
    EXPECT_EQ(program.call("PelloraSQLite.copyFromAssets", {{"overwrite", false}})["result"], json::object());
    EXPECT_EQ(fileContent(documents() / "xSQLite.db"), "changed here");
    EXPECT_EQ(program.call("PelloraSQLite.isDatabase", {{"database", "x.db"}})["result"], (json{{"result", true}}));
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
    writeFile(documents() / ".shopSQLite.db.part-Xy12Zw", "an import that stopped");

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
    server.route("/files/remote.db", LocalHttpServer::ok("remote database bytes"));
    const fs::path archive = root_ / "pack.zip";
    writeZip(archive, {zipFile("one.db", "first of the pack"), zipFile("docs/readme.txt", "text")});
    server.route("/files/pack.zip", LocalHttpServer::ok(fileContent(archive)));
    server.route("/files/gone.db", LocalHttpServer::notFound());
    server.route("/files/cut.db", LocalHttpServer::cutMidBody("a body that stops half way", 8));
    auto& program = start();

    EXPECT_EQ(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url("/files/remote.db")}})["result"],
              json::object());
    EXPECT_EQ(fileContent(documents() / "remoteSQLite.db"), "remote database bytes");
    EXPECT_EQ(program.call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url("/files/pack.zip")}})["result"],
              json::object());
    EXPECT_EQ(fileContent(documents() / "oneSQLite.db"), "first of the pack");

    writeFile(documents() / "goneSQLite.db", "kept");
    writeFile(documents() / "cutSQLite.db", "kept too");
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

}  // namespace
