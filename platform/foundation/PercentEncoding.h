#pragma once
// Percent escapes (%HH) of URL texts: writing them for the bytes outside a
// set, and reading them back strictly.

#include <optional>
#include <string>
#include <string_view>

// The text with every byte other than ASCII letters, digits and the
// characters of `keptPunctuation` written as %HH (upper-case hex).
std::string percentEncoded(std::string_view text, std::string_view keptPunctuation);

// What the text reads as with its escapes decoded; nothing when a "%" is not
// followed by two hex digits or the result is not UTF-8.
std::optional<std::string> percentDecodedStrictly(std::string_view text);

// The characters besides letters and digits that a URL's query may hold unescaped.
inline constexpr std::string_view urlQueryAllowedPunctuation = "!$&'()*+,-./:;=?@_~";
// Those that a query parameter's name or value keeps (the unreserved ones).
inline constexpr std::string_view urlUnreservedPunctuation = "-._~";
