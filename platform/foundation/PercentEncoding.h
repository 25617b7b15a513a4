#pragma once
// Percent escapes (%HH) of URL texts written for the bytes outside a set
// (removingPercentEncoding of Url.h reads them back).

#include <string>
#include <string_view>

// The text with every byte other than ASCII letters, digits and the
// characters of `keptPunctuation` written as %HH (upper-case hex).
std::string percentEncoded(std::string_view text, std::string_view keptPunctuation);

// The characters besides letters and digits that a URL's query may hold unescaped.
inline constexpr std::string_view urlQueryAllowedPunctuation = "!$&'()*+,-./:;=?@_~";
// Those that a URL's path may hold unescaped ("/" among them).
inline constexpr std::string_view urlPathAllowedPunctuation = "-._~!$&'()*+,;=:@/";
// Those that a query parameter's name or value keeps (the unreserved ones).
inline constexpr std::string_view urlUnreservedPunctuation = "-._~";
