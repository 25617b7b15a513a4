// The filesystem plugin over the transport, as the web application uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json inDocuments(json options) {
    options["directory"] = "DOCUMENTS";
    return options;
}

TEST(FilesystemE2E, FilesAndFoldersOverTheTransport) {
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    const std::string documentsUri = "file://" + documents.string();

    // Write, append and read back.
    auto written = program.call("Filesystem.writeFile",
                                inDocuments({{"path", "notes/today.txt"}, {"data", "caf\u00e9 "}, {"encoding", "utf8"},
                                             {"recursive", true}}));
    EXPECT_EQ(written["result"]["uri"], documentsUri + "/notes/today.txt");
    EXPECT_EQ(program.call("Filesystem.appendFile",
                           inDocuments({{"path", "notes/today.txt"}, {"data", "b2xl"}}))["result"],
              json::object());
    EXPECT_EQ(fileContent(documents / "notes/today.txt"), "caf\xC3\xA9 ole");
    EXPECT_EQ(program.call("Filesystem.readFile", inDocuments({{"path", "notes/today.txt"}}))["result"]["data"],
              "Y2Fmw6kgb2xl");

    // A chunked read: each chunk a repeat answer, then the end marker as the answer.
    int reading = program.send("Filesystem.readFileInChunks",
                               inDocuments({{"path", "notes/today.txt"}, {"chunkSize", 4}, {"encoding", "utf8"}}));
    auto end = program.waitForAnswer(reading);
    EXPECT_EQ(end["result"], (json{{"data", ""}}));
    std::vector<std::string> chunks;
    for (const auto& message : program.notifications()) {
        if (message.value("method", "") == "callback" && message["params"]["id"] == reading) {
            chunks.push_back(message["params"]["result"]["data"]);
        }
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"caf", "\xC3\xA9 ol", "e"}));

    // Attributes and listings.
    auto item = program.call("Filesystem.stat", inDocuments({{"path", "notes/today.txt"}}))["result"];
    EXPECT_EQ(item["name"], "today.txt");
    EXPECT_EQ(item["type"], "file");
    EXPECT_EQ(item["size"], 9);
    EXPECT_EQ(item["uri"], documentsUri + "/notes/today.txt");
    auto listing = program.call("Filesystem.readdir", inDocuments({{"path", "notes"}}))["result"]["files"];
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0], item);

    // Copy, rename and delete.
    EXPECT_EQ(program.call("Filesystem.copy", inDocuments({{"from", "notes/today.txt"}, {"to", "copy.txt"}}))["result"],
              (json{{"uri", documentsUri + "/copy.txt"}}));
    EXPECT_EQ(program.call("Filesystem.rename", {{"from", "copy.txt"}, {"to", "moved.txt"}, {"directory", "DATA"},
                                                 {"toDirectory", "CACHE"}})["result"],
              json::object());
    EXPECT_EQ(fileContent(program.root() / "device/home/Library/Caches/moved.txt"), "caf\xC3\xA9 ole");
    EXPECT_FALSE(fs::exists(documents / "copy.txt"));
    EXPECT_EQ(program.call("Filesystem.deleteFile", inDocuments({{"path", "notes/today.txt"}}))["result"],
              json::object());
    EXPECT_FALSE(fs::exists(documents / "notes/today.txt"));

    // Errors carry their codes; nothing leaves the app's folders.
    auto missing = program.call("Filesystem.stat", inDocuments({{"path", "notes/today.txt"}}))["error"];
    EXPECT_EQ(missing["data"]["code"], "QV-PLUG-FILE-0008");
    auto outside = program.call("Filesystem.readFile", {{"path", "file:///etc/passwd"}})["error"];
    EXPECT_EQ(outside["data"]["code"], "QV-PLUG-FILE-0006");
    EXPECT_EQ(outside["message"], "Invalid 'file:///etc/passwd' path.");
    auto chunkless = program.call("Filesystem.readFileInChunks", inDocuments({{"path", "x"}}))["error"];
    EXPECT_EQ(chunkless["data"]["code"], "QV-PLUG-FILE-0005");
    EXPECT_EQ(program.call("Filesystem.checkPermissions")["result"], (json{{"publicStorage", "granted"}}));
}

}  // namespace
