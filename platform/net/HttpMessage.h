#pragma once
// A request as the program's HTTP engine sends it, and what came back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/CookieStore.h"

struct HttpRequest {
    std::string url;  // absolute URL text; only http and https are fetched
    std::string method = "GET";
    // Sent in this order; names are tokens and values hold no line break
    // (the request builder checks both).
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The connect limit, and the longest time without incoming data: not a
    // limit on the whole transfer.
    std::chrono::milliseconds timeout{60000};
};

struct HttpResponse {
    std::string url;          // where the answer came from (after redirects)
    long statusCode = 0;
    CookieChanges cookies;    // what the Set-Cookie headers of the answer and its redirects changed

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

// The URL text without user information, query and fragment, for log lines;
// "(unusable URL)" for a text that is no URL.
std::string redactedUrlText(const std::string& url);

// The response for log lines: its status and redacted URL, never its headers or cookies.
std::string describe(const HttpResponse& response);
