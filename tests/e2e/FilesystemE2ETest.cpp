// The filesystem plugin over the transport, as the web application uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sets "directory" to DOCUMENTS, replacing any value the caller gave, so each path below resolves
// under device/home/Documents. Options is taken by value, so the caller's object is left
// unchanged.
json inDocuments(json options) {
    options["directory"] = "DOCUMENTS";
    return options;
}

TEST(FilesystemE2E, FilesAndFoldersOverTheTransport) {
    ProgramHarness program;
    // Every path the test checks on disk lies below the harness's root, and DOCUMENTS maps to
    // device/home/Documents there.
    const fs::path documents = program.root() / "device/home/Documents";
    const std::string documentsUri = "file://" + documents.string();

    // Write, append and read back.
    auto written = program.call("Filesystem.writeFile",
                                inDocuments({{"path", "notes/today.txt"}, {"data", "caf\u00e9 "}, {"encoding", "utf8"},
                                             {"recursive", true}}));
    EXPECT_EQ(written["result"]["uri"], documentsUri + "/notes/today.txt");
    // appendFile without "encoding" takes its data as base64. The content check below shows the
    // decoded bytes joined after the written text.
    EXPECT_EQ(program.call("Filesystem.appendFile",
                           inDocuments({{"path", "notes/today.txt"}, {"data", "b2xl"}}))["result"],
              json::object());
    // The é is stored as its two UTF-8 bytes, so the file holds 3 + 2 + 1 + 3 = 9 bytes.
    EXPECT_EQ(fileContent(documents / "notes/today.txt"), "caf\xC3\xA9 ole");
    // readFile without "encoding" answers with the file's bytes in base64.
    EXPECT_EQ(program.call("Filesystem.readFile", inDocuments({{"path", "notes/today.txt"}}))["result"]["data"],
              "Y2Fmw6kgb2xl");

    // A chunked read: each chunk a repeat answer, then the end marker as the answer.
    int reading = program.send("Filesystem.readFileInChunks",
                               inDocuments({{"path", "notes/today.txt"}, {"chunkSize", 4}, {"encoding", "utf8"}}));
    // The answer to the request itself comes last, with empty data as the end marker. The chunks
    // arrive before it as "callback" notifications that carry the request's id.
    auto end = program.waitForAnswer(reading);
    EXPECT_EQ(end["result"], (json{{"data", ""}}));
    std::vector<std::string> chunks;
    // Only callbacks carrying this request's id are gathered, so other notifications in the stream
    // do not mix in.
    for (const auto& message : program.notifications()) {
        if (message.value("method", "") == "callback" && message["params"]["id"] == reading) {
            chunks.push_back(message["params"]["result"]["data"]);
        }
    }
    // The chunks show 4-byte reads that keep a UTF-8 sequence whole. Bytes 0..3 end in é's first
    // byte, so "caf" goes out and that byte is carried over. It joins bytes 4..7 to give the
    // 5-byte second chunk, and the last byte "e" is the third chunk.
    EXPECT_EQ(chunks, (std::vector<std::string>{"caf", "\xC3\xA9 ol", "e"}));

    // Attributes and listings.
    auto item = program.call("Filesystem.stat", inDocuments({{"path", "notes/today.txt"}}))["result"];
    EXPECT_EQ(item["name"], "today.txt");
    EXPECT_EQ(item["type"], "file");
    // Size counts bytes, not characters: 9, as counted above, not 8.
    EXPECT_EQ(item["size"], 9);
    EXPECT_EQ(item["uri"], documentsUri + "/notes/today.txt");
    auto listing = program.call("Filesystem.readdir", inDocuments({{"path", "notes"}}))["result"]["files"];
    ASSERT_EQ(listing.size(), 1u);
    // A readdir entry has the same fields and values as stat's answer for that item.
    EXPECT_EQ(listing[0], item);

    // Copy, rename and delete.
    EXPECT_EQ(program.call("Filesystem.copy", inDocuments({{"from", "notes/today.txt"}, {"to", "copy.txt"}}))["result"],
              (json{{"uri", documentsUri + "/copy.txt"}}));
    // The copy made in Documents is found through DATA, so DATA resolves to the same folder here.
    // toDirectory CACHE moves it to device/home/Library/Caches, as the next two checks show.
    EXPECT_EQ(program.call("Filesystem.rename", {{"from", "copy.txt"}, {"to", "moved.txt"}, {"directory", "DATA"},
                                                 {"toDirectory", "CACHE"}})["result"],
              json::object());
    EXPECT_EQ(fileContent(program.root() / "device/home/Library/Caches/moved.txt"), "caf\xC3\xA9 ole");
    EXPECT_FALSE(fs::exists(documents / "copy.txt"));
    // Success answers with an empty object, as appendFile and rename do.
    EXPECT_EQ(program.call("Filesystem.deleteFile", inDocuments({{"path", "notes/today.txt"}}))["result"],
              json::object());
    EXPECT_FALSE(fs::exists(documents / "notes/today.txt"));

    // Errors carry their codes; nothing leaves the app's folders.
    auto missing = program.call("Filesystem.stat", inDocuments({{"path", "notes/today.txt"}}))["error"];
    // A stat of the file just deleted gives the plugin's not-found code.
    EXPECT_EQ(missing["data"]["code"], "QV-PLUG-FILE-0008");
    // With no "directory", a file URI is taken as an absolute path. One outside the app's folders
    // is refused, and the message quotes the path as given.
    auto outside = program.call("Filesystem.readFile", {{"path", "file:///etc/passwd"}})["error"];
    EXPECT_EQ(outside["data"]["code"], "QV-PLUG-FILE-0006");
    EXPECT_EQ(outside["message"], "Invalid 'file:///etc/passwd' path.");
    // The refusal comes from the missing chunkSize, not from the missing file "x": the code is
    // 0005, not the 0008 a missing item gives.
    auto chunkless = program.call("Filesystem.readFileInChunks", inDocuments({{"path", "x"}}))["error"];
    EXPECT_EQ(chunkless["data"]["code"], "QV-PLUG-FILE-0005");
    // checkPermissions is called with no options at all.
    EXPECT_EQ(program.call("Filesystem.checkPermissions")["result"], (json{{"publicStorage", "granted"}}));
}

// A NUL in the caller's text is part of it: the message quotes it whole.
TEST(FilesystemE2E, MessagesQuoteTextsHoldingNulWhole) {
    using namespace std::string_literals;
    ProgramHarness program;
    // The s suffix builds each std::string from the whole literal, so the NUL and the bytes after
    // it stay in the text. A plain char pointer would stop at the NUL.
    const struct {
        std::string method;
        json options;
        std::string code;
        std::string message;
    } cases[] = {
        {"readFile", inDocuments({{"path", "ten\0.bin"s}}), "QV-PLUG-FILE-0006", "Invalid 'ten\0.bin' path."s},
        {"writeFile", inDocuments({{"path", "a\0b"s}, {"data", "x"}, {"encoding", "utf8"}}), "QV-PLUG-FILE-0006",
         "Invalid 'a\0b' path."s},
        {"stat", {{"path", "file:///etc/\0passwd"s}}, "QV-PLUG-FILE-0006", "Invalid 'file:///etc/\0passwd' path."s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Every method is reached through the same "Filesystem." prefix; SCOPED_TRACE names the
        // failing case.
        auto error = program.call("Filesystem." + c.method, c.options)["error"];
        EXPECT_EQ(error["data"]["code"], c.code);
        EXPECT_EQ(error["message"], c.message);
    }
    // The writeFile case must not have made "a", which is what a path cut short at the NUL would
    // name.
    EXPECT_FALSE(fs::exists(program.root() / "device/home/Documents/a"));
    // A rejection of the runtime's own quotes the text whole too.
    EXPECT_EQ(program.call("Filesystem.read\0File"s)["error"]["message"], "Method not found: Filesystem.read\0File"s);
}

// downloadFile from a server of the test's own: the answer, "progress"
// events, rejections with their codes, and cookies kept below the device root.
TEST(FilesystemDownloadE2E, DownloadsWithProgressEventsAndRejections) {
    LocalHttpServer server;
    // This route gives no length for its body: the last progress event reports contentLength 0
    // while bytes counts all 24.
    server.route("/chunked", LocalHttpServer::chunkedBody("a body of unknown length"));
    server.route("/missing", LocalHttpServer::notFound());
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // Registering before any download lets the first download's events show up among the
    // notifications.
    program.call("Filesystem.addListener", {{"eventName", "progress"}});

    const std::string url = server.url("/chunked");
    // With no "directory", the download lands under Documents, as the expected path shows.
    const json answer =
        program.call("Filesystem.downloadFile", {{"url", url}, {"path", "in/file.txt"}, {"progress", true}});
    EXPECT_EQ(answer["result"], (json{{"path", "file://" + (documents / "in/file.txt").string()}}));
    EXPECT_EQ(fileContent(documents / "in/file.txt"), "a body of unknown length");
    std::vector<json> progress;
    for (const auto& message : program.notifications()) {
        if (isEvent(message, "Filesystem", "progress")) progress.push_back(message["params"]["data"]);
    }
    ASSERT_FALSE(progress.empty());
    // bytes is the length of "a body of unknown length": 24.
    EXPECT_EQ(progress.back(), (json{{"url", url}, {"bytes", 24}, {"contentLength", 0}}));

    // Without "progress" no event is sent.
    const std::size_t events = progress.size();
    program.call("Filesystem.downloadFile", {{"url", url}, {"path", "quiet.txt"}});
    std::size_t after = 0;
    for (const auto& message : program.notifications()) after += isEvent(message, "Filesystem", "progress");
    EXPECT_EQ(after, events);

    struct Case {
        json options;
        std::string message;
        std::optional<std::string> code;
    };
    // Refusals of bad options carry no code; only the failed fetch from /missing carries DOWNLOAD.
    // "../outside.txt" climbs out of Documents and gets the same message as a missing path.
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
            // On a const json, operator[] with an absent key is undefined, so "data" is read only
            // after contains finds it.
            EXPECT_FALSE(error.contains("data") && error["data"].contains("code")) << error;
        }
    }
    // None of the refused calls wrote its file, whether inside Documents or above it.
    EXPECT_FALSE(fs::exists(documents / "x.txt"));
    EXPECT_FALSE(fs::exists(program.root() / "device/home/outside.txt"));
}

class FilesystemDownloadCookiesE2E : public DeviceRootTest {
protected:
    // The prefix names the device root that DeviceRootTest provides as root_.
    FilesystemDownloadCookiesE2E() : DeviceRootTest("pellora-download-") {}
    ProgramHarness& start() {
        // The earlier program is destroyed before the next one is made, so two runs never work on
        // root_ at once.
        program_.reset();
        // Every run gets the same root_, so what one run keeps on disk the next run reads.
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
    // The first run has already written its cookies below the device root before the second
    // starts.
    EXPECT_TRUE(fs::exists(root_ / "device/system/cookies/cookies.txt"));
    // A new program: the cookie can reach the server only if it is read back from disk.
    EXPECT_TRUE(
        start().call("Filesystem.downloadFile", {{"url", server.url("/file")}, {"path", "f.txt"}}).contains("result"));
    // back() is the request of the second download, the last one the server received.
    EXPECT_EQ(server.receivedRequests().back().header("Cookie"), "session=abc");
}

}  // namespace
