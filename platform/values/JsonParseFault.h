#pragma once
// Where and why the JSON parser refused a text, in words that quote none of
// the text: what the web application or a configuration hands over can hold
// passphrases and app data, which never reach a message or a log. The form is
//   byte 29, line 1, column 29: syntax error while parsing value - invalid string: missing closing quote
// where the parser's own message names the same place and reason and then
// quotes what it last read ("; last read: '\"Hunter2-...'").

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The fault that a parser's error callback reports for `text`: `position` is
// the count of bytes read when it stopped (from 1; one past the end when the
// text ended early), `lastRead` the token it was reading, `error` its
// exception. The line (from 1) and column (bytes since the last line break)
// are counted in `text` up to `position`. The reason is the parser's, from
// "syntax error ..." on, without `lastRead`; a number too large for a double
// is "a number is out of range".
std::string jsonParseFault(std::string_view text, std::size_t position, const std::string& lastRead,
                           const nlohmann::json::exception& error);

// A text that parseJson refused; what() is jsonParseFault's form.
class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `text` as nlohmann::json::parse does (one JSON text, only blanks
// after it; a NUL byte ends the text). Throws JsonParseError.
nlohmann::json parseJson(std::string_view text);
