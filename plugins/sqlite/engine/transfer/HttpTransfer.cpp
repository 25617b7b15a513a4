#include "plugins/sqlite/engine/transfer/HttpTransfer.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace HttpTransfer {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

struct BodyWriter {
    const std::function<void(const char*, std::size_t)>& sink;
    std::optional<std::string> failure;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& writer = *static_cast<BodyWriter*>(context);
    const std::size_t bytes = size * count;
    try {
        writer.sink(data, bytes);
        return bytes;
    } catch (const std::exception& error) {
        writer.failure = std::string("Storing the body failed: ") + error.what();
    } catch (...) {
        writer.failure = "Storing the body failed";
    }
    return 0;  // makes the transfer stop with a write error
}

void initialiseLibraryOnce() {
    // The library's one-time set-up is not safe to race; every transfer passes here.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configure(CURL* handle, const std::string& url, BodyWriter& writer, const Settings& settings, char* errorText) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, settings.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.trustedCertificates) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.trustedCertificates->c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.idleTimeout.count()));
    // Signals cannot serve time-outs on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &writer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

struct UrlCleanup {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};

struct CurlTextFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
    CurlText owned(text);
    return std::string(owned.get());
}

}  // namespace

std::optional<ParsedUrl> parseUrl(const std::string& text) {
    initialiseLibraryOnce();
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto path = urlPart(url.get(), CURLUPART_PATH);
    if (!scheme || !path) return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = *scheme;
    const std::string encoded = path->substr(path->rfind('/') + 1);
    // Decoded after splitting, so an encoded "/" stays inside the segment where it can be seen.
    int decodedLength = 0;
    CurlText decoded(curl_easy_unescape(nullptr, encoded.c_str(), static_cast<int>(encoded.size()), &decodedLength));
    if (!decoded) return std::nullopt;
    parsed.lastPathSegment.assign(decoded.get(), static_cast<std::size_t>(decodedLength));
    parsed.segmentHasSeparator = parsed.lastPathSegment.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
    return parsed;
}

std::optional<std::string> fetch(const std::string& url,
                                 const std::function<void(const char*, std::size_t)>& sink,
                                 const Settings& settings) {
    initialiseLibraryOnce();
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle) return "The transfer could not be set up";
    BodyWriter writer{sink, std::nullopt};
    char errorText[CURL_ERROR_SIZE] = {};
    configure(handle.get(), url, writer, settings, errorText);

    const CURLcode result = curl_easy_perform(handle.get());
    if (writer.failure) return writer.failure;
    if (result != CURLE_OK) return errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result);
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return "The server answered with status " + std::to_string(status);
    return std::nullopt;
}

}  // namespace HttpTransfer
