// What the filesystem plugin takes as a write's data, and the names it keeps
// for the program's own temporaries, over the transport.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(FilesystemDataE2E, DataUrlsAreReadAsRfc2397WritesThem) {
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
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
    for (const std::string data : {"data:text/plain;base64", "data:;base64,no base64!", "no base64!"}) {
        const json answer = program.call("Filesystem.appendFile", {{"path", "d.txt"}, {"directory", "DATA"}, {"data", data}});
        EXPECT_EQ(answer["error"]["data"]["code"], "QV-PLUG-FILE-0005") << data;
        EXPECT_EQ(answer["error"]["message"], "The 'appendFile' input parameters aren't valid.") << data;
    }
    EXPECT_EQ(fileContent(documents / "d.txt"), "");
}

TEST(FilesystemNamesE2E, TheProgramsTemporaryNamesAreNoTargets) {
    ProgramHarness program;
    const fs::path home = program.root() / "device/home";
    const std::string temporary = ".pellora.notes.txt.part-Ab12Cd";
    ASSERT_TRUE(program.call("Filesystem.writeFile", {{"path", "mine.txt"}, {"directory", "TEMPORARY"}, {"data", "bWluZQ=="}})
                    .contains("result"));
    LocalHttpServer server;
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
    EXPECT_FALSE(fs::exists(home / "tmp" / temporary));
    EXPECT_FALSE(fs::exists(home / "Library/Caches" / temporary));
    EXPECT_FALSE(fs::exists(home / "Documents/.pellora.staging"));
    EXPECT_EQ(fileContent(home / "tmp/mine.txt"), "mine");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
