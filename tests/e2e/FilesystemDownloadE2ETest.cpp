// Filesystem.downloadFile over the transport from a server of the test's own:
// the answer, "progress" events, rejections with their codes, and cookies
// kept below the device root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The whole file is read in binary; a missing file gives an empty string.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FilesystemDownloadE2E, DownloadsWithProgressEventsAndRejections) {
    LocalHttpServer server;
    // The 24-byte body is sent in chunks, so the answer carries no Content-Length.
    server.route("/chunked", LocalHttpServer::chunkedBody("a body of unknown length"));
    server.route("/missing", LocalHttpServer::notFound());
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // Progress events are sent only once a listener for them has been added.
    program.call("Filesystem.addListener", {{"eventName", "progress"}});

    const std::string url = server.url("/chunked");
    const json answer =
        program.call("Filesystem.downloadFile", {{"url", url}, {"path", "in/file.txt"}, {"progress", true}});
    // With no directory given, the file goes below Documents; the folder "in" is created for it.
    EXPECT_EQ(answer["result"], (json{{"path", "file://" + (documents / "in/file.txt").string()}}));
    EXPECT_EQ(fileContent(documents / "in/file.txt"), "a body of unknown length");
    std::vector<json> progress;
    for (const auto& message : program.notifications()) {
        if (isEvent(message, "Filesystem", "progress")) progress.push_back(message["params"]["data"]);
    }
    ASSERT_FALSE(progress.empty());
    // For the chunked body the last event counts all 24 bytes, with a contentLength of 0.
    EXPECT_EQ(progress.back(), (json{{"url", url}, {"bytes", 24}, {"contentLength", 0}}));

    // Without "progress" no event is sent.
    const std::size_t events = progress.size();
    program.call("Filesystem.downloadFile", {{"url", url}, {"path", "quiet.txt"}});
    std::size_t after = 0;
    // Each bool adds 0 or 1, so this counts the progress events seen so far.
    for (const auto& message : program.notifications()) after += isEvent(message, "Filesystem", "progress");
    EXPECT_EQ(after, events);

    struct Case {
        json options;
        std::string message;
        std::optional<std::string> code;
    };
    // Missing or escaping arguments are refused without a code; only a failing server answer gets
    // "DOWNLOAD".
    const Case refused[] = {
        {{{"path", "x.txt"}}, "Must provide a URL", std::nullopt},
        {{{"url", url}}, "Invalid file path", std::nullopt},
        {{{"url", url}, {"path", "../outside.txt"}}, "Invalid file path", std::nullopt},
        {{{"url", server.url("/missing")}, {"path", "x.txt"}},
         "Error downloading file: " + server.url("/missing"), "DOWNLOAD"},
    };
    for (const Case& c : refused) {
        const json error = program.call("Filesystem.downloadFile", c.options)["error"];
        EXPECT_EQ(error["message"], c.message) << c.options;
        if (c.code) {
            EXPECT_EQ(error["data"]["code"], *c.code) << c.options;
        } else {
            EXPECT_FALSE(error.contains("data") && error["data"].contains("code")) << error;
        }
    }
    EXPECT_FALSE(fs::exists(documents / "x.txt"));
    EXPECT_FALSE(fs::exists(program.root() / "device/home/outside.txt"));
}

class FilesystemDownloadCookiesE2E : public DeviceRootTest {
protected:
    FilesystemDownloadCookiesE2E() : DeviceRootTest("pellora-download-") {}
    ProgramHarness& start() {
        program_.reset();
        // Every start uses root_ itself, so a later run sees the files an earlier run left on the
        // device.
        program_ = std::make_unique<ProgramHarness>(ProgramHarness::Options{{}, std::nullopt, root_});
        return *program_;
    }
};

TEST_F(FilesystemDownloadCookiesE2E, CookiesOfAnAnswerAreKeptAcrossRuns) {
    LocalHttpServer server;
    server.route("/login",
                 LocalHttpServer::Answer{200, "welcome", {{"Set-Cookie", "session=abc; Path=/; Max-Age=3600"}}});
    server.route("/file", LocalHttpServer::ok("bytes"));
    EXPECT_TRUE(start().call("Filesystem.downloadFile", {{"url", server.url("/login")}, {"path", "l.txt"}})
                    .contains("result"));
    // The cookie is kept below the device root, under system/cookies.
    EXPECT_TRUE(fs::exists(root_ / "device/system/cookies/cookies.txt"));
    EXPECT_TRUE(
        start().call("Filesystem.downloadFile", {{"url", server.url("/file")}, {"path", "f.txt"}}).contains("result"));
    // The second program, started fresh, sends the cookie the first one stored.
    EXPECT_EQ(server.receivedRequests().back().header("Cookie"), "session=abc");
}

}  // namespace
