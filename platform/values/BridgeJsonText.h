#pragma once
// JSON text written straight from bridge values, with no intermediate tree:
// the answers of the transport and any other writer of large JSON. The text
// is what the JSON library's compact dump writes (keys in object order, UTF-8
// kept as it is, control characters escaped, invalid UTF-8 replaced by
// U+FFFD, NaN and infinities as null, numbers laid out as it lays them out),
// so callers may mix the two. Only a double's digits may differ: here they
// are always the shortest that read back as the same double, and of those
// the closest, where the library's now and then take one digit more or
// another last digit (both read back alike).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/values/BridgeValue.h"

void appendJson(std::string& out, const BridgeValue& value);
void appendJson(std::string& out, const BridgeObject& object);
void appendJson(std::string& out, const BridgeArray& array);
// A text as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);
void appendJsonNumber(std::string& out, std::int64_t number);
void appendJsonNumber(std::string& out, double number);

std::string jsonText(const BridgeValue& value);

// Whether a byte stands in a JSON string's text as it is, unescaped: printable
// ASCII other than the quote and the backslash.
inline constexpr bool isPlainJsonStringByte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}
