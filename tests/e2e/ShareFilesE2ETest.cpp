// Which files the share sheet hands to other apps, over the transport: only
// those of the app's folders and its bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(ShareFilesE2E, FilesOutsideTheAppsFoldersAreLeftOut) {
    ProgramHarness program;
    EXPECT_EQ(program.call("Share.canShare")["result"]["value"], true);  // the device's folders exist now
    const fs::path device = program.root() / "device";
    const std::string report = "file://" + (device / "home/Documents/report.pdf").string();
    const std::string shipped = "file://" + (device / "bundle/shipped.pdf").string();
    const std::string key = "file://" + (device / "system/keychain/device.key").string();
    const std::string climbing = "file://" + (device / "home/Documents").string() + "/../../system/vendor-id";
    fs::create_symlink(device / "system", device / "home/Documents/system");
    const std::string linked = "file://" + (device / "home/Documents/system/vendor-id").string();

    const json files = {report, key, climbing, linked, shipped, "https://example.com/x"};
    const int shared = program.send("Share.share", {{"text", "Look"}, {"url", key}, {"files", files}});
    program.call("Share.canShare");  // the sheet is on screen once this is answered
    EXPECT_EQ(program.call("sim/share")["result"]["items"],
              (json{{{"text", "Look"}}, {{"url", report}}, {{"url", shipped}}, {{"url", "https://example.com/x"}}}));
    program.call("sim/share", {{"completed", true}, {"activityType", "com.example.copy"}});
    EXPECT_EQ(program.waitForAnswer(shared)["result"], (json{{"activityType", "com.example.copy"}}));

    // Nothing left: the rejection of a call with nothing to share.
    const json nothing = program.call("Share.share", {{"url", key}, {"files", {climbing, linked}}, {"title", "Keys"}});
    EXPECT_EQ(nothing["error"]["message"], "Must provide at least url, text or files");
    EXPECT_EQ(program.call("sim/share")["result"]["shown"], false);
}

}  // namespace
