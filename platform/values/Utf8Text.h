#pragma once
// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF. Every check of bytes for UTF-8 text goes through
// here (ICU's decoding macros underneath), so the JSON writer, the request
// reader, the stores and the file codecs agree on what is text.

#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8 {

// The first character of a text, as a decoder meets it.
struct Character {
    enum class Kind {
        wellFormed,  // one character of `length` bytes
        truncated,   // the text ends inside a character well-formed so far; `length`: the rest of the text
        illFormed,   // `length` bytes (at least one) that begin no character: the part one U+FFFD stands for
    };
    Kind kind;
    std::size_t length;
};

// The first character of `text`, which must not be empty. An ill-formed part
// is its maximal subpart in Unicode's sense: the byte that broke the
// sequence is not part of it, and begins what follows.
Character first(std::string_view text);

// The number of ASCII bytes `text` begins with.
std::size_t asciiPrefixLength(std::string_view text);
// The number of bytes of the longest start of `text` that is well-formed.
std::size_t wellFormedPrefixLength(std::string_view text);
inline bool isWellFormed(std::string_view text) { return wellFormedPrefixLength(text) == text.size(); }

// `text` with each ill-formed part (a truncated end included) replaced by U+FFFD.
std::string replacingIllFormed(std::string_view text);

// U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// U+FEFF as a byte order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace Utf8
