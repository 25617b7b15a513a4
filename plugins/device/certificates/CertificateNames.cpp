/*
 * Parses a DER certificate with OpenSSL and rebuilds its subject and issuer names entry by entry.
 * Each value is converted to UTF-8, normalised by normalizedValue and appended to a fresh
 * X509_NAME, keeping the grouping of relative names; the new name is then DER-encoded. The deleter
 * structs give each OpenSSL allocation a unique_ptr owner, so early returns free it. A failing
 * step empties only that one name, and an unparsable certificate empties both.
 */
#include "plugins/device/certificates/CertificateNames.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/foundation/AsciiText.h"

namespace {

struct CertificateFree {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct NameFree {
    void operator()(X509_NAME* name) const noexcept { X509_NAME_free(name); }
};
struct OpenSslFree {
    void operator()(unsigned char* bytes) const noexcept { OPENSSL_free(bytes); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;

// Leading white space is dropped because pendingBlank stays false while out is empty. Trailing
// white space sets pendingBlank with nothing after it, so "  a \t b  " becomes "A B".
std::string normalizedValue(const std::string& value) {
    std::string out;
    bool pendingBlank = false;
    for (char c : value) {
        if (Ascii::isSpace(c)) {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += Ascii::toUpper(c);
    }
    return out;
}

std::optional<std::string> utf8Value(const X509_NAME_ENTRY* entry) {
    unsigned char* text = nullptr;
    // A negative length means the value could not be converted, and the whole name then fails.
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return std::nullopt;
    // Owned before the copy, so OPENSSL_free runs after the string is built.
    OpenSslBytes owned(text);
    return std::string(reinterpret_cast<const char*>(owned.get()), static_cast<std::size_t>(length));
}

std::optional<std::string> normalizedSequence(const X509_NAME* name) {
    if (name == nullptr) return std::nullopt;
    std::unique_ptr<X509_NAME, NameFree> normalized(X509_NAME_new());
    if (!normalized) return std::nullopt;
    // -1 matches no real set index, so the first entry always starts a new relative name.
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        auto value = utf8Value(entry);
        if (!value) return std::nullopt;
        const std::string text = normalizedValue(*value);
        // Values of one relative name stay together.
        const int set = X509_NAME_ENTRY_set(entry);
        // loc -1 appends at the end. set 0 starts a new relative name, and -1 joins the previous
        // one, so entries with sets 0, 1, 1 become new, new, joined.
        if (X509_NAME_add_entry_by_OBJ(normalized.get(), X509_NAME_ENTRY_get_object(entry), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()), -1, set == previousSet ? -1 : 0) != 1)
            return std::nullopt;
        previousSet = set;
    }
    unsigned char* der = nullptr;
    // der starts as null, so i2d_X509_NAME allocates the buffer that is freed below.
    const int length = i2d_X509_NAME(normalized.get(), &der);
    if (length < 0) return std::nullopt;
    OpenSslBytes owned(der);
    return std::string(reinterpret_cast<const char*>(owned.get()), static_cast<std::size_t>(length));
}

}  // namespace

NormalizedNames normalizedNameSequences(const std::string& certificateDer) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(certificateDer.data());
    std::unique_ptr<X509, CertificateFree> certificate(
        d2i_X509(nullptr, &bytes, static_cast<long>(certificateDer.size())));
    if (!certificate) return {};
    return {normalizedSequence(X509_get_subject_name(certificate.get())),
            normalizedSequence(X509_get_issuer_name(certificate.get()))};
}
