// What the filesystem plugin takes as a write's data, and the names it keeps
// for the program's own temporaries, over the transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(FilesystemDataE2E, DataUrlsAreReadAsRfc2397WritesThem) {
    // "DATA" is the Documents folder here: every write goes to Documents/d.txt, and each one
    // replaces the file that was there.
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // Plain base64 and data URLs are both accepted. The scheme and the base64 marker may be in any
    // case, the text is percent-decoded, and only the first comma ends the header, so "a,b" is
    // kept whole; "data:," writes an empty file.
    const std::pair<std::string, std::string> written[] = {
        {"aGVsbG8=", "hello"},
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"DATA:text/plain;BASE64,aGVsbG8=", "hello"},
        {"data:,hello%20world", "hello world"},
        {"Data:text/plain;charset=UTF-8,caf%C3%A9%2C%20ol%C3%A9", "caf\xC3\xA9, ol\xC3\xA9"},
        {"data:text/csv,a,b", "a,b"},
        {"data:,", ""},
    };
    for (const auto& [data, bytes] : written) {
        const json answer = program.call("Filesystem.writeFile", {{"path", "d.txt"}, {"directory", "DATA"}, {"data", data}});
        EXPECT_TRUE(answer.contains("result")) << data << ": " << answer;
        EXPECT_EQ(fileContent(documents / "d.txt"), bytes) << data;
    }
    // Refused before anything is written: the file keeps what it holds.
    ASSERT_TRUE(program.call("Filesystem.writeFile", {{"path", "d.txt"}, {"directory", "DATA"}, {"data", "a2VwdA=="}})
                    .contains("result"));
    for (const std::string method : {"writeFile", "appendFile"}) {
        // A header with no comma, bytes that are not base64, or an empty base64 payload is
        // refused, even though "data:," with no base64 marker writes an empty file.
        for (const std::string data : {"data:text/plain;base64", "data:;base64,no base64!", "no base64!", "data:;base64,",
                                       "data:text/plain;base64,"}) {
            const json answer = program.call("Filesystem." + method, {{"path", "d.txt"}, {"directory", "DATA"}, {"data", data}});
            EXPECT_EQ(answer["error"]["data"]["code"], "QV-PLUG-FILE-0005") << method << " " << data;
            EXPECT_EQ(answer["error"]["message"], "The '" + method + "' input parameters aren't valid.") << data;
        }
    }
    EXPECT_EQ(fileContent(documents / "d.txt"), "kept");
}

TEST(FilesystemNamesE2E, TheProgramsTemporaryNamesAreNoTargets) {
    ProgramHarness program;
    const fs::path home = program.root() / "device/home";
    // This has the form the program uses for its own temporaries, ".pellora.<name>.part-<suffix>".
    const std::string temporary = ".pellora.notes.txt.part-Ab12Cd";
    ASSERT_TRUE(program.call("Filesystem.writeFile", {{"path", "mine.txt"}, {"directory", "TEMPORARY"}, {"data", "bWluZQ=="}})
                    .contains("result"));
    LocalHttpServer server;
    // The route exists so that a download which got past the name check would show up as a request
    // to the server.
    server.route("/file", LocalHttpServer::ok("downloaded"));
    struct Refused {
        const char* method;
        json options;
        std::string path;
    };
    const Refused refused[] = {
        {"writeFile", {{"path", temporary}, {"directory", "TEMPORARY"}, {"data", "eA=="}}, temporary},
        {"appendFile", {{"path", "file://" + (home / "tmp" / temporary).string()}, {"data", "eA=="}},
         "file://" + (home / "tmp" / temporary).string()},
        {"mkdir", {{"path", ".pellora.staging"}, {"directory", "DATA"}}, ".pellora.staging"},
        {"copy", {{"from", "mine.txt"}, {"to", "sub/" + temporary}, {"directory", "TEMPORARY"}}, "sub/" + temporary},
        {"rename", {{"from", "mine.txt"}, {"to", temporary}, {"directory", "TEMPORARY"}, {"toDirectory", "CACHE"}},
         temporary},
        {"downloadFile", {{"url", server.url("/file")}, {"path", temporary}, {"directory", "CACHE"}}, temporary},
    };
    for (const Refused& row : refused) {
        const json answer = program.call(std::string("Filesystem.") + row.method, row.options);
        EXPECT_EQ(answer["error"]["data"]["code"], "QV-PLUG-FILE-0006") << row.method << ": " << answer;
        EXPECT_EQ(answer["error"]["message"], "Invalid '" + row.path + "' path.") << row.method;
    }
    // The refused calls must have created nothing, neither in tmp nor in Caches nor in Documents.
    EXPECT_FALSE(fs::exists(home / "tmp" / temporary));
    EXPECT_FALSE(fs::exists(home / "Library/Caches" / temporary));
    EXPECT_FALSE(fs::exists(home / "Documents/.pellora.staging"));
    // The source file of the refused copy and rename is still where it was.
    EXPECT_EQ(fileContent(home / "tmp/mine.txt"), "mine");
    EXPECT_TRUE(server.requests().empty());
}

// The database plugin sweeps its folder (Documents by default) at start: of
// what the web application writes there, it takes nothing, and what it
// would take is refused as a name.
class FilesystemNamesOnRootE2E : public DeviceRootTest {
protected:
    FilesystemNamesOnRootE2E() : DeviceRootTest("pellora-names-e2e-") {}
};

TEST_F(FilesystemNamesOnRootE2E, NoSweepRemovesAFileTheWebApplicationWrote) {
    // These names resemble temporaries but are not of the program's own forms, so they can be
    // written. They are listed in sorted order because they are compared with a sorted listing
    // further down.
    const std::vector<std::string> accepted = {".mine.db-abc123.converting", ".notes.db.part-abc123", "a.db.restoring"};
    // These forms are the ones the sweep would remove, so writing under them is refused.
    const std::string refused[] = {
        ".pellora.x.part-abcdef-wal",     ".pellora.x.part-abcdef-journal",     ".notesSQLite.db.part-abc123",
        ".notesSQLite.db-abc123.converting", "notesSQLite.db.restoring-shm",
    };
    ProgramHarness& first = startOnRoot();
    for (const std::string& name : accepted) {
        const json answer = first.call("Filesystem.writeFile", {{"path", name}, {"directory", "DOCUMENTS"}, {"data", "dXNlciBkYXRh"}});
        EXPECT_TRUE(answer.contains("result")) << name << ": " << answer;
    }
    for (const std::string& name : refused) {
        const json answer = first.call("Filesystem.writeFile", {{"path", name}, {"directory", "DOCUMENTS"}, {"data", "eA=="}});
        EXPECT_EQ(answer["error"]["data"]["code"], "QV-PLUG-FILE-0006") << name << ": " << answer;
        EXPECT_EQ(answer["error"]["message"], "Invalid '" + name + "' path.") << name;
    }
    // The first program is ended, so that the second start runs the sweep on the files it left.
    first.closeInput();
    EXPECT_EQ(first.waitForExit(), 0);
    // What a stopped database operation leaves behind does go.
    for (const char* leftover : {".pellora.notesSQLite.db.part-Ab12Cd-wal", ".notesSQLite.db.part-Ab12Cd"}) {
        std::ofstream(documents() / leftover) << "left";
    }

    ProgramHarness& second = startOnRoot();
    // An empty path lists the top of Documents.
    const json listing = second.call("Filesystem.readdir", {{"path", ""}, {"directory", "DOCUMENTS"}});
    std::vector<std::string> names;
    for (const auto& file : listing["result"]["files"]) names.push_back(file["name"]);
    std::sort(names.begin(), names.end());
    // Only the accepted names remain, which shows that the leftovers were removed and that the web
    // application's files were kept.
    EXPECT_EQ(names, accepted);
    for (const std::string& name : accepted) EXPECT_EQ(fileContent(documents() / name), "user data") << name;
}

}  // namespace
