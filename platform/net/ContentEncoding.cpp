#include "platform/net/ContentEncoding.h"

#include "platform/foundation/AsciiText.h"

#include <curl/curl.h>

#include <algorithm>
#include <vector>

namespace ContentEncoding {

namespace {

bool libraryHas(int feature) { return (curl_version_info(CURLVERSION_NOW)->features & feature) != 0; }

// The names of the value's list, as libcurl splits it.
std::vector<std::string_view> namesOf(std::string_view value) {
    std::vector<std::string_view> names;
    while (!value.empty()) {
        const auto comma = value.find(',');
        const std::string_view name = Ascii::trimmed(value.substr(0, comma));
        if (!name.empty()) names.push_back(name);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return names;
}

constexpr std::string_view headerName = "Content-Encoding:";

}  // namespace

bool isIdentity(std::string_view name) {
    return Ascii::equalsIgnoringCase(name, "identity") || Ascii::equalsIgnoringCase(name, "none");
}

bool isDecodable(std::string_view name) {
    if (isIdentity(name)) return true;
    const auto is = [&](std::string_view known) { return Ascii::equalsIgnoringCase(name, known); };
    if (is("deflate") || is("gzip") || is("x-gzip")) return libraryHas(CURL_VERSION_LIBZ);
    if (is("br")) return libraryHas(CURL_VERSION_BROTLI);
    if (is("zstd")) return libraryHas(CURL_VERSION_ZSTD);
    return false;
}

bool namesUndecodable(std::string_view value) {
    const auto names = namesOf(value);
    return std::any_of(names.begin(), names.end(), [](std::string_view name) { return !isDecodable(name); });
}

bool changesBody(std::string_view value) {
    const auto names = namesOf(value);
    return std::any_of(names.begin(), names.end(), [](std::string_view name) { return !isIdentity(name); });
}

std::string undecodableFailure(std::string_view value) {
    return "The body's Content-Encoding \"" + std::string(value) + "\" cannot be decoded";
}

std::string decodingFailure(std::string_view value, std::string_view engineMessage) {
    return "The body's " + std::string(value) + " encoding could not be decoded: " + std::string(engineMessage);
}

void HeaderWatch::noteLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        value_.clear();
        return;
    }
    if (!Ascii::startsWithIgnoringCase(line, headerName)) return;
    const std::string_view value = Ascii::trimmed(line.substr(headerName.size()));
    if (value.empty()) return;
    if (!value_.empty()) value_ += ", ";
    value_ += value;
}

}  // namespace ContentEncoding
