#pragma once
// Conversions the plugins share.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "platform/foundation/NotificationCenter.h"

// A platform dictionary as a bridge object: texts, numbers, booleans, nested
// dictionaries and arrays, URLs as their text, byte arrays as numbers, dates
// (std::chrono::system_clock::time_point) as ISO 8601 text when
// `datesAsText`, else as milliseconds since 1970. Nothing when a value has no
// bridge form.
std::optional<BridgeObject> toBridgeObject(const PlatformDictionary& dictionary, bool datesAsText);
std::optional<BridgeValue> toBridgeValue(const std::any& value, bool datesAsText);

// The bytes of Base64 text, or of a data URL ("data:<type>;base64,<text>");
// nothing when the text is neither.
std::optional<std::vector<std::uint8_t>> dataFromBase64OrDataUrl(const std::string& text);

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Whole groups of four, alphabet characters only, "=" only as the padding of
// the last group; line breaks are skipped unless `acceptLineBreaks` is false.
std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& text, bool acceptLineBreaks = true);
