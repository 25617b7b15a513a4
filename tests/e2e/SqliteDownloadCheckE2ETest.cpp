// A database download over the transport places only databases: a portal's
// page, an empty or cut-off body or a junk archive entry is refused and the
// app's working database keeps its rows; plain and encrypted databases still
// replace it. A body the server encoded is placed decoded (gzip members and
// zstd frames whole), and one that cannot be decoded, whose stream stops
// before its end, or that has bytes after its end, is refused, whatever
// frames it. Databases are made with the sqlcipher shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/FileTree.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The body a portal would return in place of the file; served raw, behind a redirect, as a zip
// entry and gzip-encoded.
const std::string portalPage = "<html><body>Sign in to the shop Wi-Fi</body></html>";
// Settings passed to start() that switch encryption on, under which encrypted downloads are
// checked against the stored passphrase or, without one, by their shape.
const json encryptionOn{{"iosIsEncryption", true}, {"iosKeychainPrefix", "shop"}};
// The test of plain and encrypted replacements checks that this string never reaches the program's
// standard error.
const std::string passphrase = "till-passphrase-7";

class SqliteDownloadCheckE2E : public DeviceRootTest {
protected:
    SqliteDownloadCheckE2E() : DeviceRootTest("pellora-download-check-e2e-") {}

    // Wraps the settings as the plugin's configuration; the default empty object leaves encryption
    // off.
    ProgramHarness& start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = pluginConfiguration("PelloraSQLite", std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }

    // Hands the plugin-prefixed method to resolved() and returns its result.
    json ok(const std::string& method, const json& params) { return resolved("PelloraSQLite." + method, params); }

    std::string refused(const std::string& method, const json& params) {
        return rejection(program_->call("PelloraSQLite." + method, params));
    }

    // The bytes of a database made by the sqlcipher shell with the
    // statements, keyed first when a key is given.
    std::string madeDatabase(const std::string& statements, const std::string& key = "") {
        // One scratch file is reused: removed before so the shell starts a fresh database, and
        // after so it never lingers in root_.
        const fs::path file = root_ / "made.db";
        fs::remove(file);
        const ProgramRun run = runSqlcipherShell(file, statements, key);
        // A failing shell run is reported with its error output, and whatever bytes exist are
        // still returned.
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        std::string bytes = fileContent(file);
        fs::remove(file);
        return bytes;
    }

    // A database whose table t holds `rows` rows, each of about a kilobyte.
    std::string databaseOfRows(int rows, const std::string& key = "") {
        // The recursive CTE counts i from 1 to rows and inserts one random 1000-byte blob per
        // step, so the bytes differ between calls and hardly compress; six rows are enough bytes
        // for the cuts at 2*4096 and 2*4096+700 to fall inside the file.
        return madeDatabase("PRAGMA page_size = 4096; CREATE TABLE t(v);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(rows) + ") INSERT INTO t SELECT randomblob(1000) FROM n;",
                            key);
    }

    std::string zipOf(const std::vector<ZipFixtureEntry>& entries) {
        // Same scratch pattern as madeDatabase: the archive is written, read back and removed.
        const fs::path archive = root_ / "made.zip";
        writeZip(archive, entries);
        std::string bytes = fileContent(archive);
        fs::remove(archive);
        return bytes;
    }

    // "placed" when the download answered {}, else the rejection's message.
    std::string download(const std::string& path) {
        // Any result other than an empty object, null included, counts as not placed, and the
        // rejection message is returned instead.
        const json answer = program_->call("PelloraSQLite.getFromHTTPRequest", {{"url", server.url(path)}});
        return answer.value("result", json()) == json::object() ? "placed" : rejection(answer);
    }

    // Opens the connection, counts the rows of t and closes it again, so
    // that no open connection keeps a download out.
    json countOfT(const std::string& database) {
        // The connection is opened and closed around the query; the file comment above gives the
        // reason.
        ok("open", {{"database", database}});
        const json result = ok("query", {{"database", database},
                                         {"statement", "SELECT count(*) AS n FROM t;"},
                                         {"values", json::array()}});
        ok("close", {{"database", database}});
        // A missing or non-object result gives null, which compares unequal to any count, instead
        // of throwing.
        const json values = result.is_object() ? result.value("values", json::array()) : json::array();
        // Index 0 of values holds the column names, so the single count row is at index 1.
        return values.size() > 1 ? values[1].value("n", json()) : json();
    }

    // Checked empty after every refused download, so no partial file is left behind there.
    fs::path temporary() const { return root_ / "device/home/tmp"; }

    // A database whose table t holds that many short rows of text (the same bytes each time).
    std::string databaseOfTextRows(int rows) {
        // Rows such as 'item 20, shelf 3' (20 % 17 is 3) are deterministic and compress well, so
        // an encoded body differs greatly from the file, and the placed file can be compared with
        // it byte for byte.
        return madeDatabase("PRAGMA page_size = 4096; CREATE TABLE t(v);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) + ") INSERT INTO t SELECT printf('item %d, shelf %d', i, i % 17) FROM n;");
    }

    // A fixture member, so routes can be added before and during a test and download() can build
    // URLs.
    LocalHttpServer server;
};

TEST_F(SqliteDownloadCheckE2E, ABodyThatIsNoDatabaseLeavesTheWorkingDatabaseAsItWas) {
    // Made once so both cut bodies are prefixes of the same database.
    const std::string several = databaseOfRows(6);
    server.route("/good/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    server.route("/page/catalogue.db", LocalHttpServer::ok(portalPage));
    // The redirect's target is the portal page, so the final body is what gets checked.
    server.route("/moved/catalogue.db", LocalHttpServer::redirect("/portal/sign-in"));
    server.route("/portal/sign-in", LocalHttpServer::ok(portalPage));
    server.route("/empty/catalogue.db", LocalHttpServer::ok(""));
    // Cut 700 bytes into the third 4096-byte page.
    server.route("/cut-in-a-page/catalogue.db", LocalHttpServer::ok(several.substr(0, 2 * 4096 + 700)));
    // Cut exactly at a page boundary, so a length that is whole pages is not enough to pass.
    server.route("/cut-at-a-page/catalogue.db", LocalHttpServer::ok(several.substr(0, 2 * 4096)));
    server.route("/maintenance/catalogue.zip",
                 LocalHttpServer::ok(zipOf({zipFile("catalogue.db", "<html>maintenance</html>")})));
    server.route("/mixed/pack.zip", LocalHttpServer::ok(zipOf(
                                        {zipFile("prices.db", databaseOfRows(3)), zipFile("stock.db", portalPage)})));
    start();
    // A two-row catalogue is placed first, and each refused case must leave those two rows.
    ASSERT_EQ(download("/good/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});
    ASSERT_EQ(countOfT("catalogue"), 2);

    // Cases inside an archive report the entry name; prices.db is a database, yet only
    // catalogueSQLite.db may be in documents afterwards, so one bad entry keeps the whole archive
    // out.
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
    // After each refusal the rows, the documents listing and the temporary folder must all be as
    // before.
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
    // Encrypted under another key, so the stored passphrase cannot open it.
    server.route("/foreign/catalogue.db", LocalHttpServer::ok(databaseOfRows(6, "not ours")));
    start(encryptionOn);
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});
    EXPECT_EQ(countOfT("catalogue"), 2);
    // The connection stays made while v2 replaces v1; countOfT closed it after counting.
    EXPECT_EQ(download("/v2/catalogue.db"), "placed");
    EXPECT_EQ(countOfT("catalogue"), 3);
    // Closed before the encrypted downloads, which arrive under other names or reopen in secret
    // mode.
    ok("closeConnection", {{"database", "catalogue"}});

    // No passphrase stored yet: an encrypted file is taken by its shape, and opens once its passphrase is stored.
    EXPECT_EQ(download("/orders.db"), "placed");
    ok("setEncryptionSecret", {{"passphrase", passphrase}});
    // Secret mode opens the placed file with the passphrase stored just before.
    ok("createConnection", {{"database", "orders"}, {"encrypted", true}, {"mode", "secret"}});
    EXPECT_EQ(countOfT("orders"), 4);

    // The passphrase stored first: the file must open with it.
    EXPECT_EQ(download("/v3/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}, {"encrypted", true}, {"mode", "secret"}});
    EXPECT_EQ(countOfT("catalogue"), 5);
    // With a passphrase stored, an encrypted body must open with it; one that does not is refused
    // and the five rows stay.
    EXPECT_EQ(download("/foreign/catalogue.db"),
              "Download from HTTP failed: catalogue.db is not a database that the stored passphrase opens");
    EXPECT_EQ(countOfT("catalogue"), 5);
    EXPECT_EQ(program_->standardError().find(passphrase), std::string::npos) << "the passphrase reached the log";
}

// Prefix of refusals raised while fetching, decoding included, unlike the "is not a database"
// refusals of the decoded body's check.
const std::string failedFetch = "Download from HTTP failed: Failed to download file: ";

TEST_F(SqliteDownloadCheckE2E, AnEncodedBodyIsPlacedDecoded) {
    const std::string catalogue = databaseOfTextRows(300);
    const std::string gzipped = BodyEncodings::gzip(catalogue);
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    // The same gzip body is served under "gzip" and "x-gzip", so both labels must decode alike.
    server.route("/gzip/catalogue.db", LocalHttpServer::encoded(gzipped, "gzip"));
    server.route("/x-gzip/catalogue.db", LocalHttpServer::encoded(gzipped, "x-gzip"));
    server.route("/deflate/catalogue.db", LocalHttpServer::encoded(BodyEncodings::zlibDeflate(catalogue), "deflate"));
    server.route("/br/catalogue.db", LocalHttpServer::encoded(BodyEncodings::brotli(catalogue), "br"));
    server.route("/zstd/catalogue.db", LocalHttpServer::encoded(BodyEncodings::zstd(catalogue), "zstd"));
    // Gzip applied twice and listed twice, so it must be decoded twice.
    server.route("/twice/catalogue.db", LocalHttpServer::encoded(BodyEncodings::gzip(gzipped), "gzip, gzip"));
    // identity is listed but changes nothing, so the raw file must be placed as it is.
    server.route("/identity/catalogue.db", LocalHttpServer::encoded(catalogue, "identity"));
    LocalHttpServer::Answer chunked = LocalHttpServer::encoded(gzipped, "gzip");
    // Chunked framing over the gzip body.
    chunked.chunked = true;
    server.route("/chunked/catalogue.db", chunked);
    LocalHttpServer::Answer withoutLength = LocalHttpServer::encoded(gzipped, "gzip");
    // No length either, so the body ends when the server closes the connection.
    withoutLength.withoutLength = true;
    server.route("/no-length/catalogue.db", withoutLength);
    // The final answer's encoding counts, not a redirect's.
    LocalHttpServer::Answer moved = LocalHttpServer::redirect("/gzip/catalogue.db");
    // A Content-Encoding that cannot be decoded, set on the redirect, must not affect the gzip
    // answer it points to.
    moved.headers.emplace_back("Content-Encoding", "compress");
    server.route("/moved/catalogue.db", moved);
    start();
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});

    for (const std::string folder :
         {"gzip", "x-gzip", "deflate", "br", "zstd", "twice", "identity", "chunked", "no-length", "moved"}) {
        // Each round resets to the two-row version first, so a count of 300 afterwards proves this
        // folder's body was placed.
        ASSERT_EQ(download("/v1/catalogue.db"), "placed");
        ASSERT_EQ(countOfT("catalogue"), 2);
        EXPECT_EQ(download("/" + folder + "/catalogue.db"), "placed") << folder;
        EXPECT_EQ(countOfT("catalogue"), 300) << folder;
        // EXPECT_TRUE rather than EXPECT_EQ keeps binary database bytes out of the failure
        // message.
        EXPECT_TRUE(fileContent(documents() / "catalogueSQLite.db") == catalogue) << folder;
        // The last request received must have offered exactly these four codings; comparing as a
        // set ignores their order in the header.
        EXPECT_EQ(BodyEncodings::namesOfList(server.receivedRequests().back().header("Accept-Encoding").value_or("")),
                  (std::set<std::string>{"deflate", "gzip", "br", "zstd"}))
            << folder;
    }

    // An archive so served: its databases placed, decoded.
    const std::string pack = zipOf({zipFile("prices.db", databaseOfRows(3)), zipFile("stock.db", databaseOfRows(4))});
    // The whole archive is gzip-encoded; it is decoded before its entries are taken.
    server.route("/pack.zip", LocalHttpServer::encoded(BodyEncodings::gzip(pack), "gzip"));
    EXPECT_EQ(download("/pack.zip"), "placed");
    ok("createConnection", {{"database", "prices"}});
    ok("createConnection", {{"database", "stock"}});
    EXPECT_EQ(countOfT("prices"), 3);
    EXPECT_EQ(countOfT("stock"), 4);
}

TEST_F(SqliteDownloadCheckE2E, ABodyThatCannotBeDecodedIsRefusedAndTheOldDatabaseKept) {
    const std::string catalogue = databaseOfTextRows(300);
    const std::string gzipped = BodyEncodings::gzip(catalogue);
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    // The body is the plain file, but its label alone makes it refused.
    server.route("/compress/catalogue.db", LocalHttpServer::encoded(catalogue, "compress"));
    // A list containing one coding that cannot be decoded is refused as a whole, and the message
    // quotes the whole header value.
    server.route("/listed/catalogue.db", LocalHttpServer::encoded(gzipped, "gzip, compress"));
    server.route("/compress/pack.zip", LocalHttpServer::encoded(zipOf({zipFile("catalogue.db", catalogue)}), "compress"));
    server.route("/junk/catalogue.db",
                 LocalHttpServer::encoded(std::string("\x1f\x8b\x08\x00", 4) + std::string(200, '\xa5'), "gzip"));
    // Decodes cleanly to HTML, so it is refused by the check of the decoded body, without the
    // fetch prefix.
    server.route("/portal/catalogue.db", LocalHttpServer::encoded(BodyEncodings::gzip(portalPage), "gzip"));
    // Cut short where no length was given: its stream stops before its end.
    LocalHttpServer::Answer cut = LocalHttpServer::encoded(gzipped, "gzip");
    cut.withoutLength = true;
    // Half the gzip bytes with no length given, so the closed connection looks like a complete
    // body, and only the decoder can tell it was cut.
    cut.cutAfter = gzipped.size() / 2;
    server.route("/cut/catalogue.db", cut);
    start();
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});

    const std::string compress = failedFetch + "The body's Content-Encoding \"compress\" cannot be decoded";
    const struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/compress/catalogue.db", compress},
        {"/compress/pack.zip", compress},
        {"/listed/catalogue.db", failedFetch + "The body's Content-Encoding \"gzip, compress\" cannot be decoded"},
        {"/junk/catalogue.db", failedFetch + "The body's gzip encoding could not be decoded: invalid code lengths set"},
        {"/portal/catalogue.db", "Download from HTTP failed: catalogue.db is not a database"},
        {"/cut/catalogue.db", failedFetch + "The body's gzip encoding could not be decoded: the gzip stream stops before its end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download(c.path), c.message) << c.path;
        EXPECT_EQ(countOfT("catalogue"), 2) << c.path;
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"catalogueSQLite.db"}) << c.path;
        EXPECT_EQ(namesIn(temporary()), std::vector<std::string>{}) << c.path;
    }
}

// Whatever frames the body (a length, chunks, the closing connection), every
// coding's stream must reach its end: a cut one is refused by the decoding,
// before the check sees a byte of it.
TEST_F(SqliteDownloadCheckE2E, ACompressedDatabaseMustReachItsEndWhateverFramesIt) {
    const std::string catalogue = databaseOfTextRows(300);
    const struct Coding {
        std::string name;
        std::string whole;
    } codings[] = {
        {"gzip", BodyEncodings::gzip(catalogue)},
        {"deflate", BodyEncodings::zlibDeflate(catalogue)},
        {"br", BodyEncodings::brotli(catalogue)},
        {"zstd", BodyEncodings::zstd(catalogue)},
    };
    enum class Framing { length, chunks, closing };
    // Builds one answer per framing: chunks sets chunked, closing drops the length so the
    // connection's end closes the body, and length sets neither.
    const auto answer = [](std::string body, std::string coding, Framing framing) {
        LocalHttpServer::Answer encoded = LocalHttpServer::encoded(std::move(body), std::move(coding));
        encoded.chunked = framing == Framing::chunks;
        encoded.withoutLength = framing == Framing::closing;
        return encoded;
    };
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    start();
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});

    // Each case gets its own path, since a new route is registered per case.
    int index = 0;
    for (const auto framing : {Framing::length, Framing::chunks, Framing::closing}) {
        for (const auto& coding : codings) {
            const std::string stops = failedFetch + "The body's " + coding.name + " encoding could not be decoded: the " +
                                      coding.name + " stream stops before its end";
            // From each coding's whole form, half, 40 bytes or 1 byte is cut from the end; losing
            // even the last byte must be caught.
            for (const std::size_t gone : {coding.whole.size() / 2, std::size_t(40), std::size_t(1)}) {
                const std::string path = "/cut-" + std::to_string(index++) + "/catalogue.db";
                // The framing prints as its enum position: 0 length, 1 chunks, 2 closing.
                const std::string trace = coding.name + " framed " + std::to_string(static_cast<int>(framing)) +
                                          ", " + std::to_string(gone) + " bytes gone";
                server.route(path, answer(coding.whole.substr(0, coding.whole.size() - gone), coding.name, framing));
                EXPECT_EQ(download(path), stops) << trace;
                EXPECT_EQ(countOfT("catalogue"), 2) << trace;
                EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"catalogueSQLite.db"}) << trace;
                EXPECT_EQ(namesIn(temporary()), std::vector<std::string>{}) << trace;
            }
        }
    }
}

// gzip members one after another and zstd frames one after another are the
// whole file, as the command-line tools read them; any other bytes after a
// stream's end refuse it; a list names the stage that failed.
TEST_F(SqliteDownloadCheckE2E, MembersAndFramesAreTheWholeFileAndNothingElseMayFollow) {
    const std::string catalogue = databaseOfTextRows(300);
    // The file is split at byte 5000, so each half can be encoded as a separate gzip member or
    // zstd frame.
    const std::string head = catalogue.substr(0, 5000), rest = catalogue.substr(5000);
    const std::string gzipped = BodyEncodings::gzip(catalogue);
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    server.route("/members/catalogue.db",
                 LocalHttpServer::encoded(BodyEncodings::gzip(head) + BodyEncodings::gzip(rest), "gzip"));
    server.route("/frames/catalogue.db",
                 LocalHttpServer::encoded(BodyEncodings::zstd(head) + BodyEncodings::zstd(rest, true), "zstd"));
    // Gzip applied first, then brotli; the header lists them in that order, and the file comes out
    // whole.
    server.route("/listed/catalogue.db", LocalHttpServer::encoded(BodyEncodings::brotli(gzipped), "gzip, br"));
    // One newline after a complete gzip stream refuses the body.
    server.route("/line-after/catalogue.db", LocalHttpServer::encoded(gzipped + "\n", "gzip"));
    // Eight zero bytes after a complete zstd stream refuse it just as a newline does.
    server.route("/zeros-after/catalogue.db",
                 LocalHttpServer::encoded(BodyEncodings::zstd(catalogue) + std::string(8, '\0'), "zstd"));
    // The final 8 bytes of the gzip form are dropped, so the stream stops before its end.
    server.route("/no-trailer/catalogue.db", LocalHttpServer::encoded(gzipped.substr(0, gzipped.size() - 8), "gzip"));
    // The brotli layer is whole but the gzip inside it is cut; the message names the listed value
    // and the gzip stage that failed.
    server.route("/listed-cut/catalogue.db",
                 LocalHttpServer::encoded(BodyEncodings::brotli(gzipped.substr(0, gzipped.size() / 2)), "gzip, br"));
    start();
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});

    // Each folder starts from the two-row version, so the byte comparison and a count of 300 prove
    // its body was placed.
    for (const std::string folder : {"members", "frames", "listed"}) {
        ASSERT_EQ(download("/v1/catalogue.db"), "placed");
        EXPECT_EQ(download("/" + folder + "/catalogue.db"), "placed") << folder;
        EXPECT_TRUE(fileContent(documents() / "catalogueSQLite.db") == catalogue) << folder;
        EXPECT_EQ(countOfT("catalogue"), 300) << folder;
    }
    // Back to the two-row version, which every refusal below must leave in place.
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    const std::string decoding = failedFetch + "The body's ";
    const std::pair<std::string, std::string> refused[] = {
        {"/line-after/catalogue.db", decoding + "gzip encoding could not be decoded: bytes follow the end of the gzip stream"},
        {"/zeros-after/catalogue.db", decoding + "zstd encoding could not be decoded: bytes follow the end of the zstd stream"},
        {"/no-trailer/catalogue.db", decoding + "gzip encoding could not be decoded: the gzip stream stops before its end"},
        {"/listed-cut/catalogue.db",
         decoding + "gzip, br encoding could not be decoded: the gzip stream stops before its end"},
    };
    for (const auto& [path, message] : refused) {
        EXPECT_EQ(download(path), message) << path;
        EXPECT_EQ(countOfT("catalogue"), 2) << path;
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"catalogueSQLite.db"}) << path;
        EXPECT_EQ(namesIn(temporary()), std::vector<std::string>{}) << path;
    }
}

// With encryption on and no passphrase stored, a cut encrypted catalogue
// whose decoded part is whole 512-byte units would pass the shape rule: the
// decoding refuses it first.
TEST_F(SqliteDownloadCheckE2E, ACutEncryptedDatabaseIsRefusedBeforeTheShapeRule) {
    const std::string encrypted = databaseOfRows(150, passphrase);
    // The cut below must leave whole 512-byte units for this test to make its point, so the file's
    // size is checked first.
    ASSERT_EQ(encrypted.size() % 512, 0u);
    // More than 110 units, so the first part of 110 units leaves a nonempty rest.
    ASSERT_GT(encrypted.size(), 110u * 512);
    const auto flushed = BodyEncodings::gzipFlushedAfterEach({encrypted.substr(0, 110 * 512), encrypted.substr(110 * 512)});
    server.route("/v1/orders.db", LocalHttpServer::ok(databaseOfRows(2)));
    // Cutting at partEnds[0] gives a body whose decoded bytes are exactly the first 110 units, yet
    // whose gzip stream has not ended.
    server.route("/cut/orders.db", LocalHttpServer::encoded(flushed.bytes.substr(0, flushed.partEnds[0]), "gzip"));
    server.route("/whole/orders.db", LocalHttpServer::encoded(flushed.bytes, "gzip"));
    start(encryptionOn);
    ASSERT_EQ(download("/v1/orders.db"), "placed");
    // The current file's bytes, compared after the refusal to prove nothing replaced it.
    const std::string old = fileContent(documents() / "ordersSQLite.db");

    EXPECT_EQ(download("/cut/orders.db"),
              failedFetch + "The body's gzip encoding could not be decoded: the gzip stream stops before its end");
    EXPECT_TRUE(fileContent(documents() / "ordersSQLite.db") == old);
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"ordersSQLite.db"});
    EXPECT_EQ(namesIn(temporary()), std::vector<std::string>{});
    // The same flushed stream, complete, is placed and decodes to the full encrypted file.
    EXPECT_EQ(download("/whole/orders.db"), "placed");
    EXPECT_TRUE(fileContent(documents() / "ordersSQLite.db") == encrypted);
}

// Letters from a seed, the same each time.
std::string lettersOf(std::size_t count, unsigned seed) {
    std::string letters;
    // The state starts from the seed and, each step, is multiplied and added to with unsigned
    // wraparound; bits above the low 16, taken modulo 26, pick a letter, so a seed always gives
    // the same letters.
    for (unsigned state = seed * 2654435761u + 1; letters.size() < count;) {
        state = state * 1103515245u + 12345u;
        letters += static_cast<char>('a' + (state >> 16) % 26);
    }
    return letters;
}

// Served gzip-encoded and taken as it came, such a body would pass the shape
// rule of an encrypted file, encryption off: whole 512-byte units, a binary head.
TEST_F(SqliteDownloadCheckE2E, AGzipBodyOfWhole512ByteUnitsIsPlacedDecoded) {
    const std::string marker = "PAD:";
    // hex(zeroblob(1000)) is 2000 '0' characters, which replace turns into 2000 dots after the
    // marker, a run of text that can be changed without changing the file's size.
    const std::string made = madeDatabase("PRAGMA page_size = 4096; CREATE TABLE t(v); INSERT INTO t VALUES ('" +
                                          marker + "' || replace(hex(zeroblob(1000)), '0', '.'));");
    ASSERT_NE(made.find(marker), std::string::npos);
    // The byte offset in the file just past the marker, where the dots begin.
    const std::size_t padding = made.find(marker) + marker.size();
    // The text's dots become letters, more of them until the gzip form is a whole number of units.
    std::string database, gzipped;
    // Tries up to 2000 letter counts with 4 seeds each and stops at the first candidate whose gzip
    // form is a whole number of 512-byte units; replacing dots with the same number of letters
    // keeps the file's layout.
    for (std::size_t count = 0; count < 2000 && gzipped.empty(); ++count) {
        for (unsigned seed = 0; seed < 4 && gzipped.empty(); ++seed) {
            std::string candidate = made;
            candidate.replace(padding, count, lettersOf(count, seed));
            const std::string form = BodyEncodings::gzip(candidate);
            if (form.size() % 512 == 0) std::tie(database, gzipped) = std::pair(candidate, form);
        }
    }
    // No candidate within the bounds fails the test here, rather than testing a body of the wrong
    // shape.
    ASSERT_FALSE(gzipped.empty());
    // The gzip form's head must be these four bytes, the binary head the shape rule would accept.
    ASSERT_EQ(gzipped.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
    server.route("/v1/catalogue.db", LocalHttpServer::ok(databaseOfRows(2)));
    server.route("/units/catalogue.db", LocalHttpServer::encoded(gzipped, "gzip"));
    start();
    ASSERT_EQ(download("/v1/catalogue.db"), "placed");
    ok("createConnection", {{"database", "catalogue"}});

    EXPECT_EQ(download("/units/catalogue.db"), "placed");
    const std::string placed = fileContent(documents() / "catalogueSQLite.db");
    // The placed file starts with the plain SQLite header, so the decoded body was placed, not the
    // bytes as they came.
    EXPECT_EQ(placed.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(placed == database);
    // The one row inserted by madeDatabase, now with some of its dots replaced by letters.
    EXPECT_EQ(countOfT("catalogue"), 1);
}

}  // namespace
