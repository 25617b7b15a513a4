#pragma once
// Base64 text and data URLs of bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes of Base64 text, or of a data URL ("data:<type>;base64,<text>");
// nothing when the text is neither.
std::optional<std::vector<std::uint8_t>> dataFromBase64OrDataUrl(const std::string& text);

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Whole groups of four, alphabet characters only, "=" only as the padding of
// the last group; line breaks are skipped unless `acceptLineBreaks` is false.
std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& text, bool acceptLineBreaks = true);
