#pragma once
// The runtime's HTTP requests, as plugins build them from a call's options:
// a BridgeRequestBuilder gives a BridgeRequest, which gives the request the
// HTTP engine sends (HttpRequest); storeResponseCookies keeps what an answer
// set in the app's cookie store.
//
//   BridgeRequest request = BridgeRequestBuilder()
//       .withUrl(text).withMethod("GET").withQueryParameters(params, true).prepare().build();
//   request.setHeaders(headers);
//   request.setTimeoutSeconds(30);
//   request.setBody(data);
//   HttpRequest sent = request.toPlatformRequest();
//
// Failures throw BridgeRequestError. Outside input never changes the shape
// of a request: methods must be tokens; header names must be tokens and
// values hold no line break or NUL (others are dropped), and the headers
// that frame the message (Content-Length, Transfer-Encoding, Connection,
// Host, Expect, Upgrade, Keep-Alive, TE, Trailer, Proxy-Connection) are the
// engine's and dropped too.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/PluginSettings.h"
#include "platform/foundation/TextError.h"
#include "platform/net/HttpMessage.h"
#include "platform/values/BridgeValue.h"

class BridgeRequestError : public TextError {
public:
    enum class Case { invalidUrl, invalidMethod, unusableBody };
    BridgeRequestError(Case errorCase, const std::string& message) : TextError(message), case_(errorCase) {}

    Case errorCase() const { return case_; }
    const std::string& localizedDescription() const { return message(); }
    // The error's domain, which a rejection may carry as its code.
    static constexpr const char* domain = "BridgeRequestError";

private:
    Case case_;
};

class BridgeRequest {
public:
    // The platform's default request time-out, until setTimeoutSeconds.
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    BridgeRequest(std::string url, std::string method);

    // Each entry sets the header of that name (replacing one set before,
    // names compared without case): texts as they are, numbers and booleans
    // as their text; other values and unusable headers are dropped.
    void setHeaders(const BridgeObject& headers);
    // The connect limit and the idle limit of the request; a value that is
    // not above 0 (or not finite) leaves the time-out as it was; at most a day.
    void setTimeoutSeconds(double seconds);
    // The body, encoded by the content type given or, without one, by the
    // Content-Type header set before:
    //   JSON ("application/json", "...+json"): any value, as JSON text;
    //   "application/x-www-form-urlencoded": a text as it is, or an object
    //     (values: texts, numbers, booleans, or arrays of them) as form fields;
    //   any other type: a text as its UTF-8 bytes, or an array of byte values;
    //   no type: the same, and any other value as JSON text with the
    //     Content-Type "application/json".
    // Null sets no body. A value that does not fit throws unusableBody.
    // A content type given is also set as the Content-Type header when none is.
    void setBody(const BridgeValue& body, const std::optional<std::string>& contentType = std::nullopt);
    HttpRequest toPlatformRequest() const;

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    std::optional<std::string> header(const std::string& name) const;
    std::chrono::milliseconds timeout() const { return timeout_; }
    const std::optional<std::string>& body() const { return body_; }

private:
    void setHeader(const std::string& name, const std::string& value);

    std::string url_;
    std::string method_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    std::optional<std::string> body_;
};

// Made empty; then, in this order, withUrl, withMethod, withQueryParameters,
// prepare and build.
class BridgeRequestBuilder {
public:
    // The absolute URL text (scheme included) the request goes to; invalidUrl otherwise.
    BridgeRequestBuilder& withUrl(const std::string& url);
    // invalidMethod for a text that is no HTTP token. "GET" until set.
    BridgeRequestBuilder& withMethod(const std::string& method);
    // Adds each parameter to the URL's query after those it has, in the
    // order of the names: a text, number or boolean as one "name=value",
    // an array as one per element, null as the name alone, an object as its
    // JSON text. With `encode` names and values are percent-escaped (all but
    // letters, digits and "-._~"); without it they go in as given, and a
    // URL they spoil throws invalidUrl.
    BridgeRequestBuilder& withQueryParameters(const BridgeObject& parameters, bool encode);
    // Makes the request of the URL and method.
    BridgeRequestBuilder& prepare();
    // The request made by prepare (prepared now when it was not); invalidUrl without a URL.
    BridgeRequest build();

private:
    std::optional<std::string> url_;
    std::string method_ = "GET";
    std::optional<BridgeRequest> request_;
};

// Keeps the cookies the response set, changed or removed in the cookie store
// of the app settings; nothing without settings or without a store.
void storeResponseCookies(const HttpResponse& response, const BridgeAppSettings* appSettings);

// The text of a scalar value for a query, form field or header: a text as it
// is, an integer in decimal, a floating number in its shortest form, a
// boolean as "true"/"false"; nothing for null, arrays and objects.
std::optional<std::string> scalarText(const BridgeValue& value);
