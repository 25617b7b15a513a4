// downloadFile of a body the server encoded: the file is the decoded body,
// the progress names no length for it, the request asks for every encoding
// (or sends the app's own Accept-Encoding), and a body that cannot be
// decoded is refused with the file that was there kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A report of 3,540,000 bytes of numbered lines.
std::string report() {
    std::string text;
    for (int line = 0; text.size() < 3'540'000; ++line) text += "line " + std::to_string(line) + " of the stock report\n";
    text.resize(3'540'000);
    return text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

class FilesystemDownloadEncodingE2E : public ::testing::Test {
protected:
    FilesystemDownloadEncodingE2E() { program.call("Filesystem.addListener", {{"eventName", "progress"}}); }

    // The "progress" events of the URL so far.
    std::vector<json> progressOf(const std::string& url) const {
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
        return BodyEncodings::namesOfList(server.receivedRequests().back().header("Accept-Encoding").value_or(""));
    }

    fs::path documents() const { return program.root() / "device/home/Documents"; }

    LocalHttpServer server;
    ProgramHarness program;
};

TEST_F(FilesystemDownloadEncodingE2E, TheFileIsTheDecodedBodyWithNoLengthInItsProgress) {
    const std::string text = report();
    server.route("/gzip/report.txt", LocalHttpServer::encoded(BodyEncodings::gzip(text), "gzip"));
    server.route("/plain/report.txt", LocalHttpServer::ok(text));
    const std::set<std::string> everyEncoding{"deflate", "gzip", "br", "zstd"};

    ASSERT_TRUE(download("/gzip/report.txt", "gzip.txt").contains("result"));
    EXPECT_TRUE(fileContent(documents() / "gzip.txt") == text);
    EXPECT_EQ(encodingsAsked(), everyEncoding);
    const auto encoded = progressOf(server.url("/gzip/report.txt"));
    ASSERT_FALSE(encoded.empty());
    for (const json& event : encoded) EXPECT_EQ(event["contentLength"], 0) << event;
    EXPECT_EQ(encoded.back()["bytes"], text.size());

    ASSERT_TRUE(download("/plain/report.txt", "plain.txt").contains("result"));
    EXPECT_TRUE(fileContent(documents() / "plain.txt") == text);
    EXPECT_EQ(encodingsAsked(), everyEncoding);
    const auto plain = progressOf(server.url("/plain/report.txt"));
    ASSERT_FALSE(plain.empty());
    for (const json& event : plain) {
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
    server.route("/listed", LocalHttpServer::encoded(BodyEncodings::gzip("squeezed"), "gzip, compress"));
    server.route("/junk", LocalHttpServer::encoded(std::string("\x1f\x8b\x08\x00", 4) + std::string(200, '\xa5'), "gzip"));
    ASSERT_TRUE(program
                    .call("Filesystem.writeFile",
                          {{"path", "kept.txt"}, {"directory", "DOCUMENTS"}, {"data", "old"}, {"encoding", "utf8"}})
                    .contains("result"));

    const struct Case {
        std::string path;
        std::string message;
        bool engineWordsFollow = false;  // the message is the beginning, the engine's words come after it
    } cases[] = {
        {"/compress", "The body's Content-Encoding \"compress\" cannot be decoded"},
        {"/listed", "The body's Content-Encoding \"gzip, compress\" cannot be decoded"},
        {"/junk", "The body's gzip encoding could not be decoded: ", true},
    };
    for (const auto& c : cases) {
        const json error = download(c.path, "kept.txt")["error"];
        const std::string message = error.value("message", "");
        if (c.engineWordsFollow) {
            EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << c.path << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.path;
        }
        EXPECT_EQ(error["data"]["code"], "DOWNLOAD") << c.path;
        EXPECT_EQ(fileContent(documents() / "kept.txt"), "old") << c.path;
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"kept.txt"}) << c.path;
        EXPECT_EQ(namesIn(program.root() / "device/home/tmp"), std::vector<std::string>{}) << c.path;
    }
}

}  // namespace
