// A database download whose first bytes staged already decide a refusal
// stops there, over the transport: a decompression bomb at a .db URL is
// refused with the check's own message after its first piece, and leaves
// the working database as it was, writable, with nothing of the download on
// the disk. Each body is held back by the server after its first bytes, so
// the answer can come only from a download that stopped there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FileTree.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string passphrase = "till-passphrase-7";
const json encryptionOn{{"iosIsEncryption", true}, {"iosKeychainPrefix", "shop"}};
const std::string notADatabase = "Download from HTTP failed: catalogue.db is not a database";

class SqliteDownloadEarlyRefusalE2E : public DeviceRootTest {
protected:
    SqliteDownloadEarlyRefusalE2E() : DeviceRootTest("pellora-download-early-e2e-") {}

    void start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = pluginConfiguration("PelloraSQLite", std::move(databaseSettings));
        startOnRoot(std::move(options));
    }

    // The working catalogue: two rows, placed by a download of its own.
    void placeWorkingCatalogue() {
        const fs::path made = root_ / "made.db";
        const ProgramRun run = runSqlcipherShell(made, "CREATE TABLE t(v); INSERT INTO t VALUES (1), (2);");
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        server.route("/v1/catalogue.db", LocalHttpServer::ok(fileContent(made)));
        fs::remove(made);
        ASSERT_EQ(download("/v1/catalogue.db"), "placed");
        ok("createConnection", {{"database", "catalogue"}});
        working = fileContent(documents() / "catalogueSQLite.db");
    }

    json ok(const std::string& method, const json& params) { return resolved("PelloraSQLite." + method, params); }

    // "placed" when the download answered {}, else the rejection's message.
    std::string download(const std::string& path) {
        const json answer = program_->call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url(path)}});
        return answer.value("result", json()) == json::object() ? "placed" : rejection(answer);
    }

    // Serves the body with only its first `released` bytes sent: the rest is
    // held back until the program leaves.
    void serveHeldBack(const std::string& path, std::string body, const std::string& encoding, std::size_t released) {
        auto pacer = std::make_shared<BodyPacer>();
        pacer->release(released);
        LocalHttpServer::Answer answer = LocalHttpServer::paced(std::move(body), pacer);
        if (!encoding.empty()) answer.headers = {{"Content-Encoding", encoding}};
        server.route(path, answer);
    }

    // The working catalogue as it was, and still taking rows; nothing else on the disk.
    void expectOnlyTheWorkingCatalogue(const std::string& trace) {
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"catalogueSQLite.db"}) << trace;
        EXPECT_EQ(namesIn(root_ / "device/home/tmp"), std::vector<std::string>{}) << trace;
        EXPECT_TRUE(fileContent(documents() / "catalogueSQLite.db") == working) << trace;
    }

    json countOfT() {
        ok("open", {{"database", "catalogue"}});
        const json result = ok("query", {{"database", "catalogue"},
                                         {"statement", "SELECT count(*) AS n FROM t;"},
                                         {"values", json::array()}});
        ok("close", {{"database", "catalogue"}});
        const json values = result.is_object() ? result.value("values", json::array()) : json::array();
        return values.size() > 1 ? values[1].value("n", json()) : json();
    }

    LocalHttpServer server;
    std::string working;  // the working catalogue's bytes
};

// About a MiB of gzip that decodes to a GiB of zeros: its first 16 bytes
// are one byte repeated, which no database begins with.
TEST_F(SqliteDownloadEarlyRefusalE2E, ADecompressionBombIsRefusedAtItsFirstPieceWithNothingLeft) {
    const std::string bomb = BodyEncodings::gzipOfZeros(1024);
    ASSERT_LT(bomb.size(), 1'200'000u);
    start();
    placeWorkingCatalogue();
    ASSERT_EQ(countOfT(), 2);

    // Held back after 4 KiB of gzip (some MiB of zeros at most): the answer needs no more.
    serveHeldBack("/bomb/catalogue.db", bomb, "gzip", 4096);
    EXPECT_EQ(download("/bomb/catalogue.db"), notADatabase);
    expectOnlyTheWorkingCatalogue("held back");

    // Sent whole, as fast as it goes.
    server.route("/whole-bomb/catalogue.db", LocalHttpServer::encoded(bomb, "gzip"));
    EXPECT_EQ(download("/whole-bomb/catalogue.db"), notADatabase);
    expectOnlyTheWorkingCatalogue("sent whole");

    ok("open", {{"database", "catalogue"}});
    ok("execute", {{"database", "catalogue"}, {"statements", "INSERT INTO t VALUES (3);"}});
    ok("close", {{"database", "catalogue"}});
    EXPECT_EQ(countOfT(), 3);
}

TEST_F(SqliteDownloadEarlyRefusalE2E, FirstBytesNoDatabaseBeginsWithEndTheDownloadThere) {
    std::string badPageSize("SQLite format 3\0\x03\x00", 18);  // pages of 768 bytes
    badPageSize.resize(64 * 1024, '\0');
    const std::string page = "<html><body>Sign in to the shop Wi-Fi</body></html>\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : page) utf16 += std::string{c, '\0'};
    std::string pages;
    while (pages.size() < (8 << 20)) pages += page;
    const struct Case {
        std::string name;
        std::string body;  // an unencoded one repeated to 8 MiB
        std::string encoding;
    } cases[] = {
        {"the plain header with pages of 768 bytes", badPageSize, ""},
        {"a sign-in page", page, ""},
        {"sign-in pages in zstd", BodyEncodings::zstd(pages), "zstd"},
        {"UTF-16 text", utf16, ""},
        {"zeros in br", BodyEncodings::brotli(std::string(8 << 20, '\0')), "br"},
    };
    start();
    placeWorkingCatalogue();
    int index = 0;
    for (const auto& c : cases) {
        const std::string path = "/case-" + std::to_string(index++) + "/catalogue.db";
        std::string body = c.body;
        while (c.encoding.empty() && body.size() < (8 << 20)) body += c.body;
        serveHeldBack(path, body, c.encoding, 2048);
        EXPECT_EQ(download(path), notADatabase) << c.name;
        expectOnlyTheWorkingCatalogue(c.name);
    }
}

// With encryption on, the stored passphrase is read as the first bytes are
// judged: stored, only a start of one byte repeated ends the download early;
// a keychain that cannot be read refuses it there.
TEST_F(SqliteDownloadEarlyRefusalE2E, WithEncryptionOnThePassphraseIsReadAsTheFirstBytesAreJudged) {
    const std::string zeros = BodyEncodings::gzipOfZeros(256);
    start(encryptionOn);
    ok("setEncryptionSecret", {{"passphrase", passphrase}});
    placeWorkingCatalogue();
    serveHeldBack("/stored/catalogue.db", zeros, "gzip", 2048);
    EXPECT_EQ(download("/stored/catalogue.db"), notADatabase);
    expectOnlyTheWorkingCatalogue("a passphrase stored");

    ASSERT_TRUE(program_->call("sim/keychain", {{"fail", {{"operation", "copy"}, {"status", -25308}}}})
                    .contains("result"));
    serveHeldBack("/unreadable/catalogue.db", zeros, "gzip", 2048);
    EXPECT_EQ(download("/unreadable/catalogue.db"), "Download from HTTP failed: keychain could not be read");
    expectOnlyTheWorkingCatalogue("the keychain unreadable");
    EXPECT_EQ(program_->standardError().find(passphrase), std::string::npos) << "the passphrase reached the log";
}

}  // namespace
