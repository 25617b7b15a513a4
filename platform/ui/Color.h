#pragma once
// Colours as RGBA components in [0, 1].
//
// `colorFromHex` accepts "RGB", "RRGGBB" and "RRGGBBAA" hexadecimal digits,
// with or without a leading "#", in any letter case; anything else gives
// nothing. `hexFromColor` writes "#RRGGBB" in upper case (alpha is dropped),
// each component rounded to the nearest of 0..255.

#include <optional>
#include <string>

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;

    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
};

std::optional<Color> colorFromHex(const std::string& text);
std::string hexFromColor(const Color& color);
