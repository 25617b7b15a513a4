// The certificate check over the transport, against a TLS server of the
// test's own on 127.0.0.1 with a certificate made at run time.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

std::string fingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        text += (i > 0 ? ":" : "") + std::string(pair);
    }
    return text;
}

std::uint16_t closedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

TEST(SSLCertificateCheckerE2E, ChecksTheFingerprintInTheHandshake) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    server.route("/check", LocalHttpServer::ok("fine"));
    ProgramHarness::Options options;
    options.configuration = json{{"app", json::object()},
                                 {"plugins", {{"SSLCertificateChecker", {{"connectTimeoutSeconds", 5}}}}}};
    ProgramHarness program(options);
    const std::string fingerprint = fingerprintOf(identity.certificate.get());
    const std::string subject = "127.0.0.1:" + std::to_string(server.port()) + "/check";

    auto matched = program.call("SSLCertificateChecker.checkCertificate",
                                {{"url", server.url("/check")}, {"fingerprint", fingerprint}});
    EXPECT_EQ(matched["result"], (json{{"expectedFingerprint", fingerprint},
                                       {"actualFingerprint", fingerprint},
                                       {"fingerprintMatched", true},
                                       {"subject", subject},
                                       {"issuer", "TEST SERVER"}}));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/check"});

    std::string withoutColons = fingerprint;
    std::erase(withoutColons, ':');
    auto mismatched = program.call("SSLCertificateChecker.checkCertificate",
                                   {{"url", server.url("/check")}, {"fingerprint", withoutColons}});
    EXPECT_EQ(mismatched["result"]["fingerprintMatched"], false);
    EXPECT_EQ(mismatched["result"]["actualFingerprint"], fingerprint);
    EXPECT_EQ(mismatched["result"]["expectedFingerprint"], withoutColons);
    EXPECT_EQ(server.requests().size(), 1u);

    auto closed = program.call("SSLCertificateChecker.checkCertificate",
                               {{"url", "https://127.0.0.1:" + std::to_string(closedPort()) + "/"},
                                {"fingerprint", fingerprint}});
    EXPECT_EQ(closed["result"]["fingerprintMatched"], false);
    EXPECT_EQ(closed["result"]["actualFingerprint"], "");
    EXPECT_EQ(closed["result"]["error"].get<std::string>().rfind("Connection failed: ", 0), 0u);

    EXPECT_EQ(program.call("SSLCertificateChecker.checkCertificate",
                           {{"url", "http://127.0.0.1/"}, {"fingerprint", fingerprint}})["result"],
              (json{{"error", "URL is not HTTPS"}}));
    auto missing = program.call("SSLCertificateChecker.checkCertificate", {{"url", server.url("/check")}});
    EXPECT_EQ(missing["error"]["code"], -32000);
    EXPECT_EQ(missing["error"]["message"], "Must provide url and fingerprint");

    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    const std::string printed = program.standardError();
    EXPECT_NE(printed.find("\u26A1\uFE0F  SSLCertificateChecker - Loading plugin\n"), std::string::npos);
    EXPECT_NE(printed.find("Issuer: TEST SERVER\n"), std::string::npos);
    EXPECT_NE(printed.find("URL is not HTTPS\n"), std::string::npos);
}

}  // namespace
