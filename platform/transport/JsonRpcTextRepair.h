#pragma once
// Three things web clients write that the JSON library refuses, made readable
// so that a request is still answered under its id:
//
// - a lone surrogate escape in a string ("\ud800", as a cut emoji is written)
//   becomes "\ufffd", the replacement character a UTF-8 encoder writes for it;
// - ill-formed UTF-8 in a string (a stray byte, an overlong form, an encoded
//   surrogate, a cut sequence) becomes U+FFFD, one for each maximal ill-formed
//   part, as a UTF-8 decoder reads it;
// - a number past the double range (1E400) becomes null, as an infinity is
//   written, so that every option reader counts it as absent.
//
// A replacement may be longer or shorter than what it replaces: the originals
// are found by their token's place among tokens of its kind, never by offset.
// Beside the text go the originals that an id must come back as: a string id
// that was repaired, and a number id too large.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RepairedJsonText {
    // An original text, found by its place among the repaired text's tokens of one kind.
    struct Original {
        std::size_t ordinal;
        std::string text;
    };

    std::string text;
    // String literals (keys and values counted alike, quotes included) that were repaired.
    std::vector<Original> strings;
    // Numbers past the double range, counted among the text's null tokens.
    std::vector<Original> numbers;
};

// The text with both kinds replaced; nothing when it holds neither. Text that
// is no JSON is scanned as far as it goes: the library then refuses it still.
std::optional<RepairedJsonText> repairJsonText(std::string_view text);

// Looks the originals up in token order, for a reader that meets the tokens one by one.
class RepairedTokens {
public:
    explicit RepairedTokens(const RepairedJsonText* repaired) : repaired_(repaired) {}

    // The original of the next string token, or null when it was not repaired.
    const std::string* nextString() { return next(repaired_ ? &repaired_->strings : nullptr, strings_, nextString_); }
    // The original of the next null token, or null when it was written as null.
    const std::string* nextNull() { return next(repaired_ ? &repaired_->numbers : nullptr, nulls_, nextNumber_); }

private:
    static const std::string* next(const std::vector<RepairedJsonText::Original>* originals, std::size_t& seen,
                                   std::size_t& cursor) {
        const std::size_t ordinal = seen++;
        if (!originals || cursor >= originals->size() || (*originals)[cursor].ordinal != ordinal) return nullptr;
        return &(*originals)[cursor++].text;
    }

    const RepairedJsonText* repaired_;
    std::size_t strings_ = 0, nulls_ = 0;
    std::size_t nextString_ = 0, nextNumber_ = 0;
};
