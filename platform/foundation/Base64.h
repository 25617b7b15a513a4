#pragma once
// Base64 text and data URLs of bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes of Base64 text, or of a data URL as RFC 2397 writes it:
// "data:" [media type] [";base64"] "," data, the scheme and ";base64" in any
// case. The data's %HH escapes are decoded (a "%" that starts none stays as
// it is); with ";base64" the result is then Base64 text, otherwise it is the
// bytes themselves. Nothing when the text is neither (a data URL without its
// comma, or with ";base64" and no Base64 text after it, an empty one included).
std::optional<std::vector<std::uint8_t>> dataFromBase64OrDataUrl(const std::string& text);

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Whole groups of four, alphabet characters only, "=" only as the padding of
// the last group; line breaks are skipped unless `acceptLineBreaks` is false.
std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& text, bool acceptLineBreaks = true);
