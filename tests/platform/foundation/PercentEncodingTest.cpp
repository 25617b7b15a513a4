// Percent escapes written for the bytes outside a set, and read back strictly.
#include "platform/foundation/PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncoding, EscapesEveryByteOutsideTheSet) {
    EXPECT_EQ(percentEncoded("a b/c?d=é%", urlUnreservedPunctuation), "a%20b%2Fc%3Fd%3D%C3%A9%25");
    EXPECT_EQ(percentEncoded("https://h.test/a b?q=[1]#f", urlQueryAllowedPunctuation),
              "https://h.test/a%20b?q=%5B1%5D%23f");
    EXPECT_EQ(percentEncoded(std::string("nul\0", 4), "\0"), "nul%00");
}

TEST(PercentEncoding, DecodesOnlyWellFormedEscapesOfUtf8) {
    struct Case {
        std::string text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {{"plain", "plain"},         {"a%20b", "a b"},  {"%C3%A9", "é"}, {"%c3%a9", "é"},
                          {"100%", std::nullopt},     {"%2", std::nullopt}, {"%zz", std::nullopt},
                          {"%FF", std::nullopt},      {"%C3", std::nullopt}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(percentDecodedStrictly(c.text), c.decoded) << c.text;
}

}  // namespace
