// The in-app browser over the transport, driven by sim/browser.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

TEST(BrowserE2E, OpenLoadDoneAndClose) {
    ProgramHarness program;
    // Listeners are added first so the events awaited below are delivered.
    for (const char* e : {"browserPageLoaded", "browserFinished"}) program.call("Browser.addListener", {{"eventName", e}});

    // An ftp URL is refused as undisplayable, while text that is not a URL at all gets its own
    // message.
    EXPECT_EQ(program.call("Browser.open", {{"url", "ftp://example.com"}})["error"]["message"], "Unable to display URL");
    EXPECT_EQ(program.call("Browser.open", {{"url", "not a url"}})["error"]["message"], "Must provide a valid URL to open");

    auto opened = program.call("Browser.open", {{"url", "https://example.com/page"}, {"toolbarColor", "#336699"}});
    ASSERT_EQ(opened["result"], nlohmann::json::object()) << opened;
    auto shown = program.call("sim/browser")["result"];
    EXPECT_EQ(shown["shown"], true);
    EXPECT_EQ(shown["url"], "https://example.com/page");
    EXPECT_EQ(shown["toolbarColor"], "#336699");
    // No presentation style was asked for, so the default is reported.
    EXPECT_EQ(shown["presentationStyle"], 0);

    // A second open while a browser is shown is refused with the same message as an unsupported
    // URL.
    EXPECT_EQ(program.call("Browser.open", {{"url", "https://example.com/other"}})["error"]["message"],
              "Unable to display URL");
    // A failed load still sends browserPageLoaded.
    program.call("sim/browser", {{"action", "loadFailed"}});
    program.waitForEvent("Browser", "browserPageLoaded");
    // The user's done closes the browser and sends browserFinished, after which close has no
    // window left to act on.
    program.call("sim/browser", {{"action", "done"}});
    program.waitForEvent("Browser", "browserFinished");
    EXPECT_EQ(program.call("sim/browser")["result"]["shown"], false);
    EXPECT_EQ(program.call("Browser.close")["error"]["message"], "No active window to close!");

    // A popover closed by the web application: no event, and the next open succeeds.
    auto popover = program.call("Browser.open", {{"url", "http://example.com"}, {"presentationStyle", "popover"},
                                                 {"width", 400}, {"height", 300}});
    ASSERT_TRUE(popover.contains("result")) << popover;
    auto described = program.call("sim/browser")["result"];
    EXPECT_EQ(described["presentationStyle"], 7);
    // The requested width and height are reported as floating-point preferred sizes.
    EXPECT_EQ(described["preferredWidth"], 400.0);
    EXPECT_EQ(described["preferredHeight"], 300.0);
    EXPECT_EQ(program.call("Browser.close")["result"], nlohmann::json::object());
    // Closed by close, so there is nothing left for the user's done to act on.
    EXPECT_EQ(program.call("sim/browser", {{"action", "done"}})["error"]["message"], "No browser is shown");
    program.collect();
    int finished = 0;
    // isEvent gives a bool, counted as 0 or 1; none of the collected notifications may be
    // browserFinished.
    for (const auto& n : program.notifications()) finished += isEvent(n, "Browser", "browserFinished");
    EXPECT_EQ(finished, 0);
    // A browser closed by close does not block the next open.
    EXPECT_TRUE(program.call("Browser.open", {{"url", "https://example.com"}}).contains("result"));
}

}  // namespace
