// The page's computed colour text (as the web view gives it) to a colour.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/foundation/AsciiText.h"
#include "plugins/shell/keyboard/KeyboardPlugin.h"

namespace {

using Ascii::isDigit;
using Ascii::isSpace;
using Ascii::trimmed;

// The leading decimal number as a single-precision float; 0 when the text
// does not start with one (leading blanks skipped).
float leadingNumber(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    // Scans the sign, the digits and one decimal point by hand to find where the number ends, so
    // trailing text such as "px" is left out; for example, " 12.5px" gives 12.5.
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    std::size_t digits = 0;
    while (end < text.size() && isDigit(text[end])) ++end, ++digits;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && isDigit(text[end])) ++end, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent counts only when a digit follows it: "1e" yields 1, while "2e3" yields 2000.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && isDigit(text[exponent])) {
            end = exponent;
            while (end < text.size() && isDigit(text[end])) ++end;
        }
    }
    // from_chars takes no leading plus sign.
    std::string_view number = text.substr(0, end);
    if (number.front() == '+') number.remove_prefix(1);
    float value = 0;
    auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    // A number too large for a float gives 0.
    if (error == std::errc::result_out_of_range) return 0;
    return value;
}

// Keeps empty fields and always returns at least one part: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// An unsigned 32-bit hexadecimal number (optional "0x"); too large saturates.
std::optional<std::uint32_t> scanHex(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        const int digit = Ascii::hexDigitValue(c);
        if (digit < 0) break;
        // Clamping at each step keeps the 64-bit value from overflowing on long inputs; digits
        // past the limit leave it at UINT32_MAX.
        value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(digit), UINT32_MAX);
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Understands only "transparent", text starting with "rgb" and text starting with "#". Anything
// else becomes white, and so does rgb text with fewer than three comma-separated fields.
Color KeyboardPlugin::colorFromCssColorString(const std::string& input) {
    auto text = trimmed(input);
    if (text == "transparent") return Color::clear();
    if (text.starts_with("rgb")) {
        auto open = text.find('(');
        // Without "(" the whole text is split; every ")" is removed so the last field parses
        // cleanly.
        std::string inner(open == std::string_view::npos ? text : text.substr(open + 1));
        std::erase(inner, ')');
        auto parts = split(inner, ',');
        if (parts.size() >= 3) {
            // For example, "rgba(255, 128, 0, 0.5)" gives red 1.0, green about 0.502, blue 0 and
            // alpha 0.5; alpha is taken as written, not divided by 255.
            Color color{leadingNumber(parts[0]) / 255.0f, leadingNumber(parts[1]) / 255.0f,
                        leadingNumber(parts[2]) / 255.0f, 1.0};
            if (parts.size() >= 4) color.alpha = leadingNumber(parts[3]);
            return color;
        }
    }
    if (text.starts_with("#")) {
        if (auto number = scanHex(text.substr(1))) {
            // Bits 16–23 are red, 8–15 green and 0–7 blue, so "#336699" gives 0.2, 0.4 and 0.6.
            auto component = [&](int shift) { return ((*number >> shift) & 0xFF) / 255.0; };
            return Color{component(16), component(8), component(0), 1.0};
        }
    }
    return Color::white();
}
