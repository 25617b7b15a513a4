// Downloads of databases and archives from a local server into the database
// folder: names, replacement only by complete answers that are databases,
// refused URLs, and the early refusal of a body whose first bytes decide it.
#include "plugins/sqlite/engine/transfer/UtilsDownloadFromHTTP.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using engine_test::readTextFile;
using engine_test::entriesOf;
using engine_test::writeTextFile;

namespace {

// Bytes of a plain database made for the occasion, its table t holding the value.
std::string databaseBytes(const fs::path& scratch, const std::string& value) {
    fs::remove(scratch);
    {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(scratch.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        SqliteHandle db(raw);
        EXPECT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t(v);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO t VALUES (?);", -1, &statement, nullptr), SQLITE_OK);
        const SqliteStatement insert(statement);
        sqlite3_bind_text(statement, 1, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    }
    std::string bytes = readTextFile(scratch);
    fs::remove(scratch);
    return bytes;
}

std::string zipBytes(const fs::path& scratch, const std::vector<ZipFixtureEntry>& entries,
                     const std::string& spoiled = {}) {
    writeZip(scratch, entries);
    if (!spoiled.empty()) spoilStoredBytes(scratch, spoiled);
    std::string bytes = readTextFile(scratch);
    fs::remove(scratch);
    return bytes;
}

class DownloadTest : public engine_test::DeviceFixture {
protected:
    struct Outcome {
        std::optional<UtilsDownloadError> failure;
        int calls = 0;
        bool onAnotherThread = false;
    };

    // Starts the download and waits for its completion.
    Outcome download(const std::string& url, const std::string& location = "default",
                     DownloadedDatabaseCheck::StoredPassphrase passphrase = DownloadedDatabaseCheck::noPassphrase) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        std::promise<std::pair<std::optional<UtilsDownloadError>, std::thread::id>> done;
        auto result = done.get_future();
        UtilsDownloadFromHTTP::download(location, url,
                                        [calls, &done](const std::optional<UtilsDownloadError>& failure) {
                                            if (++*calls == 1) done.set_value({failure, std::this_thread::get_id()});
                                        },
                                        ungated, std::move(passphrase));
        auto [failure, thread] = result.get();
        return {failure, calls->load(), thread != std::this_thread::get_id()};
    }

    static std::string messageOf(const Outcome& outcome) {
        return outcome.failure ? outcome.failure->message() : std::string("(success)");
    }

    fs::path temporary() const { return container->temporaryFolder(); }
    std::string database(const std::string& value) const { return databaseBytes(root / "made.db", value); }

    LocalHttpServer server;
};

TEST_F(DownloadTest, DatabaseLandsUnderItsSQLiteNameReplacingTheOldOne) {
    writeTextFile(documents() / "appSQLite.db", "old database");
    writeTextFile(documents() / "appSQLite.db-wal", "log of the old database");
    const std::string newDatabase = database("new database");
    server.route("/files/app.db", LocalHttpServer::ok(newDatabase));
    const auto outcome = download(server.url("/files/app.db?version=3"));
    ASSERT_FALSE(outcome.failure) << messageOf(outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onAnotherThread);
    EXPECT_EQ(readTextFile(documents() / "appSQLite.db"), newDatabase);
    EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"appSQLite.db"});
    EXPECT_TRUE(entriesOf(temporary()).empty());
}

TEST_F(DownloadTest, NamesOfDownloadedDatabases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/app.db", "appSQLite.db"},
        {"/keepSQLite.db", "keepSQLite.db"},
        {"/x.db.db", "x.dbSQLite.db"},
        {"/deep/er/path/with%20blank.db", "with blankSQLite.db"},
        // Characters that mean something in the URI the check opens the staged file by.
        {"/odd%25%3F%23name.db", "odd%?#nameSQLite.db"},
    };
    for (const auto& [path, expected] : cases) {
        const std::string content = database("content of " + expected);
        server.route(path, LocalHttpServer::ok(content));
        const auto outcome = download(server.url(path));
        ASSERT_FALSE(outcome.failure) << path << ": " << messageOf(outcome);
        EXPECT_EQ(readTextFile(documents() / expected), content) << path;
    }
}

TEST_F(DownloadTest, RedirectsAreFollowedIntoAConfiguredLocation) {
    server.route("/latest.db", LocalHttpServer::redirect("/v7/app.db"));
    const std::string version7 = database("version 7");
    server.route("/v7/app.db", LocalHttpServer::ok(version7));
    const auto outcome = download(server.url("/latest.db"), "Library/Databases");
    ASSERT_FALSE(outcome.failure) << messageOf(outcome);
    EXPECT_EQ(readTextFile(container->libraryFolder() / "Databases" / "latestSQLite.db"), version7);
}

TEST_F(DownloadTest, FailedAnswersLeaveTheOldDatabaseIntact) {
    // A database's header, so that its first bytes decide nothing yet.
    std::string whole = database("new");
    whole.resize(100000, 'n');
    server.route("/cut/app.db", LocalHttpServer::cutMidBody(whole, 30000));
    server.route("/broken/app.db", LocalHttpServer::Answer{500, "server trouble", {}, std::nullopt});
    server.route("/elsewhere/app.db", LocalHttpServer::redirect("file:///etc/hostname"));
    // The answer names the cause: the status, or what went wrong on the way.
    const std::pair<std::string, std::string> cases[] = {
        {"/missing/app.db", "The requested URL returned error: 404"},
        {"/cut/app.db", "transfer closed with 70000 bytes remaining to read"},
        {"/broken/app.db", "The requested URL returned error: 500"},
        {"/elsewhere/app.db", "Protocol \"file\" not supported or disabled in libcurl"},
    };
    for (const auto& [path, cause] : cases) {
        writeTextFile(documents() / "appSQLite.db", "old database");
        const auto outcome = download(server.url(path));
        ASSERT_TRUE(outcome.failure) << path;
        EXPECT_EQ(outcome.calls, 1) << path;
        EXPECT_EQ(outcome.failure->errorCase(), UtilsDownloadError::Case::downloadFromHTTPFailed);
        EXPECT_EQ(outcome.failure->message(), "Failed to download file: " + cause) << path;
        EXPECT_EQ(readTextFile(documents() / "appSQLite.db"), "old database") << path;
        EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"appSQLite.db"}) << path;
    }
}

TEST_F(DownloadTest, UntrustedTlsServerLeavesTheOldDatabase) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer tlsServer(&identity);
    tlsServer.route("/app.db", LocalHttpServer::ok("from an impostor"));
    writeTextFile(documents() / "appSQLite.db", "old database");
    const auto outcome = download(tlsServer.url("/app.db"));
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->message().starts_with("Failed to download file: SSL certificate problem"))
        << outcome.failure->message();
    EXPECT_EQ(readTextFile(documents() / "appSQLite.db"), "old database");
    EXPECT_TRUE(tlsServer.requests().empty());
}

TEST_F(DownloadTest, RefusedUrlsAreNeverRequested) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {server.url("/app.DB"), "download: Not a .zip or .db url"},
        {server.url("/app"), "download: Not a .zip or .db url"},
        {server.url("/"), "download: Not a .zip or .db url"},
        {server.url("/.db"), "download: Not a .zip or .db url"},
        {server.url("/x/..%2F..%2Fevil.db"), "download: Not a .zip or .db url"},
        {"not a url at all", "download: Not a .zip or .db url"},
        {"file:///etc/app.db", "download: Not an http or https url"},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/app.db", "download: Not an http or https url"},
    };
    for (const auto& [url, message] : cases) {
        const auto outcome = download(url);
        ASSERT_TRUE(outcome.failure) << url;
        EXPECT_EQ(outcome.failure->message(), message) << url;
        EXPECT_TRUE(outcome.onAnotherThread) << url;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(entriesOf(documents()).empty());
}

TEST_F(DownloadTest, RefusedLocationIsReported) {
    server.route("/app.db", LocalHttpServer::ok("bytes"));
    const auto outcome = download(server.url("/app.db"), "Nowhere");
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->message(), "databaseLocation failed");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, LogLinesHoldNoCredentialsOrQuery) {
    const std::string url =
        "http://keeper:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/gone/app.db?token=s3cr3t";
    ::testing::internal::CaptureStderr();
    const auto outcome = download(url);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.failure);
    EXPECT_FALSE(printed.empty());
    for (const std::string secret : {"hunter2", "s3cr3t", "keeper", "token"}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
        EXPECT_EQ(outcome.failure->message().find(secret), std::string::npos);
    }
}

// Databases come with the logs they were packed with (a log beside no
// database stays out); the old file's own logs go.
TEST_F(DownloadTest, ArchivePlacesOnlyItsDatabaseFilesWithTheirLogs) {
    const std::string a = database("database a"), b = database("database b");
    server.route("/bundle.zip",
                 LocalHttpServer::ok(zipBytes(root / "scratch.zip",
                                              {zipFile("a.db", a), zipFile("readme.txt", "read me"),
                                               zipFolder("sub/"), zipFile("sub/b.db", b),
                                               zipFile("sub/b.db-wal", "log of b"), zipFile("c.db-wal", "no database"),
                                               zipSymlink("link.db", "/etc/passwd")})));
    writeTextFile(documents() / "aSQLite.db", "old a");
    writeTextFile(documents() / "aSQLite.db-wal", "log of old a");
    const auto outcome = download(server.url("/bundle.zip"));
    ASSERT_FALSE(outcome.failure) << messageOf(outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(entriesOf(documents()), (std::vector<std::string>{"aSQLite.db", "bSQLite.db", "bSQLite.db-wal"}));
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), a);
    EXPECT_EQ(readTextFile(documents() / "bSQLite.db"), b);
    EXPECT_EQ(readTextFile(documents() / "bSQLite.db-wal"), "log of b");
    EXPECT_TRUE(entriesOf(temporary()).empty());
}

TEST_F(DownloadTest, BadArchivesPlaceNothing) {
    struct Case {
        std::string name;
        std::string body;
        std::string message;
    };
    const std::string fine = database("fine");
    const std::vector<Case> cases = {
        {"crc", zipBytes(root / "s.zip", {zipFile("b.db", fine), zipFile("a.db", "to be spoiled")}, "to be spoiled"),
         "CRC error"},
        {"parent", zipBytes(root / "s.zip", {zipFile("b.db", fine), zipFile("../evil.db", "evil")}),
         "entry '../evil.db' would leave the target folder"},
        {"absolute", zipBytes(root / "s.zip", {zipFile("b.db", fine), zipFile("/abs.db", "evil")}),
         "entry '/abs.db' would leave the target folder"},
        {"junk", "this is no archive", "The operation could not be completed. (UtilsDownloadError.invalidArchive)"},
    };
    for (const auto& c : cases) {
        writeTextFile(documents() / "aSQLite.db", "old database");
        server.route("/" + c.name + ".zip", LocalHttpServer::ok(c.body));
        const auto outcome = download(server.url("/" + c.name + ".zip"));
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->errorCase(), UtilsDownloadError::Case::downloadFromHTTPFailed);
        EXPECT_EQ(outcome.failure->message(), c.message) << c.name;
        EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), "old database") << c.name;
        EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"aSQLite.db"}) << c.name;
        EXPECT_TRUE(entriesOf(temporary()).empty()) << c.name;
        EXPECT_FALSE(fs::exists(root / "home" / "evil.db"));
        EXPECT_FALSE(fs::exists("/abs.db"));
    }
}

// A download of which one file is no database places none of its files: the
// old databases keep their logs and journals, and nothing of the download
// stays in the temporary or the database folder.
TEST_F(DownloadTest, AFileThatIsNoDatabaseRefusesTheWholeDownload) {
    const std::string good = database("new prices");
    const std::string page = "<html><body>Sign in to the shop Wi-Fi</body></html>";
    const std::string encrypted = [&] {
        engine_test::makeDatabaseFile(root / "encrypted.db", "a secret");
        return readTextFile(root / "encrypted.db");
    }();
    const auto unreadableKeychain = []() -> std::optional<std::string> { return std::nullopt; };
    struct Case {
        std::string name;
        std::string path;
        std::string body;
        std::string message;
        DownloadedDatabaseCheck::StoredPassphrase passphrase = DownloadedDatabaseCheck::noPassphrase;
    };
    const Case cases[] = {
        {"a page served with 200", "/prices.db", page, "prices.db is not a database"},
        {"an empty body", "/prices.db", "", "prices.db is not a database"},
        {"a junk entry beside a good one", "/pack.zip",
         zipBytes(root / "s.zip", {zipFile("prices.db", good), zipFile("sub/stock.db", page)}),
         "sub/stock.db is not a database"},
        {"a name twice, the earlier junk", "/twice.zip",
         zipBytes(root / "s.zip", {zipFile("a/prices.db", page), zipFile("b/prices.db", good)}),
         "a/prices.db is not a database"},
        {"a name twice, the later junk", "/twice-later.zip",
         zipBytes(root / "s.zip", {zipFile("a/prices.db", good), zipFile("b/prices.db", page)}),
         "b/prices.db is not a database"},
        {"an encrypted file, the keychain unreadable", "/prices.db", encrypted, "keychain could not be read",
         unreadableKeychain},
    };
    const std::map<std::string, std::string> old = {
        {"pricesSQLite.db", "old prices"},   {"pricesSQLite.db-wal", "log of old prices"},
        {"pricesSQLite.db-shm", "its index"}, {"stockSQLite.db", "old stock"},
        {"stockSQLite.db-journal", "journal of old stock"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, bytes] : old) writeTextFile(documents() / name, bytes);
        server.route(c.path, LocalHttpServer::ok(c.body));
        const auto outcome = download(server.url(c.path), "default", c.passphrase);
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->errorCase(), UtilsDownloadError::Case::downloadFromHTTPFailed) << c.name;
        EXPECT_EQ(outcome.failure->message(), c.message) << c.name;
        std::map<std::string, std::string> found;
        for (const auto& name : entriesOf(documents())) found[name] = readTextFile(documents() / name);
        EXPECT_EQ(found, old) << c.name;
        EXPECT_TRUE(entriesOf(temporary()).empty()) << c.name;
    }
}

// A ".db" download whose first bytes already earn a refusal stops there: on
// a disk with room for only two pieces of the body, the refusal is still the
// check's own, and nothing of the download is left.
TEST_F(DownloadTest, ADatabaseWhoseFirstBytesDecideARefusalStopsThere) {
    const auto repeated = [](std::string piece, std::size_t times) {
        LocalHttpServer::Answer answer = LocalHttpServer::ok(std::move(piece));
        answer.repeat = times;
        return answer;
    };
    std::string badPageSize("SQLite format 3\0\x03\x00", 18);
    badPageSize.resize(4096, '\0');
    const std::string page = "<html><body>Sign in to the shop Wi-Fi</body></html>\n";
    const std::string secret = "a secret";
    const auto stored = [&]() -> std::optional<std::string> { return secret; };
    const auto unreadableKeychain = []() -> std::optional<std::string> { return std::nullopt; };
    struct Case {
        std::string name;
        LocalHttpServer::Answer answer;
        std::string message;
        DownloadedDatabaseCheck::StoredPassphrase passphrase = DownloadedDatabaseCheck::noPassphrase;
    };
    const Case cases[] = {
        {"64 MiB of zeros", repeated(std::string(1 << 20, '\0'), 64), "app.db is not a database"},
        {"64 MiB of zeros in 64 KiB of gzip",
         LocalHttpServer::encoded(BodyEncodings::gzip(std::string(64 << 20, '\0'), 9), "gzip"),
         "app.db is not a database"},
        {"a page over and over", repeated(page, 200000), "app.db is not a database"},
        {"UTF-16 text", repeated(std::string("\xFF\xFEs\0h\0o\0p\0", 10), 100000), "app.db is not a database"},
        {"the plain header, a page size of 768", repeated(badPageSize, 4096), "app.db is not a database"},
        {"zeros, a passphrase stored", repeated(std::string(1 << 20, '\0'), 64), "app.db is not a database", stored},
        {"zeros, the keychain unreadable", repeated(std::string(1 << 20, '\0'), 64), "keychain could not be read",
         unreadableKeychain},
    };
    auto disk = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem installed(disk);
    for (const auto& c : cases) {
        writeTextFile(documents() / "appSQLite.db", "old database");
        disk->clearFaults();
        disk->inject(FileFault(FileOperation::write, ENOSPC, 3).andLaterCalls().onPathsContaining(".part-"));
        server.route("/app.db", c.answer);
        const auto outcome = download(server.url("/app.db"), "default", c.passphrase);
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->message(), c.message) << c.name;
        EXPECT_EQ(readTextFile(documents() / "appSQLite.db"), "old database") << c.name;
        EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"appSQLite.db"}) << c.name;
        EXPECT_TRUE(entriesOf(temporary()).empty()) << c.name;
    }
}

// The passphrase is read where the first bytes are judged, and that reading
// serves the whole download; a plain database never reads it.
TEST_F(DownloadTest, ThePassphraseIsReadOncePerDownloadWhereTheFirstBytesAreJudged) {
    engine_test::makeDatabaseFile(root / "encrypted.db", "a secret");
    server.route("/orders.db", LocalHttpServer::ok(readTextFile(root / "encrypted.db")));
    server.route("/plain.db", LocalHttpServer::ok(database("plain")));
    // Text at its start: it may still open with a passphrase, so only the whole file decides.
    server.route("/page.db", LocalHttpServer::ok(std::string(4096, 'p')));
    std::string textStart = readTextFile(root / "encrypted.db");
    textStart.replace(0, 16, "sixteen letters!");
    server.route("/text-salt.db", LocalHttpServer::ok(textStart));
    const struct Case {
        std::string path;
        std::string stored;
        int reads;
        std::string outcome;
    } cases[] = {
        {"/orders.db", "a secret", 1, "(success)"},
        {"/orders.db", "", 1, "(success)"},
        {"/plain.db", "a secret", 0, "(success)"},
        {"/text-salt.db", "a secret", 1, "text-salt.db is not a database"},
        {"/page.db", "", 1, "page.db is not a database"},
    };
    for (const auto& c : cases) {
        int reads = 0;
        const auto outcome = download(server.url(c.path), "default", [&]() -> std::optional<std::string> {
            ++reads;
            return c.stored;
        });
        EXPECT_EQ(messageOf(outcome), c.outcome) << c.path;
        EXPECT_EQ(reads, c.reads) << c.path;
    }
}

// An archive without a database places nothing and succeeds.
TEST_F(DownloadTest, AnArchiveWithoutADatabasePlacesNothing) {
    server.route("/notes.zip", LocalHttpServer::ok(zipBytes(root / "s.zip", {zipFile("readme.txt", "read me")})));
    writeTextFile(documents() / "aSQLite.db", "old database");
    const auto outcome = download(server.url("/notes.zip"));
    ASSERT_FALSE(outcome.failure) << messageOf(outcome);
    EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"aSQLite.db"});
    EXPECT_TRUE(entriesOf(temporary()).empty());
}

// What a stopped archive download left in the temporary folder goes at the
// next load; the temporaries of others there (a Filesystem download in
// flight) and the app's files stay.
TEST_F(DownloadTest, TheLoadRemovesOnlyTheWorkingArchivesOfStoppedDownloads) {
    const std::vector<std::string> left = {".pellora.PelloraSQLite-download.zip.part-Ab12Cd",
                                           ".pellora.PelloraSQLite-download.zip.part-000000"};
    const std::vector<std::string> others = {".pellora.photo.jpg.part-Ab12Cd", "PelloraSQLite-download.zip",
                                             ".pellora.PelloraSQLite-download.zip.part-Ab12C"};
    for (const auto& name : left) writeTextFile(temporary() / name, "an archive");
    for (const auto& name : others) writeTextFile(temporary() / name, "kept");
    EXPECT_EQ(UtilsDownloadFromHTTP::removeWorkingArchives(temporary()), left.size());
    std::vector<std::string> kept = others;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entriesOf(temporary()), kept);
}

}  // namespace
