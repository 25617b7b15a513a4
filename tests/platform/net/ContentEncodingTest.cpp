// A Content-Encoding as the program reads it: which lists it decodes, which
// change the body, and which answer's header counts after redirects and
// interim answers.
#include "platform/net/ContentEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Names are separated only by commas, trimmed of spaces and tabs, and compared without regard to
// case. Empty items are skipped, identity and none change nothing, and one unknown name makes the
// whole list undecodable. "gzip br" is a single unknown name, and an undecodable list also counts
// as changing the body.
TEST(ContentEncoding, ListsAreJudgedNameByName) {
    const struct Case {
        std::string value;
        bool undecodable;
        bool changesBody;
    } cases[] = {
        {"gzip", false, true},
        {"x-gzip", false, true},
        {"GZip", false, true},
        {"deflate", false, true},
        {"br", false, true},
        {"zstd", false, true},
        {"gzip, gzip", false, true},
        {" br ,\tgzip ", false, true},
        {"identity", false, false},
        {"Identity, , none", false, false},
        {"", false, false},
        {"compress", true, true},
        {"gzip, compress", true, true},
        {"x-compress", true, true},
        {"gzip br", true, true},
        {"identity, zstd", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentEncoding::namesUndecodable(c.value), c.undecodable) << '"' << c.value << '"';
        EXPECT_EQ(ContentEncoding::changesBody(c.value), c.changesBody) << '"' << c.value << '"';
    }
}

// Only the last answer's Content-Encoding counts. Repeated fields are joined with ", ", the value
// is trimmed, and fields whose names only contain Content-Encoding do not match.
TEST(ContentEncoding, TheFinalAnswersHeaderCounts) {
    const struct Case {
        std::vector<std::string> lines;
        std::string value;
    } cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "\r\n"}, "gzip"},
        {{"HTTP/1.1 200 OK\r\n", "content-encoding:  gzip, compress \r\n", "\r\n"}, "gzip, compress"},
        {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "Content-Encoding: br\r\n"}, "gzip, br"},
        {{"HTTP/1.1 302 Found\r\n", "Content-Encoding: gzip\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"}, ""},
        {{"HTTP/1.1 100 Continue\r\n", "Content-Encoding: br\r\n", "\r\n", "HTTP/2 200\r\n",
          "Content-Encoding: compress\r\n", "\r\n"},
         "compress"},
        {{"HTTP/1.1 200 OK\r\n", "Content-Encoding-Note: gzip\r\n", "X-Content-Encoding: br\r\n"}, ""},
    };
    for (const auto& c : cases) {
        ContentEncoding::HeaderWatch watch;
        // Every line of every answer goes through the one watch in order. After the 302 and after
        // the 100, the earlier value is dropped, even when the final answer sets none.
        for (const auto& line : c.lines) watch.noteLine(line);
        EXPECT_EQ(watch.value(), c.value) << testing::PrintToString(c.lines);
    }
}

}  // namespace
