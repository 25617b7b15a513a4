/*
 * Walks the text byte by byte, copying ASCII letters, digits and listed punctuation and writing
 * every other byte as % and two upper-case hex digits: a space becomes %20.
 */
#include "platform/foundation/PercentEncoding.h"

#include "platform/foundation/AsciiText.h"

std::string percentEncoded(std::string_view text, std::string_view keptPunctuation) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool kept =
            Ascii::isLetterOrDigit(c) || (c != '\0' && keptPunctuation.find(c) != std::string_view::npos);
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
