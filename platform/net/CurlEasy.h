#pragma once
// One HTTP transfer on a libcurl easy handle: the program's one HTTP engine.
// Only http and https are spoken (after redirects too); redirects are not
// followed unless asked; the connection and the whole transfer have
// time-outs; hooks see the answer's header lines, its body and the TLS
// handshake. TLS peers are verified against the system's trusted roots and
// the host name unless a peer check takes that over.
//
// A handle serves one transfer at a time on one thread: `perform` runs it on
// the calling thread and calls the hooks there. The handle may be set up and
// performed again.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CurlEasyHandle;
struct CurlEasyCallbacks;

// The certificates a TLS peer presented, its own first, each DER-encoded.
using PeerCertificateChain = std::vector<std::string>;

struct CurlEasyResult {
    bool completed = false;       // the transfer ran to its end, whatever the HTTP status
    long status = 0;              // HTTP status of the (last) answer; 0 when none arrived
    bool stoppedByHook = false;   // a header or body hook ended it
    bool tlsEstablished = false;  // a TLS handshake with the server ran to its end (the peer proved its key)
    std::string failure;          // why it did not complete (never holds the URL's query or user information)
};

class CurlEasy {
public:
    using LineHook = std::function<bool(std::string_view line)>;
    using BodyHook = std::function<bool(std::string_view bytes)>;
    using PeerCheck = std::function<bool(const PeerCertificateChain& chain)>;

    // Throws std::runtime_error when libcurl cannot make a handle.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    void setUrl(const std::string& url);
    void setConnectTimeout(std::chrono::milliseconds timeout);
    // Limits the whole transfer, connection included; zero (the default) sets no limit.
    void setTotalTimeout(std::chrono::milliseconds timeout);
    // Follows up to that many redirects, to http and https only; zero (the default) follows none.
    void setMaxRedirects(long redirects);

    // Each header line of the answer (line end included) as it arrives;
    // returning false ends the transfer.
    void onHeaderLine(LineHook hook);
    // The body's bytes as they arrive; returning false ends the transfer.
    // Without a hook the body is dropped.
    void onBody(BodyHook hook);
    // Decides inside each TLS handshake whether the peer is accepted, from the
    // chain it presented. It replaces the check against the trusted roots and
    // of the host name: what it accepts is accepted, and a refused peer ends
    // the handshake before anything is sent. Sessions are not resumed, so
    // every handshake is decided here.
    void verifyPeerWith(PeerCheck check);

    // Runs the transfer. An exception thrown by a hook ends it and is rethrown here.
    CurlEasyResult perform();

private:
    std::unique_ptr<CurlEasyHandle> handle_;
    std::unique_ptr<CurlEasyCallbacks> callbacks_;
};
