// A database download over the transport places only databases: a portal's
// page, an empty or cut-off body or a junk archive entry is refused and the
// app's working database keeps its rows; plain and encrypted databases still
// replace it. Databases are made with the sqlcipher shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string portalPage = "<html><body>Sign in to the shop Wi-Fi</body></html>";
const json encryptionOn{{"iosIsEncryption", true}, {"iosKeychainPrefix", "shop"}};
const std::string passphrase = "till-passphrase-7";

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SqliteDownloadCheckE2E : public DeviceRootTest {
protected:
    SqliteDownloadCheckE2E() : DeviceRootTest("pellora-download-check-e2e-") {}

    ProgramHarness& start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = pluginConfiguration("PelloraSQLite", std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }

    json ok(const std::string& method, const json& params) {
        const json answer = program_->call("PelloraSQLite." + method, params);
        EXPECT_TRUE(answer.contains("result")) << method << " " << params.dump() << ": " << answer.dump();
        return answer.value("result", json());
    }

    std::string refused(const std::string& method, const json& params) {
        return rejection(program_->call("PelloraSQLite." + method, params));
    }

    // The bytes of a database made by the sqlcipher shell with the
    // statements, keyed first when a key is given.
    std::string madeDatabase(const std::string& statements, const std::string& key = "") {
        const fs::path file = root_ / "made.db";
        fs::remove(file);
        const ProgramRun run = runSqlcipherShell(file, statements, key);
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        std::string bytes = fileContent(file);
        fs::remove(file);
        return bytes;
    }

    // A database whose table t holds `rows` rows, each of about a kilobyte.
    std::string databaseOfRows(int rows, const std::string& key = "") {
        return madeDatabase("PRAGMA page_size = 4096; CREATE TABLE t(v);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(rows) + ") INSERT INTO t SELECT randomblob(1000) FROM n;",
                            key);
    }

    std::string zipOf(const std::vector<ZipFixtureEntry>& entries) {
        const fs::path archive = root_ / "made.zip";
        writeZip(archive, entries);
        std::string bytes = fileContent(archive);
        fs::remove(archive);
        return bytes;
    }

    // "placed" when the download answered {}, else the rejection's message.
    std::string download(const std::string& path) {
        const json answer = program_->call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url(path)}});
        return answer.value("result", json()) == json::object() ? "placed" : rejection(answer);
    }

    // Opens the connection, counts the rows of t and closes it again, so
    // that no open connection keeps a download out.
    json countOfT(const std::string& database) {
        ok("open", {{"database", database}});
        const json result = ok("query", {{"database", database},
                                         {"statement", "SELECT count(*) AS n FROM t;"},
                                         {"values", json::array()}});
        ok("close", {{"database", database}});
        const json values = result.is_object() ? result.value("values", json::array()) : json::array();
        return values.size() > 1 ? values[1].value("n", json()) : json();
    }

    fs::path temporary() const { return root_ / "device/home/tmp"; }

    LocalHttpServer server;
};

TEST_F(SqliteDownloadCheckE2E, ABodyThatIsNoDatabaseLeavesTheWorkingDatabaseAsItWas) {
    const std::string several = databaseOfRows(6);
    server.route("/good/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    server.route("/page/catalogue.db", LocalHttpServer::ok(portalPage));
    server.route("/moved/catalogue.db", LocalHttpServer::redirect("/portal/sign-in"));
    server.route("/portal/sign-in", LocalHttpServer::ok(portalPage));
    server.route("/empty/catalogue.db", LocalHttpServer::ok(""));
    server.route("/cut-in-a-page/catalogue.db", LocalHttpServer::ok(several.substr(0, 2 * 4096 + 700)));
    server.route("/cut-at-a-page/catalogue.db", LocalHttpServer::ok(several.substr(0, 2 * 4096)));
    server.route("/maintenance/catalogue.zip",
                 LocalHttpServer::ok(zipOf({zipFile("catalogue.db", "<html>maintenance</html>")})));
    server.route("/mixed/pack.zip", LocalHttpServer::ok(zipOf(
                                        {zipFile("prices.db", databaseOfRows(3)), zipFile("stock.db", portalPage)})));
    start();
    ASSERT_EQ(download("/good/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});
    ASSERT_EQ(countOfT("catalogue"), 2);

    const std::string notADatabase = "Download from HTTP failed: catalogue.db is not a database";
    const struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/page/catalogue.db", notADatabase},
        {"/moved/catalogue.db", notADatabase},
        {"/empty/catalogue.db", notADatabase},
        {"/cut-in-a-page/catalogue.db", notADatabase},
        {"/cut-at-a-page/catalogue.db", notADatabase},
        {"/maintenance/catalogue.zip", notADatabase},
        {"/mixed/pack.zip", "Download from HTTP failed: stock.db is not a database"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download(c.path), c.message) << c.path;
        EXPECT_EQ(countOfT("catalogue"), 2) << c.path;
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"catalogueSQLite.db"}) << c.path;
        EXPECT_EQ(namesIn(temporary()), std::vector<std::string>{}) << c.path;
    }
}

TEST_F(SqliteDownloadCheckE2E, PlainAndEncryptedDatabasesStillReplace) {
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    server.route("/v2/catalogue.db", LocalHttpServer::ok(databaseOfRows(3)));
    server.route("/orders.db", LocalHttpServer::ok(databaseOfRows(4, passphrase)));
    server.route("/v3/catalogue.db", LocalHttpServer::ok(databaseOfRows(5, passphrase)));
    server.route("/foreign/catalogue.db", LocalHttpServer::ok(databaseOfRows(6, "not ours")));
    start(encryptionOn);
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});
    EXPECT_EQ(countOfT("catalogue"), 2);
    EXPECT_EQ(download("/v2/catalogue.db"), "placed");
    EXPECT_EQ(countOfT("catalogue"), 3);
    ok("closeConnection", {{"database", "catalogue"}});

    // No passphrase stored yet: an encrypted file is taken by its shape, and opens once its passphrase is stored.
    EXPECT_EQ(download("/orders.db"), "placed");
    ok("setEncryptionSecret", {{"passphrase", passphrase}});
    ok("createConnection", {{"database", "orders"}, {"encrypted", true}, {"mode", "secret"}});
    EXPECT_EQ(countOfT("orders"), 4);

    // The passphrase stored first: the file must open with it.
    EXPECT_EQ(download("/v3/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}, {"encrypted", true}, {"mode", "secret"}});
    EXPECT_EQ(countOfT("catalogue"), 5);
    EXPECT_EQ(download("/foreign/catalogue.db"),
              "Download from HTTP failed: catalogue.db is not a database that the stored passphrase opens");
    EXPECT_EQ(countOfT("catalogue"), 5);
    EXPECT_EQ(program_->standardError().find(passphrase), std::string::npos) << "the passphrase reached the log";
}

}  // namespace
