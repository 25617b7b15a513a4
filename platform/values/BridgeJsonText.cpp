#include "platform/values/BridgeJsonText.h"

#include <charconv>
#include <cmath>

// The library's own float formatter: its dump writes doubles with it, and
// matching that text byte for byte takes the same digits.
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

// The length of the well-formed UTF-8 sequence at the start of `text` (whose
// first byte is 0x80 or above), or 0 when it is not one. `consumed` is how
// many bytes an ill-formed sequence spans before the byte that broke it: that
// byte is read again, as the start of what follows (at least one byte goes).
std::size_t utf8Sequence(std::string_view text, std::size_t& consumed) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    consumed = 1;
    if (length == 0) return 0;
    for (std::size_t at = 1; at < length; ++at) {
        if (at >= text.size()) {
            consumed = text.size();
            return 0;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < low || c > high) {
            consumed = at;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t at = 0;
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
        std::size_t consumed = 0;
        if (std::size_t length = utf8Sequence(text.substr(at), consumed)) {
            out.append(text.data() + at, length);
            at += length;
        } else {
            out += kReplacement;
            at += consumed;
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, std::int64_t number) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

void appendJsonNumber(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, end);
}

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

std::string jsonText(const BridgeValue& value) {
    std::string out;
    appendJson(out, value);
    return out;
}
