/*
 * Splits a URL into its lower-case scheme and its decoded last path segment, and runs one GET
 * whose body goes piece by piece to a caller's sink. fetch configures one CurlEasy handle from
 * Settings, runs it and folds the result into one optional message. The message is chosen in a
 * fixed order: a set-up failure, then the sink's reason, then the transfer's own failure, then a
 * status outside 2xx.
 */
#include "plugins/sqlite/engine/transfer/HttpTransfer.h"

#include <exception>

#include "platform/foundation/Url.h"
#include "platform/net/CurlEasy.h"

namespace HttpTransfer {

std::optional<ParsedUrl> parseUrl(const std::string& text) {
    const auto url = parseCurlUrl(text);
    if (!url) return std::nullopt;
    ParsedUrl parsed;
    // When the path holds no "/", rfind gives npos and npos + 1 wraps to 0, so the whole path
    // becomes the segment; a path ending in "/" gives an empty segment.
    parsed.scheme = url->scheme;
    // Decoded after splitting, so an encoded "/" stays inside the segment where it can be seen.
    parsed.lastPathSegment = percentDecode(url->path.substr(url->path.rfind('/') + 1));
    // The two-character view makes NUL a second search character; a plain "/\0" literal would end
    // at the NUL and search only for "/".
    parsed.segmentHasSeparator = parsed.lastPathSegment.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
    return parsed;
}

std::optional<std::string> fetch(const std::string& url, const Sink& sink, const Settings& settings) {
    // Set only inside the body callback, and checked before the transfer's result so the sink's
    // reason wins over whatever failure the ended transfer reports.
    std::optional<std::string> sinkFailure;
    CurlEasyResult result;
    try {
        CurlEasy easy;
        easy.setUrl(url);
        easy.setConnectTimeout(settings.connectTimeout);
        easy.setLowSpeedLimit(1, settings.idleTimeout);
        easy.setMaxRedirects(settings.maxRedirects);
        easy.setFailOnHttpError(true);
        easy.decodeBody(true);
        if (settings.trustedCertificates) easy.setTrustedCertificates(*settings.trustedCertificates);
        easy.onBody([&](std::string_view bytes) {
            // Exceptions are caught here so none leaves the engine's callback; returning false
            // ends the transfer.
            try {
                if (sink(bytes)) return true;
                sinkFailure = std::string(stoppedBySink);
            } catch (const std::exception& error) {
                sinkFailure = std::string("Storing the body failed: ") + error.what();
            } catch (...) {
                sinkFailure = "Storing the body failed";
            }
            return false;
        });
        result = easy.perform();
    } catch (const std::exception&) {
        // Like every message from fetch, it never holds the URL.
        return "The transfer could not be set up";
    }
    if (sinkFailure) return sinkFailure;
    if (!result.completed) return result.failure;
    if (result.status < 200 || result.status > 299) {
        return "The server answered with status " + std::to_string(result.status);
    }
    return std::nullopt;
}

}  // namespace HttpTransfer
