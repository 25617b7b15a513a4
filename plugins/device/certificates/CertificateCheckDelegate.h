#pragma once
// Sees the server's certificate during the TLS handshake of a check: computes
// its fingerprint and issuer text, compares the fingerprint with the expected
// one, tells the completion, and lets the connection go on only on a match.

#include "platform/net/CurlEasy.h"

#include <functional>
#include <optional>
#include <string>

class CertificateCheckDelegate {
public:
    using Completion =
        std::function<void(bool matched, const std::string& actualFingerprint, const std::string& issuer)>;

    CertificateCheckDelegate(std::string expectedFingerprint, Completion completion);

    // The authentication challenge, with the chain the server presented. Calls
    // the completion once and answers true (go on) only when the server's own
    // certificate has the expected fingerprint (compared in lower case, whole
    // texts). Without a certificate the completion gets (false, "", "").
    bool didReceiveChallenge(const PeerCertificateChain& chain) const;

    // SHA-256 of the DER encoding: 32 pairs of lower-case hex digits joined by ":".
    static std::string sha256Fingerprint(const std::string& certificateDer);
    // The issuer text of a DER-encoded certificate (see below).
    static std::string issuerDescription(const std::string& certificateDer);
    // "Unknown Issuer" when either normalised sequence is missing; otherwise the
    // runs of printable ASCII bytes (0x20 to 0x7E) of the issuer sequence that
    // are two characters or longer, joined by ", ". The bytes are not parsed:
    // tag and length bytes in that range join the runs.
    static std::string issuerDescription(const std::optional<std::string>& subjectSequence,
                                         const std::optional<std::string>& issuerSequence);

    const std::string expectedFingerprint;
    const Completion completion;
};
