#include "plugins/device/certificates/SSLCertificateChecker.h"

#include "platform/foundation/TextError.h"
#include "platform/foundation/Url.h"
#include "platform/net/CurlEasy.h"
#include "plugins/device/certificates/CertificateCheckDelegate.h"
#include "plugins/device/certificates/CheckerText.h"

#include <exception>
#include <optional>

namespace {

// The address with every "https://" removed: what the result calls its subject.
std::string subjectOf(std::string url) {
    static constexpr std::string_view scheme = "https://";
    for (auto at = url.find(scheme); at != std::string::npos; at = url.find(scheme, at)) url.erase(at, scheme.size());
    return url;
}

BridgeObject resultObject(const std::string& url, const std::string& fingerprint, bool matched,
                          const std::string& actual, const std::string& issuer) {
    return {{"expectedFingerprint", uppercased(fingerprint)},
            {"actualFingerprint", uppercased(actual)},
            {"fingerprintMatched", matched},
            {"subject", subjectOf(url)},
            {"issuer", issuer}};
}

BridgeObject cannotCheck(const std::string& message) {
    printCheckerLine(message);
    return {{"error", message}};
}

}  // namespace

BridgeObject SSLCertificateChecker::checkCertificate(const std::string& url, const std::string& fingerprint,
                                                     const CertificateCheckTimeouts& timeouts) const {
    const auto parsed = Url::parse(url);
    if (!parsed) return cannotCheck("Invalid URL");
    if (parsed->scheme() != "https") return cannotCheck("URL is not HTTPS");

    struct Seen {
        bool matched;
        std::string actual, issuer;
    };
    std::optional<Seen> seen;
    const CertificateCheckDelegate delegate(fingerprint, [&](bool matched, const std::string& actual,
                                                             const std::string& issuer) {
        seen = Seen{matched, actual, issuer};
    });
    std::string failure;
    bool tlsEstablished = false;
    try {
        CurlEasy request;
        request.setUrl(url);
        request.setConnectTimeout(timeouts.connect);
        request.setTotalTimeout(timeouts.total);
        // The fingerprint governs the peer: neither the host name nor the trusted
        // roots are checked, and a mismatch ends the handshake before the request
        // is sent. Redirects are not followed.
        request.verifyPeerWith([&](const PeerCertificateChain& chain) { return delegate.didReceiveChallenge(chain); });
        // Nothing of the answer is needed: the transfer ends with its first line.
        request.onHeaderLine([](std::string_view) { return false; });
        const auto result = request.perform();
        failure = result.failure;
        tlsEstablished = result.tlsEstablished;
    } catch (const std::exception& error) {
        failure = errorMessage(error);
    }
    const auto connectionFailed = [&](std::string_view fallback) {
        return "Connection failed: " + (failure.empty() ? std::string(fallback) : failure);
    };
    if (!seen) {
        BridgeObject failed = resultObject(url, fingerprint, false, "", "");
        failed["error"] = connectionFailed("no certificate was presented");
        return failed;
    }
    // A certificate is public: a peer showing the expected one matches only once the
    // handshake has ended, which proves that it holds the certificate's key.
    if (seen->matched && !tlsEstablished) {
        BridgeObject failed = resultObject(url, fingerprint, false, seen->actual, seen->issuer);
        failed["error"] = connectionFailed("the handshake did not end");
        return failed;
    }
    return resultObject(url, fingerprint, seen->matched, seen->actual, seen->issuer);
}
