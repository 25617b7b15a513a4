// What counts as a URL where the web application hands one over: the browser
// opens only URLs, and the share sheet shares only URLs.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// Each row pairs a text with whether it counts as a URL. The false rows cover a bracketed host
// left open or followed by something other than a port, a space or tab anywhere, brackets in the
// path, a percent sign without two hex digits, a second '#', and a port above 65535.
const struct UrlCase {
    std::string text;
    bool isUrl;
} kUrlCases[] = {
    {"https://example.com/a?q=1#top", true},
    {"http://[::1]:8080/x", true},
    {"https://user@example.com:8443/p%20q", true},
    {"http://[::1", false},
    {"http://[::1]x/", false},
    {"https://example.com/a b", false},
    {" https://example.com/", false},
    {"https://example.com/\t", false},
    {"https://exa mple.com/", false},
    {"https://example.com/a[1]", false},
    {"https://example.com/%zz", false},
    {"https://example.com/#a#b", false},
    {"http://example.com:99999/", false},
};

// A non-URL is rejected and the simulated browser shows nothing. A URL is shown exactly as given,
// then the "done" action closes it so the next row starts with nothing shown.
TEST(UrlE2E, TheBrowserOpensOnlyUrls) {
    ProgramHarness program;
    for (const auto& c : kUrlCases) {
        auto opened = program.call("Browser.open", {{"url", c.text}});
        if (!c.isUrl) {
            EXPECT_EQ(opened["error"]["message"], "Must provide a valid URL to open") << c.text;
            EXPECT_EQ(program.call("sim/browser")["result"]["shown"], false) << c.text;
            continue;
        }
        ASSERT_TRUE(opened.contains("result")) << c.text << ": " << opened;
        auto shown = program.call("sim/browser")["result"];
        EXPECT_EQ(shown["url"], c.text);
        program.call("sim/browser", {{"action", "done"}});
    }
}

// The text goes in both as url and as the only file. A non-URL gets the "at least url, text or
// files" rejection, so both were dropped. A URL puts two url items on the sheet, and cancelling
// the sheet rejects the waiting call with "Share canceled".
TEST(UrlE2E, TheShareSheetSharesOnlyUrls) {
    ProgramHarness program;
    for (const auto& c : kUrlCases) {
        int id = program.send("Share.share", {{"url", c.text}, {"files", {c.text}}});
        if (!c.isUrl) {
            EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "Must provide at least url, text or files") << c.text;
            continue;
        }
        program.call("Share.canShare");  // the sheet's main-queue step ran before this answer
        auto sheet = program.call("sim/share")["result"];
        EXPECT_EQ(sheet["items"], (json{{{"url", c.text}}, {{"url", c.text}}})) << c.text;
        program.call("sim/share", {{"completed", false}});
        EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "Share canceled") << c.text;
    }
}

}  // namespace
