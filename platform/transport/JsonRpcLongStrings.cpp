#include "platform/transport/JsonRpcLongStrings.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/values/BridgeJsonText.h"
#include "platform/values/Utf8Text.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The closing quote of the literal whose content begins at `begin`: the
// first quote not escaped (an odd run of backslashes before it escapes it).
std::size_t closingQuote(std::string_view text, std::size_t begin) {
    for (std::size_t at = text.find('"', begin); at != npos; at = text.find('"', at + 1)) {
        std::size_t backslashes = 0;
        while (at - backslashes > begin && text[at - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
    }
    return npos;
}

// The bytes of the escape that begins at `at`: \uXXXX, or a backslash and one more.
std::size_t escapeLength(std::string_view content, std::size_t at) {
    return at + 1 < content.size() && content[at + 1] == 'u' ? 6 : 2;
}

// The first place at or after `from` where `content` can be cut between
// characters, so that the decoder's state there is the same as at the start:
// outside any escape, before an ASCII character that begins none. `outside`
// is a place at or before `from` known to lie outside every escape. npos: none.
std::size_t cutPlace(std::string_view content, std::size_t outside, std::size_t from) {
    std::size_t at = outside;
    for (std::size_t escape = content.find('\\', at); escape != npos && escape < from; escape = content.find('\\', at))
        at = escape + escapeLength(content, escape);
    for (std::size_t place = std::max(at, from); place < content.size();) {
        const auto byte = static_cast<unsigned char>(content[place]);
        if (byte == '\\') place += escapeLength(content, place);
        else if (byte < 0x80) return place;
        else ++place;
    }
    return npos;
}

// Takes the one string of a piece's text and refuses everything else.
struct PieceHandler {
    std::string& value;

    bool string(std::string& piece) {
        value += piece;
        return true;
    }
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(std::int64_t) { return false; }
    bool number_unsigned(std::uint64_t) { return false; }
    bool number_float(double, const std::string&) { return false; }
    template <class Binary>
    bool binary(Binary&) { return false; }
    bool start_object(std::size_t) { return false; }
    bool key(std::string&) { return false; }
    bool end_object() { return false; }
    bool start_array(std::size_t) { return false; }
    bool end_array() { return false; }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) { return false; }
};

// What a two-character escape stands for; 0 for \u and for what is no escape.
char shortEscape(char letter) {
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

// A literal's content decoded; false when it is no valid string. Plain
// characters, two-character escapes and well-formed UTF-8, nearly all of most
// long texts, are decoded here as the library decodes them (ill-formed UTF-8
// it refuses too); from anything else (a \u escape, a control character) on,
// the library decodes at least `piece` bytes, up to the next place the
// content can be cut.
bool decodeContent(std::string_view content, std::size_t piece, std::string& value) {
    value.reserve(content.size());  // decoding never lengthens
    PieceHandler handler{value};
    std::string quoted;
    for (std::size_t at = 0; at < content.size();) {
        if (isPlainJsonStringByte(static_cast<unsigned char>(content[at]))) {
            std::size_t end = at + 1;
            while (end < content.size() && isPlainJsonStringByte(static_cast<unsigned char>(content[end]))) ++end;
            value.append(content, at, end - at);
            at = end;
            continue;
        }
        if (content[at] == '\\' && at + 1 < content.size()) {
            if (const char decoded = shortEscape(content[at + 1])) {
                value += decoded;
                at += 2;
                continue;
            }
        }
        if (static_cast<unsigned char>(content[at]) >= 0x80) {
            const Utf8::Character character = Utf8::first(content.substr(at));
            if (character.kind != Utf8::Character::Kind::wellFormed) return false;
            value.append(content, at, character.length);
            at += character.length;
            continue;
        }
        const std::size_t cut = cutPlace(content, at, at + piece);
        const std::size_t end = cut == npos ? content.size() : cut;
        quoted.assign(1, '"');
        quoted.append(content.substr(at, end - at));
        quoted += '"';
        if (!nlohmann::json::sax_parse(quoted, &handler)) return false;
        at = end;
    }
    return true;
}

}  // namespace

LongStringLiterals::Iterator::Iterator(const char* at, const LongStringLiterals* owner, std::size_t nextLiteral)
    : at_(at), owner_(owner), next_(nextLiteral) {
    if (next_ < owner_->literals_.size()) contentAt_ = owner_->text_.data() + owner_->literals_[next_].begin;
}

LongStringLiterals::Iterator& LongStringLiterals::Iterator::operator++() {
    if (++at_ != contentAt_) return *this;
    const auto& literals = owner_->literals_;
    at_ = owner_->text_.data() + literals[next_].end;
    ++next_;
    contentAt_ = next_ < literals.size() ? owner_->text_.data() + literals[next_].begin : nullptr;
    return *this;
}

LongStringLiterals::LongStringLiterals(std::string_view text, LongStringLimits limits) : text_(text) {
    const std::size_t shortest = std::max<std::size_t>(limits.shortest, 1);
    if (text.size() < 2 || text.size() - 2 < shortest) return;  // no literal can be long
    std::size_t ordinal = 0;
    for (std::size_t open = text.find('"'); open != npos; open = text.find('"', open + 1), ++ordinal) {
        const std::size_t begin = open + 1;
        const std::size_t close = closingQuote(text, begin);
        if (close == npos) return;  // unterminated: the library tells
        if (close - begin >= shortest) {
            Literal literal{ordinal, begin, close, {}};
            if (!decodeContent(text.substr(begin, close - begin), std::max<std::size_t>(limits.piece, 1), literal.value)) {
                valid_ = false;
                literals_.clear();
                return;
            }
            literals_.push_back(std::move(literal));
        }
        open = close;
    }
}

void LongStringLiterals::takeDecoded(std::string& token) {
    if (nextToTake_ < literals_.size() && literals_[nextToTake_].ordinal == tokensRead_)
        token = std::move(literals_[nextToTake_++].value);
    ++tokensRead_;
}
