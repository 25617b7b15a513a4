/*
 * Configures the CurlEasy transfer from the stored request and options, runs it on the calling
 * thread, and turns its result into an outcome. The outcome holds a response whenever a status
 * arrived, and an error when the transfer did not run to its end for a reason other than an HTTP
 * error status. An exception thrown by the transfer becomes a failed error with no response.
 */
#include "platform/net/HttpDownload.h"

#include <exception>

namespace {

constexpr long maxRedirects = 16;

// The failed case breaks out to the shared return, which also answers any value outside the
// enumerators.
std::string kindName(HttpTransferError::Kind kind) {
    switch (kind) {
    case HttpTransferError::Kind::timedOut: return "timedOut";
    case HttpTransferError::Kind::cancelled: return "cancelled";
    case HttpTransferError::Kind::fileWrite: return "fileWrite";
    case HttpTransferError::Kind::failed: break;
    }
    return "failed";
}

// Checks run in order of precedence, so a result that is both cancelled and timed out counts as
// cancelled; with no flag set the kind stays failed.
HttpTransferError errorOf(const CurlEasyResult& result) {
    HttpTransferError error;
    error.localizedDescription = result.failure;
    if (result.cancelled) error.kind = HttpTransferError::Kind::cancelled;
    else if (result.timedOut) error.kind = HttpTransferError::Kind::timedOut;
    else if (result.bodyWriteError) error.kind = HttpTransferError::Kind::fileWrite;
    return error;
}

}  // namespace

std::string HttpTransferError::description() const {
    return "HttpTransferError." + kindName(kind) + ": " + localizedDescription;
}

HttpDownload::HttpDownload(HttpRequest request) : request_(std::move(request)) {}

HttpDownloadOutcome HttpDownload::perform() {
    easy_.setUrl(request_.url);
    easy_.setMethod(request_.method);
    std::vector<std::string> lines;
    // Each header becomes one "name: value" line, in the request's order.
    for (const auto& [name, value] : request_.headers) lines.push_back(name + ": " + value);
    easy_.setRequestHeaders(lines);
    if (request_.body) easy_.setRequestBody(*request_.body);
    easy_.setConnectTimeout(request_.timeout);
    easy_.setIdleTimeout(request_.timeout, clock_);
    easy_.setMaxRedirects(maxRedirects);
    easy_.setFailOnHttpError(true);
    easy_.decodeBody(true);
    easy_.writeBodyTo(bodyFile_);
    easy_.onProgress(progress_);
    // Cookies are handled only after useCookies was called; otherwise the response's cookie
    // changes stay empty.
    if (cookies_) easy_.useCookies(*cookies_);

    HttpDownloadOutcome outcome;
    CurlEasyResult result;
    try {
        result = easy_.perform();
    } catch (const std::exception& failure) {
        outcome.error = HttpTransferError{HttpTransferError::Kind::failed, failure.what()};
        return outcome;
    }
    if (result.status > 0) {
        // An empty effective URL falls back to the request's own URL.
        HttpResponse response{result.effectiveUrl.empty() ? request_.url : result.effectiveUrl, result.status, {}};
        if (cookies_) response.cookies = cookieChanges(*cookies_, result.cookies);
        outcome.response = std::move(response);
    }
    // A 404 answer arrives with httpError set, so the outcome holds the response with status 404
    // and no error.
    if (!result.completed && !result.httpError) outcome.error = errorOf(result);
    return outcome;
}
