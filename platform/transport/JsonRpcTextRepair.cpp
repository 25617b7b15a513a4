#include "platform/transport/JsonRpcTextRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/AsciiText.h"
#include "platform/values/Utf8Text.h"

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

// The code unit of the \uXXXX escape at `at`, or nothing when none is there.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t digit = at + 2; digit < at + 6; ++digit) {
        const int value = Ascii::hexDigitValue(text[digit]);
        if (value < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(value);
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// As the library judges a number: read as a double, it is no longer finite.
bool overflowsDouble(std::string_view number) {
    const std::string terminated(number);
    return !std::isfinite(std::strtod(terminated.c_str(), nullptr));
}

class Repairer {
public:
    explicit Repairer(std::string_view text) : text_(text) {}

    std::optional<RepairedJsonText> run() {
        std::size_t strings = 0, nulls = 0;
        for (std::size_t at = 0; at < text_.size();) {
            const char c = text_[at];
            if (c == '"') {
                at = afterString(at, strings++);
            } else if (c == 'n' && text_.substr(at, 4) == "null") {
                ++nulls;
                at += 4;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t end = at;
                while (end < text_.size() && isNumberCharacter(text_[end])) ++end;
                const std::string_view number = text_.substr(at, end - at);
                if (overflowsDouble(number)) {
                    replace(at, number.size(), "null");
                    result_.numbers.push_back({nulls++, std::string(number)});
                }
                at = end;
            } else {
                ++at;
            }
        }
        if (!copy_) return std::nullopt;
        copy_->append(text_.substr(copied_));
        result_.text = std::move(*copy_);
        return std::move(result_);
    }

private:
    // Replaces the lone surrogates and ill-formed UTF-8 of the string literal
    // opening at `open`; returns where it ends.
    std::size_t afterString(std::size_t open, std::size_t ordinal) {
        bool repaired = false;
        std::size_t at = open + 1;
        while (at < text_.size() && text_[at] != '"') {
            if (static_cast<unsigned char>(text_[at]) >= 0x80) {
                // A decoder's reading: each maximal ill-formed part is one U+FFFD.
                // That part never takes in the ASCII byte that broke it, so a quote still ends the string.
                const Utf8::Character character = Utf8::first(text_.substr(at));
                if (character.kind != Utf8::Character::Kind::wellFormed) {
                    replace(at, character.length, Utf8::kReplacementCharacter);
                    repaired = true;
                }
                at += character.length;
                continue;
            }
            if (text_[at] != '\\') {
                ++at;
                continue;
            }
            const auto unit = escapedUnit(text_, at);
            if (!unit) {
                at += 2;
                continue;
            }
            if (isHighSurrogate(*unit)) {
                if (auto next = escapedUnit(text_, at + 6); next && isLowSurrogate(*next)) {
                    at += 12;
                    continue;
                }
            } else if (!isLowSurrogate(*unit)) {
                at += 6;
                continue;
            }
            replace(at, kReplacementEscape.size(), kReplacementEscape);
            repaired = true;
            at += 6;
        }
        const std::size_t end = std::min(at + 1, text_.size());
        if (repaired) result_.strings.push_back({ordinal, std::string(text_.substr(open, end - open))});
        return end;
    }

    // Replaces `length` bytes at `at`, which lies past every earlier replacement.
    void replace(std::size_t at, std::size_t length, std::string_view with) {
        if (!copy_) copy_.emplace().reserve(text_.size());
        copy_->append(text_.substr(copied_, at - copied_));
        *copy_ += with;
        copied_ = at + length;
    }

    std::string_view text_;
    std::optional<std::string> copy_;  // made at the first replacement, up to `copied_` of the text
    std::size_t copied_ = 0;
    RepairedJsonText result_;
};

}  // namespace

std::optional<RepairedJsonText> repairJsonText(std::string_view text) { return Repairer(text).run(); }
