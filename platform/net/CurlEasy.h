#pragma once
// One HTTP transfer on a libcurl easy handle: the program's one HTTP engine.
// Only http and https are spoken (after redirects too); redirects are not
// followed unless asked; the connection, the whole transfer and the time
// without incoming data can be limited; hooks see the answer's header lines,
// its body, the progress and the TLS handshake; the body can go straight to
// a file, and can be asked for compressed and handed over decoded (by the
// program's own decoders: libcurl's content decoding is never used). TLS peers
// are verified against the system's trusted roots (or a file of
// certificates) and the host name unless a peer check takes that over.
//
// A handle serves one transfer at a time on one thread: `perform` runs it on
// the calling thread and calls the hooks there. The handle may be set up and
// performed again. Only `cancel` may be called from another thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class Clock;
class File;
struct CurlEasyHandle;
struct CurlEasyCallbacks;

// An absolute URL as libcurl's URL parser reads it (the reading the
// transfers use).
struct CurlUrlParts {
    std::string scheme;  // lower case
    std::string path;    // dot segments removed, escapes kept
};
// Nothing when libcurl takes the text for no absolute URL.
std::optional<CurlUrlParts> parseCurlUrl(const std::string& text);

// The certificates a TLS peer presented, its own first, each DER-encoded.
using PeerCertificateChain = std::vector<std::string>;

struct CurlEasyResult {
    bool completed = false;       // the transfer ran to its end, whatever the HTTP status
    long status = 0;              // HTTP status of the (last) answer; 0 when none arrived
    bool stoppedByHook = false;   // a header or body hook ended it
    bool tlsEstablished = false;  // a TLS handshake with the server ran to its end (the peer proved its key)
    bool timedOut = false;        // the connect, idle or total limit ended it
    bool cancelled = false;       // `cancel` ended it
    bool httpError = false;       // failOnHttpError ended it at an answer of status 400 or more
    std::error_code bodyWriteError;    // writing the body to its file failed, which ended it
    std::string effectiveUrl;          // the last URL asked for (after redirects)
    // With cookies on: every cookie the handle knows after the transfer, one
    // line each in the cookie-file form of `useCookies`.
    std::vector<std::string> cookies;
    std::string failure;  // why it did not complete (never holds the URL's query or user information)
};

class CurlEasy {
public:
    using LineHook = std::function<bool(std::string_view line)>;
    using BodyHook = std::function<bool(std::string_view bytes)>;
    // Body bytes taken so far and the length the answer announced (-1 when
    // none, and for a body that is decoded: its announced length is the
    // encoded one).
    using ProgressHook = std::function<void(std::int64_t received, std::int64_t expected)>;
    // Body bytes that arrived over the network so far, before any decoding.
    using ArrivalHook = std::function<void(std::int64_t arrived)>;
    using PeerCheck = std::function<bool(const PeerCertificateChain& chain)>;

    // Throws std::runtime_error when libcurl cannot make a handle.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    void setUrl(const std::string& url);
    // "GET" (the default), "HEAD" (no body is read), or any other method,
    // sent as given (the caller checks it is a token).
    void setMethod(const std::string& method);
    // Header lines "Name: value" sent with the request (the caller checks them).
    void setRequestHeaders(const std::vector<std::string>& lines);
    // The request's body, sent with its length; the method stays as set
    // ("POST" when none was).
    void setRequestBody(std::string body);

    void setConnectTimeout(std::chrono::milliseconds timeout);
    // Limits the whole transfer, connection included; zero (the default) sets no limit.
    void setTotalTimeout(std::chrono::milliseconds timeout);
    // Ends the transfer when no byte of an answer arrived for that long (of
    // its body: as it came over the network, before any decoding), measured
    // on the clock (the system's when none is given) from the start
    // of each transfer; zero (the default) sets no limit. Checked at least
    // about once a second of real time while the transfer runs.
    void setIdleTimeout(std::chrono::milliseconds timeout, std::shared_ptr<const Clock> clock = nullptr);
    // libcurl's own low-speed limit: ends the transfer when fewer than
    // `bytesPerSecond` arrived each second for `time` (real time).
    void setLowSpeedLimit(long bytesPerSecond, std::chrono::seconds time);
    // Follows up to that many redirects, to http and https only; zero (the default) follows none.
    void setMaxRedirects(long redirects);
    // An answer of status 400 or more ends the transfer before its body
    // (result: httpError, the status, not completed).
    void setFailOnHttpError(bool fail);
    // A PEM file of the certificates to trust in place of the system's.
    void setTrustedCertificates(const std::string& pemFile);
    // Asks for the body in every content coding the program decodes
    // ("Accept-Encoding: deflate, gzip, br, zstd"; an "Accept-Encoding" among
    // the request headers is sent in its place) and hands it over decoded by
    // the final answer's Content-Encoding (ContentDecoderChain.h), in bounded
    // pieces as it arrives; off by default, when the body is taken as it
    // comes and nothing is asked. A Content-Encoding naming a coding the
    // program does not decode, or more than five, ends the transfer before
    // any of the body is handed over; bad data, bytes after a stream's end,
    // or a stream that has not reached its end when the body is over
    // (whether a length, chunks or the closing connection framed it) end it
    // too. Each such transfer is not completed, with a failure that says so
    // (ContentEncoding.h). An empty body is handed over as nothing.
    void decodeBody(bool decode);

    // Each header line of the answer (line end included) as it arrives;
    // returning false ends the transfer.
    void onHeaderLine(LineHook hook);
    // The body's bytes as they arrive; returning false ends the transfer.
    // Without a hook or a file the body is dropped.
    void onBody(BodyHook hook);
    // The body goes to the file (at its position, through the file-system
    // seam) in place of the body hook; a failed write ends the transfer. The
    // file must outlive the transfers; nullptr goes back to the hook.
    void writeBodyTo(File* file);
    // Called after each piece of the body was taken.
    void onProgress(ProgressHook hook);
    // Called when more of the body arrived over the network, seen about as
    // often as the progress; the count starts over with each answer (a
    // redirect's).
    void onArrival(ArrivalHook hook);
    // Decides inside each TLS handshake whether the peer is accepted, from the
    // chain it presented. It replaces the check against the trusted roots and
    // of the host name: what it accepts is accepted, and a refused peer ends
    // the handshake before anything is sent. Sessions are not resumed, so
    // every handshake is decided here.
    void verifyPeerWith(PeerCheck check);
    // Turns libcurl's cookie engine on with these cookies, one line each in
    // the cookie-file form (domain, subdomains flag, path, secure flag,
    // expiry, name, value, tab-separated; "#HttpOnly_" before the domain of
    // an HTTP-only cookie): matching cookies are sent, Set-Cookie answers
    // (of redirects too) are taken in, and the result lists them all.
    void useCookies(const std::vector<std::string>& lines);

    // Ends a running transfer soon, and makes every later one end at once.
    // Any thread may call it.
    void cancel();

    // Runs the transfer. An exception thrown by a hook ends it and is rethrown here.
    CurlEasyResult perform();

private:
    void readResultInfo(CurlEasyResult& result) const;
    // After the transfer: the failure of a body that could not be decoded,
    // its streams' ends checked when libcurl's result code says it is over.
    std::optional<std::string> finishDecoding(int code, const CurlEasyResult& result);

    std::unique_ptr<CurlEasyHandle> handle_;
    std::unique_ptr<CurlEasyCallbacks> callbacks_;
};
