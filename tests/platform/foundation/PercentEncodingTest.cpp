// Removing percent encoding as the platform does: strict about escapes and UTF-8.
#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

namespace {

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
