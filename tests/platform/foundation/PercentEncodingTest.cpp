// Percent escapes written for the bytes outside a set, and removed as the
// platform does: strict about escapes and UTF-8.
#include "platform/foundation/PercentEncoding.h"

#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

namespace {

TEST(PercentEncoding, EscapesEveryByteOutsideTheSet) {
    EXPECT_EQ(percentEncoded("a b/c?d=é%", urlUnreservedPunctuation), "a%20b%2Fc%3Fd%3D%C3%A9%25");
    EXPECT_EQ(percentEncoded("https://h.test/a b?q=[1]#f", urlQueryAllowedPunctuation),
              "https://h.test/a%20b?q=%5B1%5D%23f");
    EXPECT_EQ(percentEncoded(std::string("nul\0", 4), "\0"), "nul%00");
}

TEST(RemovingPercentEncoding, DecodesOnlyWellFormedUtf8Escapes) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"/var/x/a.pdf", "/var/x/a.pdf"},
        {"/var/x/a%20b.pdf", "/var/x/a b.pdf"},
        {"%2f%2F", "//"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"", ""},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%FF", std::nullopt},     // no UTF-8
        {"%C3", std::nullopt},     // cut-off sequence
        {"caf\xC3", std::nullopt}, // raw bytes count too
    };
    for (const auto& c : cases) EXPECT_EQ(removingPercentEncoding(c.text), c.decoded) << c.text;
}

}  // namespace
