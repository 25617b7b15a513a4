/*
 * Checks and assembles the runtime's outgoing HTTP requests. The builder checks the URL and
 * method, folds query parameters into the URL, and then makes a BridgeRequest. That request
 * filters each header it is given and clamps its time-out, and toPlatformRequest copies its fields
 * into the engine's HttpRequest. Unusable headers are dropped without error, while a bad URL or
 * method throws BridgeRequestError.
 */
#include "platform/bridge/BridgeRequest.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Url.h"
#include "platform/net/CookieStore.h"
#include "platform/values/BridgeJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// Names compared without case in isUsableHeader, so "content-length" is refused as well.
constexpr std::array<std::string_view, 10> engineHeaders = {
    "Content-Length", "Transfer-Encoding", "Connection", "Host", "Expect",
    "Upgrade",        "Keep-Alive",        "TE",         "Trailer", "Proxy-Connection",
};

// One day, 86400 seconds, the highest time-out setTimeoutSeconds keeps.
constexpr double longestTimeoutSeconds = 24 * 60 * 60;

// RFC 9110 token: what a method or a header name may be.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), Ascii::isTokenCharacter);
}

bool isUsableHeader(const std::string& name, const std::string& value) {
    // The explicit length 3 keeps the NUL in the set; a plain "\r\n\0" literal would end at the
    // NUL and test only CR and LF.
    if (!isToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    for (std::string_view reserved : engineHeaders) {
        if (Ascii::equalsIgnoringCase(name, reserved)) return false;
    }
    return true;
}

// The URL text with `query` added to its query, before any fragment.
std::string withQueryAdded(const std::string& url, const std::string& query) {
    const std::size_t hash = url.find('#');
    std::string head = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    if (head.find('?') == std::string::npos) head += '?';
    else if (head.back() != '?' && head.back() != '&') head += '&';
    return head + query + fragment;
}

}  // namespace

// The checks run in the order text, boolean, integer, floating number, so a value is rendered by
// the first kind it answers to.
std::optional<std::string> scalarText(const BridgeValue& value) {
    if (const auto* text = value.getString()) return *text;
    if (auto flag = value.getBool()) return *flag ? "true" : "false";
    if (auto integer = value.getInt()) return std::to_string(*integer);
    if (auto number = value.getDouble()) {
        char buffer[32];
        // to_chars without a precision writes the shortest text that reads back as the same
        // double, so 0.1 becomes "0.1". If the number does not fit the buffer, the result is
        // nothing.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        if (error == std::errc()) return std::string(buffer, end);
    }
    return std::nullopt;
}

BridgeRequest::BridgeRequest(std::string url, std::string method) : url_(std::move(url)), method_(std::move(method)) {}

void BridgeRequest::setHeader(const std::string& name, const std::string& value) {
    if (!isUsableHeader(name, value)) return;
    // A linear search without case; a replaced header keeps the spelling and position of the name
    // first set.
    for (auto& [existing, existingValue] : headers_) {
        if (Ascii::equalsIgnoringCase(existing, name)) {
            existingValue = value;
            return;
        }
    }
    headers_.emplace_back(name, value);
}

void BridgeRequest::setHeaders(const BridgeObject& headers) {
    for (const auto& [name, value] : headers) {
        // Nulls, arrays and objects have no scalar text and are skipped without error.
        if (auto text = scalarText(value)) setHeader(name, *text);
    }
}

std::optional<std::string> BridgeRequest::header(const std::string& name) const {
    for (const auto& [existing, value] : headers_) {
        if (Ascii::equalsIgnoringCase(existing, name)) return value;
    }
    return std::nullopt;
}

void BridgeRequest::setTimeoutSeconds(double seconds) {
    // !(seconds > 0) also rejects NaN, and isfinite rejects infinity, so either leaves the
    // time-out unchanged.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // Rounds up after scaling, so 0.0004 seconds gives 1 ms rather than 0, and 100000 seconds is
    // clamped to 86400000 ms.
    const double milliseconds = std::ceil(std::min(seconds, longestTimeoutSeconds) * 1000);
    timeout_ = std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

HttpRequest BridgeRequest::toPlatformRequest() const {
    HttpRequest request;
    request.url = url_;
    request.method = method_;
    request.headers = headers_;
    request.body = body_;
    request.timeout = timeout_;
    return request;
}

BridgeRequestBuilder& BridgeRequestBuilder::withUrl(const std::string& url) {
    auto parsed = Url::parse(url);
    // A text that does not parse, or parses with no scheme, is refused; a path alone like "/items"
    // is refused this way.
    if (!parsed || parsed->scheme().empty()) throw BridgeRequestError(BridgeRequestError::Case::invalidUrl, "Invalid URL");
    url_ = url;
    return *this;
}

BridgeRequestBuilder& BridgeRequestBuilder::withMethod(const std::string& method) {
    if (!isToken(method)) throw BridgeRequestError(BridgeRequestError::Case::invalidMethod, "Invalid HTTP method");
    method_ = method;
    return *this;
}

BridgeRequestBuilder& BridgeRequestBuilder::withQueryParameters(const BridgeObject& parameters, bool encode) {
    // Query parameters need withUrl first, because they are added to the URL already stored.
    if (!url_) throw BridgeRequestError(BridgeRequestError::Case::invalidUrl, "Invalid URL");
    if (parameters.empty()) return *this;
    std::string query;
    auto add = [&](const std::string& name, const std::optional<std::string>& value) {
        if (!query.empty()) query += '&';
        query += encode ? percentEncoded(name, urlUnreservedPunctuation) : name;
        if (value) query += "=" + (encode ? percentEncoded(*value, urlUnreservedPunctuation) : *value);
    };
    // Objects and nested arrays have no scalar text and fall back to their JSON text.
    auto textOf = [](const BridgeValue& value) { return scalarText(value).value_or(toJson(value).dump()); };
    for (const auto& [name, value] : parameters) {
        // Null adds the bare name with no "=".
        if (value.isNull()) {
            add(name, std::nullopt);
        } else if (const auto* elements = value.getArray()) {
            // An empty array adds nothing for its name.
            for (const BridgeValue& element : *elements) add(name, textOf(element));
        } else {
            add(name, textOf(value));
        }
    }
    // The query is empty only when every parameter was an empty array; the URL is then left alone.
    if (query.empty()) return *this;
    std::string url = withQueryAdded(*url_, query);
    // Reparsing catches unencoded names or values that break the URL; the stored URL stays
    // unchanged when this throws.
    if (!Url::parse(url)) throw BridgeRequestError(BridgeRequestError::Case::invalidUrl, "Invalid URL");
    url_ = std::move(url);
    return *this;
}

BridgeRequestBuilder& BridgeRequestBuilder::prepare() {
    if (!url_) throw BridgeRequestError(BridgeRequestError::Case::invalidUrl, "Invalid URL");
    // Takes the URL and method as they are now; later with... calls change the built request only
    // after another prepare.
    request_.emplace(*url_, method_);
    return *this;
}

BridgeRequest BridgeRequestBuilder::build() {
    // Returns a copy, so build can be called again for another identical request.
    if (!request_) prepare();
    return *request_;
}

void storeResponseCookies(const HttpResponse& response, const BridgeAppSettings* appSettings) {
    // Returns early when there are no settings, no store or no cookies, so the store is touched
    // only when the response set any.
    if (!appSettings || !appSettings->cookieStore || response.cookies.empty()) return;
    appSettings->cookieStore->apply(response.cookies);
}
