#pragma once
// The very long string literals of a message's text (a database description
// of many megabytes passed as one string, say), decoded apart from the rest.
//
// The JSON library's lexer keeps two growing buffers for the token it reads:
// the decoded text, and a raw record of every byte for its error messages.
// For one long string the two hold twice its size again, besides the message
// itself, and each leaves the blocks it outgrew behind. Here each long
// literal is decoded once, straight into its value: plain characters,
// two-character escapes and well-formed UTF-8 directly, everything else (\u
// escapes, control characters) by the same library in short pieces cut
// between characters, so that the library's own rules still decide what a
// valid string is. The rest of the text is then parsed with the long literals'
// contents left out (the library reads each as ""), and the handler takes
// the decoded value in its place.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

struct LongStringLimits {
    std::size_t shortest = std::size_t{1} << 20;  // content bytes from which a literal counts as long (at least 1)
    std::size_t piece = std::size_t{4} << 10;     // content bytes the library decodes at least, once it must (at least 1)
};

class LongStringLiterals {
public:
    // The text as the library reads it: every long literal's content left out.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;

        Iterator() = default;
        char operator*() const { return *at_; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class LongStringLiterals;
        Iterator(const char* at, const LongStringLiterals* owner, std::size_t nextLiteral);

        const char* at_ = nullptr;
        const LongStringLiterals* owner_ = nullptr;
        std::size_t next_ = 0;              // the first literal not yet passed
        const char* contentAt_ = nullptr;  // where that one's content begins (null: none left)
    };

    // Finds and decodes the long literals of `text`, which must outlive this.
    // Text that is no JSON may give any literals, or none; a long literal
    // that is no valid JSON string leaves `valid()` false (the text is then
    // no JSON either).
    LongStringLiterals(std::string_view text, LongStringLimits limits);

    bool valid() const { return valid_; }
    bool empty() const { return literals_.empty(); }
    Iterator begin() const { return {text_.data(), this, 0}; }
    Iterator end() const { return {text_.data() + text_.size(), this, literals_.size()}; }

    // To be called for every string token the library reads (keys and
    // values alike), in text order: a long literal's token takes its decoded
    // value.
    void takeDecoded(std::string& token);

private:
    struct Literal {
        std::size_t ordinal;      // among all the text's string literals
        std::size_t begin, end;   // the content, between the quotes
        std::string value;
    };

    std::string_view text_;
    std::vector<Literal> literals_;
    bool valid_ = true;
    std::size_t tokensRead_ = 0;
    std::size_t nextToTake_ = 0;
};
