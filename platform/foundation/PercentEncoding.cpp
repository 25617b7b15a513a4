#include "platform/foundation/PercentEncoding.h"

#include "platform/foundation/AsciiText.h"

#include <unicode/utf8.h>

std::string percentEncoded(std::string_view text, std::string_view keptPunctuation) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || Ascii::isDigit(c) ||
                          (c != '\0' && keptPunctuation.find(c) != std::string_view::npos);
        if (kept) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 15]);
    }
    return out;
}

std::optional<std::string> percentDecodedStrictly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = Ascii::hexDigitValue(text[i + 1]);
        const int low = Ascii::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
    const auto length = static_cast<int32_t>(out.size());
    for (int32_t at = 0; at < length;) {
        UChar32 character;
        U8_NEXT(bytes, at, length, character);
        if (character < 0) return std::nullopt;
    }
    return out;
}
