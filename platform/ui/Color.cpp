/*
 * Converts between colours and hexadecimal text in the forms the header lists.
 */
#include "platform/ui/Color.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "platform/foundation/AsciiText.h"

std::optional<Color> colorFromHex(const std::string& text) {
    std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    for (char c : digits)
        if (Ascii::hexDigitValue(c) < 0) return std::nullopt;
    if (digits.size() == 3) {
        std::string wide;
        // Expands the short form, so "abc" becomes "aabbcc".
        for (char c : digits) wide += std::string(2, c);
        digits = wide;
    }
    // Each digit pair is a byte over 255: "80" is 8×16+0 = 128, giving 128/255 ≈ 0.502.
    auto component = [&](std::size_t i) { return (Ascii::hexDigitValue(digits[i]) * 16 + Ascii::hexDigitValue(digits[i + 1])) / 255.0; };
    Color color{component(0), component(2), component(4), 1.0};
    if (digits.size() == 8) color.alpha = component(6);
    return color;
}

std::string hexFromColor(const Color& color) {
    for (double v : {color.red, color.green, color.blue, color.alpha})
        if (std::isnan(v)) return {};
    // Example: 0.5 scales to 127.5, which lround takes to 128, written "80".
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    char out[10];
    // Alpha is clamped before the test, so 1.5 gives the six-digit form. The buffer fits nine
    // characters and the terminating zero.
    if (std::clamp(color.alpha, 0.0, 1.0) == 1.0)
        std::snprintf(out, sizeof out, "#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue));
    else
        std::snprintf(out, sizeof out, "#%02X%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue),
                      byte(color.alpha));
    return out;
}
