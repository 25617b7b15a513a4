// downloadFile of a body the server encoded: the file is the decoded body,
// the progress names no length for it, the request asks for every encoding
// (or sends the app's own Accept-Encoding), and a body that cannot be
// decoded, whose stream stops before its end whatever frames it, or that
// has bytes after its end, is refused with the file that was there kept;
// gzip members and zstd frames one after another are the whole file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FileTree.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A report of 3,540,000 bytes of numbered lines.
std::string report() {
    // Lines are added until at least 3,540,000 bytes are there; resize then cuts the last line, so
    // the size is exact and can be compared with the progress byte count.
    std::string text;
    for (int line = 0; text.size() < 3'540'000; ++line) text += "line " + std::to_string(line) + " of the stock report\n";
    text.resize(3'540'000);
    return text;
}

class FilesystemDownloadEncodingE2E : public ::testing::Test {
protected:
    // The listener is added before any test body runs, so every download sends progress events.
    FilesystemDownloadEncodingE2E() { program.call("Filesystem.addListener", {{"eventName", "progress"}}); }

    // The "progress" events of the URL so far.
    std::vector<json> progressOf(const std::string& url) const {
        // Several downloads share one notification list, so the events are picked out by URL.
        std::vector<json> events;
        for (const auto& message : program.notifications()) {
            if (isEvent(message, "Filesystem", "progress") && message["params"]["data"]["url"] == url)
                events.push_back(message["params"]["data"]);
        }
        return events;
    }

    json download(const std::string& path, const std::string& destination, json headers = json::object()) {
        return program.call("Filesystem.downloadFile",
                            {{"url", server.url(path)}, {"path", destination}, {"progress", true}, {"headers", headers}});
    }

    std::set<std::string> encodingsAsked() const {
        // The request's Accept-Encoding header is reduced to its set of names; a missing header
        // gives an empty set.
        return BodyEncodings::namesOfList(server.receivedRequests().back().header("Accept-Encoding").value_or(""));
    }

    fs::path documents() const { return program.root() / "device/home/Documents"; }

    enum class Framing { length, chunks, closing };
    // Framing: "length" sends a Content-Length, "chunks" uses chunked transfer, and "closing"
    // sends neither, so the body ends when the connection closes. An empty coding gives a plain
    // answer.
    static LocalHttpServer::Answer answerOf(std::string body, const std::string& coding, Framing framing) {
        LocalHttpServer::Answer answer = coding.empty() ? LocalHttpServer::ok(std::move(body))
                                                        : LocalHttpServer::encoded(std::move(body), coding);
        answer.chunked = framing == Framing::chunks;
        answer.withoutLength = framing == Framing::closing;
        return answer;
    }

    // Documents/kept.txt, which a refused download must leave as it is.
    void keepOldFile() {
        // The file holds "old", which expectRefused compares after every refused download.
        ASSERT_TRUE(program
                        .call("Filesystem.writeFile",
                              {{"path", "kept.txt"}, {"directory", "DOCUMENTS"}, {"data", "old"}, {"encoding", "utf8"}})
                        .contains("result"));
    }

    // A download onto kept.txt refused with the message, code "DOWNLOAD", and nothing written.
    void expectRefused(const std::string& path, const std::string& message) {
        // The download targets kept.txt itself, so a refused download that overwrote it would
        // show.
        const json error = download(path, "kept.txt")["error"];
        EXPECT_EQ(error.value("message", ""), message) << path;
        EXPECT_EQ(error["data"]["code"], "DOWNLOAD") << path;
        EXPECT_EQ(fileContent(documents() / "kept.txt"), "old") << path;
        // Documents may hold only kept.txt and tmp must be empty, so a refused download leaves no
        // partial or temporary file behind.
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"kept.txt"}) << path;
        EXPECT_EQ(namesIn(program.root() / "device/home/tmp"), std::vector<std::string>{}) << path;
    }

    LocalHttpServer server;
    ProgramHarness program;
};

TEST_F(FilesystemDownloadEncodingE2E, TheFileIsTheDecodedBodyWithNoLengthInItsProgress) {
    const std::string text = report();
    server.route("/gzip/report.txt", LocalHttpServer::encoded(BodyEncodings::gzip(text), "gzip"));
    server.route("/plain/report.txt", LocalHttpServer::ok(text));
    // A request without its own Accept-Encoding header must list all four codings, even for the
    // plain body.
    const std::set<std::string> everyEncoding{"deflate", "gzip", "br", "zstd"};

    ASSERT_TRUE(download("/gzip/report.txt", "gzip.txt").contains("result"));
    EXPECT_TRUE(fileContent(documents() / "gzip.txt") == text);
    EXPECT_EQ(encodingsAsked(), everyEncoding);
    const auto encoded = progressOf(server.url("/gzip/report.txt"));
    ASSERT_FALSE(encoded.empty());
    // The gzip body's events give 0 as the length, and the last event counts decoded bytes:
    // 3,540,000, not the compressed size.
    for (const json& event : encoded) EXPECT_EQ(event["contentLength"], 0) << event;
    EXPECT_EQ(encoded.back()["bytes"], text.size());

    ASSERT_TRUE(download("/plain/report.txt", "plain.txt").contains("result"));
    EXPECT_TRUE(fileContent(documents() / "plain.txt") == text);
    EXPECT_EQ(encodingsAsked(), everyEncoding);
    const auto plain = progressOf(server.url("/plain/report.txt"));
    ASSERT_FALSE(plain.empty());
    for (const json& event : plain) {
        // The plain body's events carry the real length, and bytes never exceeds it.
        EXPECT_EQ(event["contentLength"], text.size()) << event;
        EXPECT_LE(event["bytes"].get<std::int64_t>(), event["contentLength"].get<std::int64_t>()) << event;
    }

    // The app's own Accept-Encoding goes as given; the body is decoded all the same.
    ASSERT_TRUE(download("/gzip/report.txt", "own.txt", {{"Accept-Encoding", "gzip;q=0.8"}}).contains("result"));
    EXPECT_EQ(server.receivedRequests().back().header("Accept-Encoding"), "gzip;q=0.8");
    EXPECT_TRUE(fileContent(documents() / "own.txt") == text);
}

TEST_F(FilesystemDownloadEncodingE2E, ABodyThatCannotBeDecodedIsRefusedAndTheFileKept) {
    server.route("/compress", LocalHttpServer::encoded("squeezed", "compress"));
    // A list is refused as a whole when one of its codings cannot be decoded, even though the gzip
    // part alone could be.
    server.route("/listed", LocalHttpServer::encoded(BodyEncodings::gzip("squeezed"), "gzip, compress"));
    // The body is labelled gzip but fails once decoding begins, so the message carries the
    // decoder's own reason.
    server.route("/junk", LocalHttpServer::encoded(std::string("\x1f\x8b\x08\x00", 4) + std::string(200, '\xa5'), "gzip"));
    keepOldFile();

    const struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/compress", "The body's Content-Encoding \"compress\" cannot be decoded"},
        {"/listed", "The body's Content-Encoding \"gzip, compress\" cannot be decoded"},
        {"/junk", "The body's gzip encoding could not be decoded: invalid code lengths set"},
    };
    for (const auto& c : cases) expectRefused(c.path, c.message);
}

TEST_F(FilesystemDownloadEncodingE2E, EveryStreamMustReachItsEndWhateverFramesTheBody) {
    const std::string text = report();
    const std::string gzipped = BodyEncodings::gzip(text);
    keepOldFile();
    const struct Coding {
        std::string name;
        std::string whole;
    } codings[] = {
        {"gzip", gzipped},
        {"deflate", BodyEncodings::zlibDeflate(text)},
        {"br", BodyEncodings::brotli(text, 5)},
        {"zstd", BodyEncodings::zstd(text)},
    };
    // The index gives each route its own path, so a route is never added twice.
    int index = 0;
    for (const auto framing : {Framing::length, Framing::chunks, Framing::closing}) {
        for (const auto& coding : codings) {
            const std::string stops =
                "The body's " + coding.name + " encoding could not be decoded: the " + coding.name + " stream stops before its end";
            // Each body is cut twice, once by half its size and once by its last 40 bytes, and
            // both cuts are refused under every framing.
            for (const std::size_t gone : {coding.whole.size() / 2, std::size_t(40)}) {
                const std::string path = "/cut-" + std::to_string(index++);
                server.route(path, answerOf(coding.whole.substr(0, coding.whole.size() - gone), coding.name, framing));
                expectRefused(path, stops);
            }
        }
        // Without a coding, a body cut where no length was given is taken as it came.
        if (framing == Framing::closing) {
            server.route("/plain-cut", answerOf(text.substr(0, 1'700'000), "", framing));
            ASSERT_TRUE(download("/plain-cut", "plain.txt").contains("result"));
            EXPECT_TRUE(fileContent(documents() / "plain.txt") == text.substr(0, 1'700'000));
        }
    }
}

TEST_F(FilesystemDownloadEncodingE2E, MembersAndFramesAreTheWholeFileAndNothingElseMayFollow) {
    const std::string text = report();
    // The text is split at 1,000,000 bytes, and each part is encoded separately.
    const std::string head = text.substr(0, 1'000'000), rest = text.substr(1'000'000);
    const std::string gzipped = BodyEncodings::gzip(text);
    keepOldFile();
    const std::pair<std::string, LocalHttpServer::Answer> placed[] = {
        {"members", answerOf(BodyEncodings::gzip(head) + BodyEncodings::gzip(rest), "gzip", Framing::chunks)},
        {"frames", answerOf(BodyEncodings::zstd(head, true) + BodyEncodings::zstd(rest), "zstd", Framing::closing)},
        {"listed", answerOf(BodyEncodings::zstd(BodyEncodings::zlibDeflate(gzipped)), "gzip, deflate, zstd", Framing::length)},
    };
    for (const auto& [name, answer] : placed) {
        server.route("/" + name, answer);
        ASSERT_TRUE(download("/" + name, name + ".txt").contains("result")) << name;
        EXPECT_TRUE(fileContent(documents() / (name + ".txt")) == text) << name;
    }
    // The three files are removed so that expectRefused finds only kept.txt in Documents.
    for (const auto& [name, answer] : placed) fs::remove(documents() / (name + ".txt"));

    // A complete gzip stream followed by a single newline is refused because bytes follow its end.
    server.route("/line-after", answerOf(gzipped + "\n", "gzip", Framing::length));
    server.route("/junk-after", answerOf(BodyEncodings::brotli(text, 5) + "junk", "br", Framing::chunks));
    // Dropping the last 8 bytes of the gzip stream leaves it without its end, which is refused.
    server.route("/no-trailer", answerOf(gzipped.substr(0, gzipped.size() - 8), "gzip", Framing::length));
    // The outer br stream is whole, but the gzip stream inside it is cut by 40 bytes, so the
    // message names gzip while quoting the whole list.
    server.route("/listed-cut", answerOf(BodyEncodings::brotli(gzipped.substr(0, gzipped.size() - 40), 5), "gzip, br",
                                         Framing::closing));
    const std::pair<std::string, std::string> refused[] = {
        {"/line-after", "The body's gzip encoding could not be decoded: bytes follow the end of the gzip stream"},
        {"/junk-after", "The body's br encoding could not be decoded: bytes follow the end of the br stream"},
        {"/no-trailer", "The body's gzip encoding could not be decoded: the gzip stream stops before its end"},
        {"/listed-cut", "The body's gzip, br encoding could not be decoded: the gzip stream stops before its end"},
    };
    for (const auto& [path, message] : refused) expectRefused(path, message);
}

}  // namespace
