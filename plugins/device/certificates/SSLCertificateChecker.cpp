#include "plugins/device/certificates/SSLCertificateChecker.h"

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

    std::optional<BridgeObject> outcome;
    const CertificateCheckDelegate delegate(fingerprint, [&](bool matched, const std::string& actual,
                                                             const std::string& issuer) {
        outcome = resultObject(url, fingerprint, matched, actual, issuer);
    });
    std::string failure;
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
        failure = request.perform().failure;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (outcome) return *outcome;
    BridgeObject failed = resultObject(url, fingerprint, false, "", "");
    failed["error"] = "Connection failed: " + (failure.empty() ? std::string("no certificate was presented") : failure);
    return failed;
}
