// One HTTP(S) GET whose body is streamed to a sink, on the program's HTTP
// engine (platform/net).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace HttpTransfer {

struct Settings {
    // Time allowed for the connection (TLS handshake included).
    std::chrono::seconds connectTimeout{30};
    // The transfer fails when less than one byte per second arrived for this
    // long (the bytes as they came over the network, before any decoding).
    std::chrono::seconds idleTimeout{60};
    long maxRedirects = 10;
    // A PEM file of the certificates to trust in place of the system's.
    std::optional<std::string> trustedCertificates;
};

struct ParsedUrl {
    std::string scheme;  // lower case
    // The path's last segment, percent-decoded; empty when the path ends with "/".
    std::string lastPathSegment;
    // Whether the decoded segment holds a "/" or a NUL, which no file name may.
    bool segmentHasSeparator = false;
};

// Parses an absolute URL; nothing when the text is no URL.
std::optional<ParsedUrl> parseUrl(const std::string& text);

// Takes the body's next bytes; false ends the transfer there.
using Sink = std::function<bool(std::string_view bytes)>;

// The failure of a transfer that its sink ended (the sink knows why).
inline constexpr std::string_view stoppedBySink = "The body was refused while it arrived";

// Fetches the URL (http and https only, redirects included and held to the same
// schemes, TLS peer and host verified). The body is asked for in every
// coding the engine decodes and reaches the sink decoded, in bounded pieces;
// one that cannot be decoded, or whose stream stops before its end, fails
// the transfer (CurlEasy::decodeBody). The sink may end the transfer by
// answering false, or by throwing. Returns nothing when a complete 2xx
// answer was delivered, otherwise a description of the failure that never
// holds the URL.
std::optional<std::string> fetch(const std::string& url, const Sink& sink, const Settings& settings = {});

}  // namespace HttpTransfer
