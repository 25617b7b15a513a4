/*
 * Pins KeyboardPlugin's CSS colour parser results for rgb, rgba, hex and transparent text,
 * malformed input included, comparing each channel to within 1e-6. Whitespace around the text is
 * trimmed before transparent is matched, but the keyword is case-sensitive. Named colours, empty
 * text and unparseable hex give white.
 */
#include <gtest/gtest.h>

#include "plugins/shell/keyboard/KeyboardPlugin.h"

namespace {

TEST(KeyboardCssColor, ColourTable) {
    struct Case {
        const char* text;
        Color expected;
    } cases[] = {
        {"rgb(10, 20, 30)", {10 / 255.0, 20 / 255.0, 30 / 255.0, 1}},
        {"rgba(0, 0, 0, 0.5)", {0, 0, 0, 0.5}},
        {"#336699", {51 / 255.0, 102 / 255.0, 153 / 255.0, 1}},
        {"#fff", {0, 15 / 255.0, 1, 1}},
        {"  transparent\n", Color::clear()},
        {"rgb(10, 20)", Color::white()},
        {"red", Color::white()},
        {"", Color::white()},
        {"#", Color::white()},
        {"#zz", Color::white()},
        {"rgb 1, 2, 3", {0, 2 / 255.0, 3 / 255.0, 1}},
        {"rgb(x, 2.5e1, -3)", {0, 25 / 255.0, -3 / 255.0, 1}},
        {"rgba(255, 255, 255, 1, 9)", {1, 1, 1, 1}},
        {"#123456789", {1, 1, 1, 1}},
        {"Transparent", Color::white()},
    };
    // Channels are expected in the 0 to 1 range, so an rgb component of 51 is compared as 51/255.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto color = KeyboardPlugin::colorFromCssColorString(c.text);
        EXPECT_NEAR(color.red, c.expected.red, 1e-6);
        EXPECT_NEAR(color.green, c.expected.green, 1e-6);
        EXPECT_NEAR(color.blue, c.expected.blue, 1e-6);
        EXPECT_NEAR(color.alpha, c.expected.alpha, 1e-6);
    }
}

}  // namespace
