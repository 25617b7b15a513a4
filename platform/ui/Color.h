#pragma once
// Colours as RGBA components in [0, 1].
//
// `colorFromHex` accepts exactly these forms, with or without a leading "#",
// hexadecimal digits in any letter case:
//   "#RGB"      each digit doubled ("#F80" is "#FF8800"), opaque;
//   "#RRGGBB"   opaque;
//   "#RRGGBBAA" alpha last.
// Anything else (other lengths, other characters, blanks, "0x") gives nothing.
//
// `hexFromColor` clamps each component to [0, 1], scales it to 0..255 and
// rounds halves away from zero; it writes "#RRGGBB" in upper case when the
// clamped alpha is exactly 1, else "#RRGGBBAA". A colour with a component that is
// not a number has no hexadecimal form: the result is empty.

#include <optional>
#include <string>

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;

    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    // The system background colour of the light appearance the stand-in draws in.
    static Color systemBackground() { return white(); }
};

std::optional<Color> colorFromHex(const std::string& text);
std::string hexFromColor(const Color& color);
