#pragma once
// One download: a request whose answer's body goes to a file, with progress,
// cookies and a cancel switch, run on the calling thread.
//
// Redirects are followed (up to 16, to http and https only); TLS peers are
// verified. The request's time-out limits the connection and the time
// without incoming data, measured on the clock given, not the whole
// transfer. The body of an answer with a status of 400 or more is not read;
// the body of any other final answer is written to the file as it arrives,
// decoded: the request asks for every coding the program decodes (an
// "Accept-Encoding" among the request's headers goes in its place), and a
// body that cannot be decoded, or whose stream stops before its end, fails
// the download (CurlEasy::decodeBody). The progress then knows no length,
// and the idle limit counts the bytes as they came over the network.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/CurlEasy.h"
#include "platform/net/HttpMessage.h"

class Clock;
class File;

struct HttpTransferError {
    enum class Kind { failed, timedOut, cancelled, fileWrite };
    Kind kind = Kind::failed;
    std::string localizedDescription;  // never holds the URL's query or user information

    // "HttpTransferError.<kind>: <description>", for log lines.
    std::string description() const;
};

// A response when an answer's status arrived; an error when the transfer did
// not run to its end (a 400-or-more answer ends at its head without error).
struct HttpDownloadOutcome {
    std::optional<HttpResponse> response;
    std::optional<HttpTransferError> error;
};

class HttpDownload {
public:
    using ProgressHook = CurlEasy::ProgressHook;

    // Throws std::runtime_error when no transfer can be set up.
    explicit HttpDownload(HttpRequest request);

    // Where the body goes; it must outlive `perform`.
    void writeBodyTo(File& file) { bodyFile_ = &file; }
    // Called after each piece of the body was written: the bytes written so
    // far and the length the answer announced (-1 when none, or the body is
    // decoded).
    void onProgress(ProgressHook hook) { progress_ = std::move(hook); }
    // The clock of the idle limit (the system's by default).
    void useClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }
    // Cookies to send where they match; the response tells what changed.
    void useCookies(std::vector<std::string> cookies) { cookies_ = std::move(cookies); }

    HttpDownloadOutcome perform();
    // Ends a running download soon (cancelled); any thread may call it.
    void cancel() { easy_.cancel(); }

private:
    HttpRequest request_;
    CurlEasy easy_;
    File* bodyFile_ = nullptr;
    ProgressHook progress_;
    std::shared_ptr<const Clock> clock_;
    std::optional<std::vector<std::string>> cookies_;
};
