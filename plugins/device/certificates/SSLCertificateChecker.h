#pragma once
// One certificate check: a single HTTPS request to the address whose TLS
// handshake goes on only when the server's certificate has the expected
// SHA-256 fingerprint. Runs on the calling thread and waits at most the
// total time-out.

#include "platform/values/BridgeValue.h"

#include <chrono>
#include <string>

struct CertificateCheckTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds total{std::chrono::seconds(30)};
};

class SSLCertificateChecker {
public:
    // The result object {"expectedFingerprint", "actualFingerprint",
    // "fingerprintMatched", "subject", "issuer"}; when no certificate was seen
    // (no connection, no name, time-out) the same with "fingerprintMatched"
    // false and "error": "Connection failed: <reason>"; likewise (with the
    // fingerprint seen) when the expected certificate was shown but the
    // handshake did not end, so its key was never proved. An address that
    // cannot be checked gives {"error": "Invalid URL"} or {"error": "URL is not HTTPS"}.
    BridgeObject checkCertificate(const std::string& url, const std::string& fingerprint,
                                  const CertificateCheckTimeouts& timeouts = {}) const;
};
