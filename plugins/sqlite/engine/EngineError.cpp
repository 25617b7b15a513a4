/*
 * Writes engine errors as text in two forms. The text form gives the case name and the message as
 * an escaped, quoted literal. The generic description names the type and the case but never the
 * message. Any error that is not an engine error gives its own what().
 */
#include "plugins/sqlite/engine/EngineError.h"

#include "platform/foundation/SystemLog.h"

#include <cstdio>

std::string quotedLiteral(std::string_view text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u{";
                if (byte >= 0x10) out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0x0F];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string errorTextForm(const std::exception& error) {
    const auto* engineError = dynamic_cast<const EngineErrorBase*>(&error);
    if (engineError == nullptr) return error.what();
    // For example, case open with message a"b gives open(message: "a\"b").
    std::string text(engineError->caseName());
    if (engineError->hasMessage()) {
        text += "(message: ";
        text += quotedLiteral(engineError->message());
        text += ')';
    }
    return text;
}

std::string errorGenericDescription(const std::exception& error) {
    const auto* engineError = dynamic_cast<const EngineErrorBase*>(&error);
    if (engineError == nullptr) return error.what();
    std::string text = "The operation could not be completed. (";
    text += engineError->typeName();
    text += '.';
    text += engineError->caseName();
    text += ')';
    return text;
}

void printEngineLine(std::string_view line) { logLine(LogLevel::info, line); }
