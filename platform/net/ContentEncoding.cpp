/*
 * Splits Content-Encoding values into coding names and sorts those names into identity, decodable
 * and body-changing. It also builds the failure messages that name the whole value, and gathers
 * the final answer's value from a stream of header lines.
 */
#include "platform/net/ContentEncoding.h"

#include "platform/foundation/AsciiText.h"

#include <algorithm>

namespace ContentEncoding {

namespace {

constexpr std::string_view headerName = "Content-Encoding:";

}  // namespace

std::vector<std::string_view> namesOf(std::string_view value) {
    std::vector<std::string_view> names;
    // For " gzip, ,br " the names are "gzip" and "br": each comma-separated part is trimmed and
    // the empty middle part skipped. The views point into the caller's string.
    while (!value.empty()) {
        const auto comma = value.find(',');
        const std::string_view name = Ascii::trimmed(value.substr(0, comma));
        if (!name.empty()) names.push_back(name);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return names;
}

bool isIdentity(std::string_view name) {
    return Ascii::equalsIgnoringCase(name, "identity") || Ascii::equalsIgnoringCase(name, "none");
}

bool isDecodable(std::string_view name) {
    const auto is = [&](std::string_view known) { return Ascii::equalsIgnoringCase(name, known); };
    return isIdentity(name) || is("deflate") || is("gzip") || is("x-gzip") || is("br") || is("zstd");
}

bool namesUndecodable(std::string_view value) {
    const auto names = namesOf(value);
    return std::any_of(names.begin(), names.end(), [](std::string_view name) { return !isDecodable(name); });
}

// "identity, none" changes nothing, and an empty value has no names, so it changes nothing either.
bool changesBody(std::string_view value) {
    const auto names = namesOf(value);
    return std::any_of(names.begin(), names.end(), [](std::string_view name) { return !isIdentity(name); });
}

std::string undecodableFailure(std::string_view value) {
    return "The body's Content-Encoding \"" + std::string(value) + "\" cannot be decoded";
}

std::string tooManyCodingsFailure(std::string_view value) {
    return undecodableFailure(value) + ": it names more than " + std::to_string(maxCodings) + " codings";
}

std::string decodingFailure(std::string_view value, std::string_view cause) {
    return "The body's " + std::string(value) + " encoding could not be decoded: " + std::string(cause);
}

void HeaderWatch::noteLine(std::string_view line) {
    // The status-line check is case-sensitive, while the header name below is matched without
    // case.
    if (line.starts_with("HTTP/")) {
        value_.clear();
        return;
    }
    if (!Ascii::startsWithIgnoringCase(line, headerName)) return;
    const std::string_view value = Ascii::trimmed(line.substr(headerName.size()));
    if (value.empty()) return;
    // The lines "Content-Encoding: gzip" and "content-encoding: br" give "gzip, br"; a line with
    // an empty value adds nothing.
    if (!value_.empty()) value_ += ", ";
    value_ += value;
}

}  // namespace ContentEncoding
