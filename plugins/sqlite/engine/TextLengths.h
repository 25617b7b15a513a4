#pragma once
// Lengths of texts for the C libraries the engine calls (SQLite, ICU), which
// count in int.

#include <climits>
#include <string_view>

// The text's byte length fits the libraries' int.
inline bool fitsInInt(std::string_view text) { return text.size() <= static_cast<std::size_t>(INT_MAX); }

// The byte length as an int, capped at INT_MAX: a longer text is read only up
// to there (a prepare then stops there, as at the end of the text).
inline int intLength(std::string_view text) {
    return fitsInInt(text) ? static_cast<int>(text.size()) : INT_MAX;
}
