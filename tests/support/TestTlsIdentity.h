// A self-signed certificate and its key, made at run time for TLS test servers.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

// Construction makes a P-256 key and a self-signed certificate in one step; the two members own
// both and free them with the object, so every method after the constructor reads an already
// signed certificate.
struct TestTlsIdentity {
    struct KeyFree {
        void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509* certificate) const noexcept { X509_free(certificate); }
    };

    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, CertificateFree> certificate;

    // subjectAltName as OpenSSL writes it, e.g. "IP:127.0.0.1" or "DNS:elsewhere.example".
    explicit TestTlsIdentity(const std::string& subjectAltName) {
        key.reset(EVP_EC_gen("P-256"));
        certificate.reset(X509_new());
        // EVP_EC_gen and X509_new return null on failure, so this one check guards both before
        // either is used.
        if (!key || !certificate) throw std::runtime_error("making a test identity failed");
        X509* cert = certificate.get();
        // The value 2 stands for X.509 version 3, the version that allows the extensions added
        // below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Validity runs from an hour back to a day ahead of now, so small clock differences still
        // fall inside it.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test server"),
                                   -1, -1, 0);
        // Issuer set to the subject itself makes the certificate self-issued, matching the
        // signature by its own key below.
        X509_set_issuer_name(cert, name);
        addExtension(NID_subject_alt_name, subjectAltName);
        // With CA:TRUE the certificate can act as its own trust root when a client loads it as
        // one.
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        // Signing comes last because any change to the certificate afterwards would leave the
        // signature not matching.
        if (X509_sign(cert, key.get(), EVP_sha256()) == 0) throw std::runtime_error("signing failed");
    }

    // The certificate's DER encoding.
    std::string der() const {
        unsigned char* encoded = nullptr;
        // With a null output pointer i2d_X509 allocates the buffer itself, which is copied and
        // then freed.
        const int length = i2d_X509(certificate.get(), &encoded);
        if (length <= 0) throw std::runtime_error("encoding the certificate failed");
        std::string bytes(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
        OPENSSL_free(encoded);
        return bytes;
    }

    // The certificate's SHA-256 as OpenSSL computes it: hex pairs in upper or
    // lower case, joined by ":" or not.
    std::string fingerprint(bool upperCase = true, bool colons = true) const {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1)
            throw std::runtime_error("hashing the certificate failed");
        std::string text;
        char pair[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, upperCase ? "%02X" : "%02x", digest[i]);
            // The separator goes before every pair but the first: 32 SHA-256 bytes give 64 hex
            // digits and 31 colons, 95 characters.
            if (colons && i > 0) text += ':';
            text += pair;
        }
        return text;
    }

    void writeCertificate(const std::filesystem::path& path) const {
        // fclose as the deleter closes the file on every path, also when writing throws.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
        if (!file || PEM_write_X509(file.get(), certificate.get()) != 1)
            throw std::runtime_error("writing the certificate failed");
    }

private:
    void addExtension(int nid, const std::string& value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (extension == nullptr) throw std::runtime_error("extension refused");
        // X509_add_ext stores its own copy, so the local extension is freed right after.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
};
