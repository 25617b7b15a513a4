#pragma once
// A small SQL tokenizer for taking apart the CREATE statements that the
// catalogue keeps and the head of a statement the application sends. It
// knows string literals ('...'), quoted identifiers ("...", `...`, [...]),
// comments and parenthesis depth, so that commas, parentheses and keywords
// inside quotes never count as structure.
// Tokens only point into the text: fragments are always cut from the
// original, never rebuilt from tokens.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace SqlTokens {

struct Token {
    enum class Kind { word, quoted, open, close, comma, semicolon, other };
    Kind kind;
    std::size_t begin;  // byte offsets into the text
    std::size_t end;
    // Parentheses enclosing the token; a parenthesis itself counts the depth
    // outside it, so a group's "(" and ")" share one depth.
    int depth;
};

struct Tokenized {
    std::vector<Token> tokens;
    bool balanced = true;           // every "(" has its ")" and none is extra
    bool quotesTerminated = true;   // no quote runs to the end of the text
};

Tokenized tokenize(std::string_view text);

// A byte of an unquoted word: an ASCII letter or digit, "_", "$", or any byte
// of a UTF-8 sequence.
bool isWordByte(char c);

// The text of a token, and of a run of tokens from first to last (inclusive),
// cut from the original text.
std::string_view textOf(std::string_view text, const Token& token);
std::string_view textBetween(std::string_view text, const Token& first, const Token& last);

// An unquoted word equal to `keyword`, letter case ignored.
bool isKeyword(std::string_view text, const Token& token, std::string_view keyword);

// Index of the ")" that closes the "(" at `open`, or tokens.size().
std::size_t matchingClose(const std::vector<Token>& tokens, std::size_t open);

// The runs of tokens in [first, last) separated by commas at `depth`; each
// run is given as [begin, end) token indices and may be empty.
struct TokenRange {
    std::size_t begin;
    std::size_t end;
    bool empty() const { return begin >= end; }
};
std::vector<TokenRange> splitAtCommas(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                                      int depth);

// The source text of a token range, from its first token to its last (so
// white space and comments at both ends are left out); empty for no token.
std::string rangeText(std::string_view text, const std::vector<Token>& tokens, TokenRange range);

}  // namespace SqlTokens
