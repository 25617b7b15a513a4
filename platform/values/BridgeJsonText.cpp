/*
 * Writes JSON text straight into a string. appendJson dispatches on a value's kind, recurses into
 * arrays and objects with commas between members, and hands strings and numbers to
 * appendJsonString and appendJsonNumber. Strings copy runs of plain ASCII in bulk, escape the
 * remaining ASCII bytes, and copy or replace each non-ASCII character by what Utf8::first reports.
 */
#include "platform/values/BridgeJsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/values/Utf8Text.h"

namespace {

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escape, sizeof escape);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t at = 0;
    // Each pass copies the longest run of plain bytes at once, then handles one byte or character
    // that needs care.
    while (at < text.size()) {
        std::size_t plain = at;
        while (plain < text.size() && isPlainJsonStringByte(static_cast<unsigned char>(text[plain]))) ++plain;
        out.append(text.data() + at, plain - at);
        at = plain;
        if (at == text.size()) break;
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            appendEscaped(out, c);
            ++at;
            continue;
        }
        // A truncated or ill-formed sequence becomes one U+FFFD and is skipped by the length
        // Utf8::first reports, so bytes C3 28 give U+FFFD followed by "(".
        const Utf8::Character character = Utf8::first(text.substr(at));
        if (character.kind == Utf8::Character::Kind::wellFormed) out.append(text.data() + at, character.length);
        else out += Utf8::kReplacementCharacter;
        at += character.length;
    }
    out += '"';
}

// 24 bytes hold the longest int64, "-9223372036854775808", which has 20 characters.
void appendJsonNumber(std::string& out, std::int64_t number) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

// The shortest digits that read back as the number (of those, the closest to
// it), laid out as the JSON library's dump lays them out: fixed notation from
// 1e-4 up to below 1e15, a whole number with ".0", exponent notation beyond
// ("1e+15", "1.5e-07"). The bounds hold for the digits as for the number, as
// each of them reads back as itself.
void appendJsonNumber(std::string& out, double number) {
    // NaN and infinities have no JSON form.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    const double magnitude = std::fabs(number);
    // Zero counts as fixed, so 0.0 and -0.0 come out "0.0" and "-0.0".
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15);
    char text[32];  // "-0.00012345678901234567" and "-1.2345678901234567e-308" fit
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double, in the notation chosen above.
    char* end = std::to_chars(text, text + sizeof text, number,
                              fixed ? std::chars_format::fixed : std::chars_format::scientific).ptr;
    // A whole number in fixed notation has no point, so 3.0 first comes out "3" and gets ".0"; 0.5
    // already has its point.
    if (fixed && std::memchr(text, '.', static_cast<std::size_t>(end - text)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    out.append(text, static_cast<std::size_t>(end - text));
}

// A comma goes before each member but the first; keys are written through appendJsonString, so
// they are escaped like any string.
void appendJson(std::string& out, const BridgeObject& object) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : object) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        appendJson(out, item);
    }
    out += '}';
}

void appendJson(std::string& out, const BridgeArray& array) {
    out += '[';
    bool first = true;
    for (const auto& item : array) {
        if (!first) out += ',';
        first = false;
        appendJson(out, item);
    }
    out += ']';
}

void appendJson(std::string& out, const BridgeValue& value) {
    switch (value.kind()) {
    case BridgeValue::Kind::null: out += "null"; return;
    case BridgeValue::Kind::boolean: out += *value.getBool() ? "true" : "false"; return;
    case BridgeValue::Kind::integer: appendJsonNumber(out, *value.getInt()); return;
    case BridgeValue::Kind::floating: appendJsonNumber(out, *value.getDouble()); return;
    case BridgeValue::Kind::text: appendJsonString(out, *value.getString()); return;
    case BridgeValue::Kind::array: appendJson(out, *value.getArray()); return;
    case BridgeValue::Kind::object: appendJson(out, *value.getObject()); return;
    }
}

// The whole value, however deep, is written into one growing buffer.
std::string jsonText(const BridgeValue& value) {
    std::string out;
    appendJson(out, value);
    return out;
}
