// The share sheet over the transport, ended by sim/share.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

// The share call's main-queue step was queued before canShare answered, so
// the sheet is on screen by the time a simulator method runs.
void waitForSheet(ProgramHarness& program) { program.call("Share.canShare"); }

TEST(ShareE2E, CompletedCanceledAndBusy) {
    ProgramHarness program;
    EXPECT_EQ(program.call("Share.canShare")["result"]["value"], true);
    // A url that is no link is left out, and with nothing else given the call is refused.
    EXPECT_EQ(program.call("Share.share", {{"url", "not a link"}})["error"]["message"],
              "Must provide at least url, text or files");

    const std::string file = "file://" + (program.root() / "device/home/tmp/a.pdf").string();
    // send does not wait for the answer, which only comes once the sheet is ended; the id is kept
    // to collect it later.
    int first = program.send("Share.share", {{"text", "Look"},
                                             {"url", "https://example.com"},
                                             {"title", "Subject"},
                                             {"files", {file, 3}}});
    waitForSheet(program);
    auto sheet = program.call("sim/share")["result"];
    EXPECT_EQ(sheet["shown"], true);
    EXPECT_EQ(sheet["subject"], "Subject");
    // The title becomes the sheet's subject, the items run text, url, then files, and the number 3
    // in files is left out.
    EXPECT_EQ(sheet["items"], (nlohmann::json{{{"text", "Look"}}, {{"url", "https://example.com"}},
                                              {{"url", file}}}));

    // While the sheet is up a second share is refused at once and the first stays pending.
    EXPECT_EQ(program.call("Share.share", {{"text", "again"}})["error"]["message"],
              "Can't share while sharing is in progress");
    // Ending the sheet as completed answers the first call with the activity type given here.
    program.call("sim/share", {{"completed", true}, {"activityType", "com.example.copy"}});
    EXPECT_EQ(program.waitForAnswer(first)["result"], (nlohmann::json{{"activityType", "com.example.copy"}}));

    int second = program.send("Share.share", {{"text", "two"}});
    waitForSheet(program);
    program.call("sim/share", {{"completed", false}});
    EXPECT_EQ(program.waitForAnswer(second)["error"]["message"], "Share canceled");

    int third = program.send("Share.share", {{"text", "three"}});
    waitForSheet(program);
    program.call("sim/share", {{"error", "Disk full"}});
    // The simulator's error text is not passed on: the app gets this fixed message.
    EXPECT_EQ(program.waitForAnswer(third)["error"]["message"], "Error sharing item");
    // After the error the sheet is no longer shown.
    EXPECT_EQ(program.call("sim/share")["result"]["shown"], false);
}

nlohmann::json presented(ProgramHarness& program) {
    // The screens presented by the first window; the tests below use its size to see whether a
    // share stacked a sheet.
    return program.call("sim/uiState")["result"]["windows"][0]["presented"];
}

// Any screen over the host refuses a share instead of stacking a sheet on it;
// once that screen has gone, sharing works again.
TEST(ShareE2E, RefusedWhileAnotherScreenIsShown) {
    ProgramHarness program;
    ASSERT_TRUE(program.call("Browser.open", {{"url", "https://example.com/"}}).contains("result"));
    // With the browser up, the share is refused with the same message as a share in progress, and
    // no sheet is added.
    EXPECT_EQ(program.call("Share.share", {{"text", "t"}})["error"]["message"], "Can't share while sharing is in progress");
    EXPECT_EQ(presented(program).size(), 1u);
    EXPECT_EQ(program.call("sim/browser")["result"]["shown"], true);

    EXPECT_TRUE(program.call("Browser.close").contains("result"));
    int shared = program.send("Share.share", {{"text", "t"}});
    waitForSheet(program);
    EXPECT_EQ(program.call("sim/share")["result"]["shown"], true);
    program.call("sim/share", {{"completed", true}, {"activityType", "copy"}});
    EXPECT_EQ(program.waitForAnswer(shared)["result"]["activityType"], "copy");

    // The privacy screen's cover, put up when the app resigns active.
    program.call("sim/appState", {{"state", "inactive"}});
    ASSERT_EQ(presented(program).size(), 1u);
    // The one presented screen is the cover, identified by this presentation style value.
    EXPECT_EQ(presented(program)[0]["modalPresentationStyle"], 5);
    EXPECT_EQ(program.call("Share.share", {{"text", "t"}})["error"]["message"], "Can't share while sharing is in progress");
    EXPECT_EQ(presented(program).size(), 1u);
    program.call("sim/appState", {{"state", "active"}});
    // Becoming active again takes the cover down, leaving nothing presented.
    EXPECT_EQ(presented(program), nlohmann::json::array());
}

}  // namespace
