/*
 * Downloads one URL over HTTP or HTTPS with libcurl, streaming the body into a caller's sink, and
 * returns a failure description or nullopt on success. fetch sets the library up once per process
 * and makes an easy handle that EasyCleanup frees. configure then ties the handle to a BodyWriter
 * holding the sink and any failure the sink raised. Failures are reported in order: a sink failure
 * first, then the transfer's own error text, then a status outside 200–299.
 */
#include "plugins/sqlite/engine/HttpTransfer.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace HttpTransfer {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

// Shared with writeBody through CURLOPT_WRITEDATA. It lives on fetch's stack for the whole
// transfer, and failure records why the sink threw.
struct BodyWriter {
    const std::function<void(const char*, std::size_t)>& sink;
    std::optional<std::string> failure;
};

// Returning fewer bytes than were given (here 0) makes libcurl abort with a write error.
// Exceptions must not unwind through the C library, so they are caught and kept in failure.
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

void configure(CURL* handle, const std::string& url, BodyWriter& writer, const Limits& limits, char* errorText) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Limits both the first request and every redirect to http and https.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout.count()));
    // A transfer that stays below 1 byte per second for idleTimeout seconds is aborted.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idleTimeout.count()));
    // Signals cannot serve time-outs on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Statuses of 400 and above end the transfer as an error instead of feeding the error page to
    // the sink.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &writer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace

std::optional<std::string> fetch(const std::string& url,
                                 const std::function<void(const char*, std::size_t)>& sink,
                                 const Limits& limits) {
    initialiseLibraryOnce();
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle) return "The transfer could not be set up";
    BodyWriter writer{sink, std::nullopt};
    // CURLOPT_ERRORBUFFER needs at least CURL_ERROR_SIZE bytes. Zeroing it lets an empty buffer be
    // told apart from a written one.
    char errorText[CURL_ERROR_SIZE] = {};
    configure(handle.get(), url, writer, limits, errorText);

    const CURLcode result = curl_easy_perform(handle.get());
    // Checked before result: a sink failure also makes curl report a write error, whose text would
    // hide the real cause.
    if (writer.failure) return writer.failure;
    // Prefers curl's detailed buffer text and falls back to the generic text for the code.
    if (result != CURLE_OK) return errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result);
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // FAILONERROR covers only 400 and above, so any other status outside 200–299 is reported here
    // as a failure.
    if (status < 200 || status > 299) return "The server answered with status " + std::to_string(status);
    return std::nullopt;
}

}  // namespace HttpTransfer
