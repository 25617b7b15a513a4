/*
 * Checks both conversions between hex text and Color. colorFromHex accepts at most one leading '#'
 * followed by 3, 6 or 8 hex digits in either case, and refuses every other form. hexFromColor
 * clamps the components and writes upper-case "#RRGGBB" when alpha rounds to FF and "#RRGGBBAA"
 * otherwise. It returns an empty string when any component is NaN, and the round-trip test ties
 * the two directions together.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Color.h"

namespace {

TEST(ColorFromHex, AcceptedAndRefusedForms) {
    struct Case {
        const char* text;
        std::optional<Color> expected;
    } cases[] = {
        {"#FFF", Color{1, 1, 1, 1}},
        {"f80", Color{1, 0x88 / 255.0, 0, 1}},
        {"#000000", Color::black()},
        {"00ff00", Color{0, 1, 0, 1}},
        {"#0000FF80", Color{0, 0, 1, 0x80 / 255.0}},
        {"#aBcDeF", Color{0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#FFFF", std::nullopt},
        {"#FFFFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"0xFFFFFF", std::nullopt},
        {" #FFFFFF", std::nullopt},
        {"##FFF", std::nullopt},
        {"red", std::nullopt},
    };
    // The input text goes into the failure message, so a failing row names the form it checked.
    for (const auto& c : cases) EXPECT_EQ(colorFromHex(c.text), c.expected) << c.text;
}

TEST(HexFromColor, FormatsOpaqueWithSixDigitsAndOthersWithEight) {
    struct Case {
        Color color;
        const char* expected;
    } cases[] = {
        {Color::black(), "#000000"},
        {Color{1, 1, 1, 1}, "#FFFFFF"},
        {Color{0, 0, 0, 0.5}, "#00000080"},  // 127.5 rounds away from zero
        {Color{1, 0, 0, 0}, "#FF000000"},
        {Color{2, -1, 0.5, 3}, "#FF0080"},  // components are clamped first
        {Color{0.999, 0, 0, 0.999}, "#FF0000FF"},  // alpha below 1 keeps its digits
        {Color{NAN, 0, 0, 1}, ""},
        {Color{0, 0, 0, NAN}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hexFromColor(c.color), c.expected) << c.expected;
}

TEST(HexFromColor, RoundTripsEveryWrittenForm) {
    // All six are already in the written form: upper case, with eight digits only where alpha is
    // not FF, as in "#12AB9F00" with alpha 0.
    for (const char* text : {"#000000", "#FFFFFF", "#12AB9F", "#12AB9F00", "#FEDCBA80", "#01020304"}) {
        auto color = colorFromHex(text);
        ASSERT_TRUE(color) << text;
        EXPECT_EQ(hexFromColor(*color), text);
    }
    // Short and lower-case input comes back in the written form.
    EXPECT_EQ(hexFromColor(*colorFromHex("abc")), "#AABBCC");
    // An eight-digit input whose alpha is ff counts as opaque, so it comes back with six digits.
    EXPECT_EQ(hexFromColor(*colorFromHex("#abcdefff")), "#ABCDEF");
}

}  // namespace
