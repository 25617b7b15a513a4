// The one UTF-8 check: what is well-formed, and where ill-formed parts end.
#include "platform/values/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = Utf8::Character::Kind;

TEST(Utf8Text, FirstCharacterAndWhereAnIllFormedPartEnds) {
    struct Case {
        std::string text;
        Kind kind;
        std::size_t length;
    } cases[] = {
        {"a\x80", Kind::wellFormed, 1},
        {"\xC3\xA9x", Kind::wellFormed, 2},
        {"\xE2\x82\xAC", Kind::wellFormed, 3},
        {"\xF0\x9D\x84\x9E", Kind::wellFormed, 4},
        {"\xEF\xBF\xBF", Kind::wellFormed, 3},      // a noncharacter is still a character
        {"\xF4\x8F\xBF\xBF", Kind::wellFormed, 4},  // U+10FFFF
        {"\xED\x9F\xBF", Kind::wellFormed, 3},      // just below the surrogates
        // Truncated: the text ends inside a sequence that could still go on.
        {"\xC3", Kind::truncated, 1},
        {"\xE2\x82", Kind::truncated, 2},
        {"\xF0\x9F\x98", Kind::truncated, 3},
        // Ill-formed: the bytes before the one that broke the sequence.
        {"\x80", Kind::illFormed, 1},
        {"\xBF\x80", Kind::illFormed, 1},
        {"\xC0\xAF", Kind::illFormed, 1},          // overlong "/"
        {"\xC1", Kind::illFormed, 1},              // never a lead, even at the end
        {"\xF5\x80\x80\x80", Kind::illFormed, 1},  // past U+10FFFF
        {"\xFF", Kind::illFormed, 1},
        {"\xC3(", Kind::illFormed, 1},
        {"\xE2\x28\xA1", Kind::illFormed, 1},
        {"\xE2\x82(", Kind::illFormed, 2},
        {"\xE0\x80\x80", Kind::illFormed, 1},      // overlong three-byte form
        {"\xED\xA0\x80", Kind::illFormed, 1},      // a surrogate
        {"\xF0\x8F\xBF\xBF", Kind::illFormed, 1},  // overlong four-byte form
        {"\xF4\x90\x80\x80", Kind::illFormed, 1},  // U+110000
        {"\xF0\x9F\x98(", Kind::illFormed, 3},
    };
    for (const auto& c : cases) {
        const Utf8::Character character = Utf8::first(c.text);
        EXPECT_EQ(character.kind, c.kind) << ::testing::PrintToString(c.text);
        EXPECT_EQ(character.length, c.length) << ::testing::PrintToString(c.text);
    }
}

TEST(Utf8Text, WellFormedPrefixStopsAtTheFirstIllFormedOrTruncatedPart) {
    struct Case {
        std::string text;
        std::size_t wellFormed;
    } cases[] = {
        {"", 0},
        {"plain ASCII text longer than one word of eight", 46},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", 14},
        {std::string("nul\0inside", 10), 10},
        {"sixteen ascii by\xC3\xA9tes", 21},
        {"sixteen ascii by\x80tes", 16},
        {"\xC3\xA9\xC3\xA9\xC3", 4},
        {"ok\xED\xA0\x80ok", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::wellFormedPrefixLength(c.text), c.wellFormed) << ::testing::PrintToString(c.text);
        EXPECT_EQ(Utf8::isWellFormed(c.text), c.wellFormed == c.text.size()) << ::testing::PrintToString(c.text);
    }
}

TEST(Utf8Text, ReplacingPutsOneReplacementForEachIllFormedPart) {
    const std::string r(Utf8::kReplacementCharacter);
    struct Case {
        std::string text, replaced;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\x80" "b", "a" + r + "b"},
        {"\xE2\x82(", r + "("},                       // two bytes, one part
        {"\xE0\x80\x80", r + r + r},                   // each byte its own part
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        {"end\xF0\x9F\x98", "end" + r},                // a truncated end is one part
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8::replacingIllFormed(c.text), c.replaced) << ::testing::PrintToString(c.text);
}

}  // namespace
