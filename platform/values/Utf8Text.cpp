/*
 * Classifies and scans UTF-8 with ICU's U8_NEXT. first decodes one character, the prefix scanners
 * skip ASCII eight bytes at a time before falling back to first, and replacingIllFormed combines
 * them.
 */
#include "platform/values/Utf8Text.h"

#include <cstdint>
#include <cstring>

#include <unicode/utf8.h>

namespace Utf8 {

Character first(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t end = 0;
    UChar32 c = 0;
    // U8_NEXT moves end past the character, or past the bytes it took before failing, and sets c
    // negative on failure.
    U8_NEXT(bytes, end, size, c);
    if (c >= 0) return {Character::Kind::wellFormed, end};
    // A lone trail byte, C0, C1 and F5 up begin nothing, even at the end.
    if (end == size && U8_IS_LEAD(bytes[0])) return {Character::Kind::truncated, end};
    return {Character::Kind::illFormed, end};
}

std::size_t asciiPrefixLength(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::size_t at = 0;
    // A word with any high bit set stops the loop; the byte loop then finds the exact byte and
    // also covers the last few bytes of the text.
    for (std::uint64_t word; at + 8 <= size; at += 8) {  // eight at a time
        std::memcpy(&word, bytes + at, 8);
        if (word & kHighBits) break;
    }
    while (at < size && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    return at;
}

std::size_t wellFormedPrefixLength(std::string_view text) {
    std::size_t at = 0;
    while (true) {
        at += asciiPrefixLength(text.substr(at));
        if (at == text.size()) return at;
        const Character c = first(text.substr(at));
        // Also stops at a truncated character, so a text cut mid-character leaves that tail
        // outside the prefix.
        if (c.kind != Character::Kind::wellFormed) return at;
        at += c.length;
    }
}

// "a", FF, "b" gives "a", U+FFFD, "b"; each bad sequence that first reports becomes one
// replacement, truncated ones included.
std::string replacingIllFormed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t wellFormed = wellFormedPrefixLength(text);
        out.append(text.substr(0, wellFormed));
        text.remove_prefix(wellFormed);
        if (text.empty()) break;
        out += kReplacementCharacter;
        text.remove_prefix(first(text).length);
    }
    return out;
}

}  // namespace Utf8
