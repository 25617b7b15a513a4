/*
 * Splits SQL text into tokens that only point back into it, skipping white space and both comment
 * forms, and gives each token the parenthesis depth around it. The helpers then cut text by token,
 * find a group's closing parenthesis and split lists at commas of one depth. tokenize is the only
 * producer of Token values here, and matchingClose, splitAtCommas and rangeText rely on the depths
 * it assigns and on the tokens being in text order.
 */
#include "plugins/sqlite/engine/statements/SqlTokens.h"

#include "platform/foundation/AsciiText.h"

namespace SqlTokens {

bool isWordByte(char c) {
    // Bytes 0x80 and above count as word bytes, so UTF-8 letters in an unquoted name stay inside
    // one word token.
    return Ascii::isLetterOrDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

namespace {

// End of a quoted run that began at `begin` with `opening`; a doubled closing
// quote stands for itself (there is no doubling inside [...]).
std::size_t quotedEnd(std::string_view text, std::size_t begin, char closing, bool doubling, bool& terminated) {
    // Scanning starts past the opening quote. Example: for 'it''s' beginning at 0, the pair at 3
    // and 4 is skipped as one quote, and the quote at 6 ends the run, so the result is 7.
    std::size_t i = begin + 1;
    while (i < text.size()) {
        if (text[i] == closing) {
            if (doubling && i + 1 < text.size() && text[i + 1] == closing) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // An unterminated run takes the rest of the text; the flag is only ever cleared here, never
    // set back.
    terminated = false;
    return text.size();
}

}  // namespace

Tokenized tokenize(std::string_view text) {
    Tokenized result;
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (Ascii::isSpace(c)) {
            ++i;
            continue;
        }
        // A line comment runs through its newline; without a newline it takes the rest of the
        // text.
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t lineEnd = text.find('\n', i);
            i = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // An unclosed block comment takes the rest of the text and, unlike an open quote,
            // clears no flag.
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
            continue;
        }
        // Any byte not matched below stays a one-byte token of kind other; the token takes the
        // depth before a "(" raises it.
        Token token{Token::Kind::other, i, i + 1, depth};
        if (c == '\'' || c == '"' || c == '`') {
            token.kind = Token::Kind::quoted;
            token.end = quotedEnd(text, i, c, true, result.quotesTerminated);
        } else if (c == '[') {
            token.kind = Token::Kind::quoted;
            token.end = quotedEnd(text, i, ']', false, result.quotesTerminated);
        } else if (isWordByte(c)) {
            token.kind = Token::Kind::word;
            std::size_t end = i + 1;
            while (end < text.size() && isWordByte(text[end])) ++end;
            token.end = end;
        } else if (c == '(') {
            token.kind = Token::Kind::open;
            ++depth;
        } else if (c == ')') {
            token.kind = Token::Kind::close;
            // A stray ")" marks the text unbalanced and leaves depth at 0. Example: in f(a,(b))
            // the tokens f, the outer "(" and the outer ")" have depth 0; a, the comma, the inner
            // "(" and the inner ")" have 1; b has 2.
            if (depth == 0) {
                result.balanced = false;
            } else {
                token.depth = --depth;
            }
        } else if (c == ',') {
            token.kind = Token::Kind::comma;
        } else if (c == ';') {
            token.kind = Token::Kind::semicolon;
        }
        result.tokens.push_back(token);
        // Every branch sets end past the token's first byte, so the scan always moves on.
        i = token.end;
    }
    // Depth left above zero means some "(" was never closed.
    if (depth != 0) result.balanced = false;
    return result;
}

std::string_view textOf(std::string_view text, const Token& token) {
    return text.substr(token.begin, token.end - token.begin);
}

std::string_view textBetween(std::string_view text, const Token& first, const Token& last) {
    return text.substr(first.begin, last.end - first.begin);
}

bool isKeyword(std::string_view text, const Token& token, std::string_view keyword) {
    return token.kind == Token::Kind::word && Ascii::equalsIgnoringCase(textOf(text, token), keyword);
}

std::size_t matchingClose(const std::vector<Token>& tokens, std::size_t open) {
    // The first later ")" at the same depth closes it; an unclosed "(" gives tokens.size().
    for (std::size_t i = open + 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::close && tokens[i].depth == tokens[open].depth) return i;
    }
    return tokens.size();
}

std::vector<TokenRange> splitAtCommas(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                                      int depth) {
    std::vector<TokenRange> ranges;
    std::size_t begin = first;
    // Only commas at `depth` split, so commas inside nested parentheses stay in their range.
    for (std::size_t i = first; i < last; ++i) {
        if (tokens[i].kind == Token::Kind::comma && tokens[i].depth == depth) {
            ranges.push_back({begin, i});
            begin = i + 1;
        }
    }
    // The last range is always added, so there is one range more than there are splitting commas:
    // for the tokens "a ," with last = 2 the ranges are {0, 1} and the empty {2, 2}.
    ranges.push_back({begin, last});
    return ranges;
}

std::string rangeText(std::string_view text, const std::vector<Token>& tokens, TokenRange range) {
    if (range.empty()) return {};
    // range.end is exclusive, so the last token is at end - 1.
    return std::string(textBetween(text, tokens[range.begin], tokens[range.end - 1]));
}

}  // namespace SqlTokens
