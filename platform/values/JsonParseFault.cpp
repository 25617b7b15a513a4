#include "platform/values/JsonParseFault.h"

#include <algorithm>
#include <optional>

using nlohmann::json;

namespace {

// The parser's message after its preamble ("[json.exception.parse_error.101]
// parse error at line 1, column 29: "), without "; last read: '<lastRead>'".
// The reason's other words are the parser's own (the lexer's fault, the token
// kinds it met and expected), never text it read.
std::string syntaxReason(const std::string& message, const std::string& lastRead) {
    std::string reason = message;
    if (const auto preamble = reason.find("parse error"); preamble != std::string::npos) {
        if (const auto colon = reason.find(": ", preamble); colon != std::string::npos) reason.erase(0, colon + 2);
    }
    const std::string quoted = "; last read: '" + lastRead + "'";
    if (const auto at = reason.find(quoted); at != std::string::npos) {
        reason.erase(at, quoted.size());
    } else if (const auto read = reason.find("; last read"); read != std::string::npos) {
        reason.erase(read);  // not the token the callback named: what follows is dropped whole
    }
    return reason;
}

std::string reasonOf(const json::exception& error, const std::string& lastRead) {
    if (dynamic_cast<const json::parse_error*>(&error) != nullptr) return syntaxReason(error.what(), lastRead);
    // The parser's message quotes the number ("number overflow parsing '1e999'").
    if (dynamic_cast<const json::out_of_range*>(&error) != nullptr) return "a number is out of range";
    return "the text is not JSON";
}

// Builds the value as the parser's own handler does; keeps the first fault in
// place of an exception that would carry the parser's message.
class FaultKeepingDom : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    FaultKeepingDom(json& result, std::string_view text)
        : nlohmann::detail::json_sax_dom_parser<json>(result, false), text_(text) {}

    bool parse_error(std::size_t position, const std::string& lastRead, const json::exception& error) {
        if (!fault) fault = jsonParseFault(text_, position, lastRead, error);
        return false;
    }

    std::optional<std::string> fault;

private:
    std::string_view text_;
};

}  // namespace

std::string jsonParseFault(std::string_view text, std::size_t position, const std::string& lastRead,
                           const json::exception& error) {
    const std::string_view read = text.substr(0, std::min(position, text.size()));
    const auto lineBreaks = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const auto lastBreak = read.rfind('\n');
    const std::size_t column = lastBreak == std::string_view::npos ? position : position - lastBreak - 1;
    return "byte " + std::to_string(position) + ", line " + std::to_string(lineBreaks + 1) + ", column " +
           std::to_string(column) + ": " + reasonOf(error, lastRead);
}

json parseJson(std::string_view text) {
    json result;
    FaultKeepingDom dom(result, text);
    json::sax_parse(text.begin(), text.end(), &dom);
    if (dom.fault) throw JsonParseError(*dom.fault);
    return result;
}
