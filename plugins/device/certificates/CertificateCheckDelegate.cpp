/*
 * Checks the peer chain handed over during a handshake. It takes the front certificate, hashes its
 * DER with SHA-256 into colon-separated hex, derives an issuer text from the normalised name
 * sequences, logs three lines and reports through the completion. The boolean it returns is the
 * go-on answer for the TLS layer.
 */
#include "plugins/device/certificates/CertificateCheckDelegate.h"

#include "plugins/device/certificates/CertificateNames.h"
#include "plugins/device/certificates/CheckerText.h"

#include <openssl/evp.h>

#include <array>
#include <vector>

CertificateCheckDelegate::CertificateCheckDelegate(std::string expectedFingerprint, Completion completion)
    : expectedFingerprint(std::move(expectedFingerprint)), completion(std::move(completion)) {}

bool CertificateCheckDelegate::didReceiveChallenge(const PeerCertificateChain& chain) const {
    // The completion is still called, with empty texts, so the caller hears exactly once on every
    // path.
    if (chain.empty() || chain.front().empty()) {
        completion(false, "", "");
        return false;
    }
    const std::string& serverCertificate = chain.front();
    const std::string actual = sha256Fingerprint(serverCertificate);
    const std::string issuer = issuerDescription(serverCertificate);
    printCheckerLine("Actual Fingerprint: " + actual);
    printCheckerLine("Expected fingerprint: " + expectedFingerprint);
    printCheckerLine("Issuer: " + issuer);
    // Both sides are case-mapped and compared whole: "AB:CD" matches "ab:cd", but "abcd" does not.
    const bool matched = lowercased(actual) == lowercased(expectedFingerprint);
    completion(matched, actual, issuer);
    return matched;
}

std::string CertificateCheckDelegate::sha256Fingerprint(const std::string& certificateDer) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A digest failure yields an empty fingerprint.
    if (EVP_Digest(certificateDer.data(), certificateDer.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return "";
    static constexpr char hex[] = "0123456789abcdef";
    std::string fingerprint;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) fingerprint += ':';
        // High nibble first: byte 0x3A gives "3a". Thirty-two bytes with ':' separators give 95
        // characters.
        fingerprint += hex[digest[i] >> 4];
        fingerprint += hex[digest[i] & 0x0F];
    }
    return fingerprint;
}

std::string CertificateCheckDelegate::issuerDescription(const std::string& certificateDer) {
    const auto names = normalizedNameSequences(certificateDer);
    return issuerDescription(names.subject, names.issuer);
}

std::string CertificateCheckDelegate::issuerDescription(const std::optional<std::string>& subjectSequence,
                                                        const std::optional<std::string>& issuerSequence) {
    // The subject sequence is checked only for presence; its bytes are never read.
    if (!subjectSequence || !issuerSequence) return "Unknown Issuer";
    std::vector<std::string> runs;
    std::string run;
    const auto endRun = [&] {
        // Single printable bytes between non-printable ones are dropped, so stray one-byte tags
        // and lengths vanish.
        if (run.size() >= 2) runs.push_back(run);
        run.clear();
    };
    for (const unsigned char byte : *issuerSequence) {
        if (byte >= 0x20 && byte <= 0x7E) run += static_cast<char>(byte);
        else endRun();
    }
    endRun();
    std::string description;
    // Runs "US" and "Example CA" give "US, Example CA"; no kept runs give "".
    for (const auto& kept : runs) description += (description.empty() ? "" : ", ") + kept;
    return description;
}
