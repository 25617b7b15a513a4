// The certificate check over the transport, against a TLS server of the
// test's own on 127.0.0.1 with a certificate made at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

TEST(SSLCertificateCheckerE2E, ChecksTheFingerprintInTheHandshake) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    server.route("/check", LocalHttpServer::ok("fine"));
    ProgramHarness::Options options;
    options.configuration = json{{"app", json::object()},
                                 {"plugins", {{"SSLCertificateChecker", {{"connectTimeoutSeconds", 5}}}}}};
    ProgramHarness program(options);
    const std::string fingerprint = identity.fingerprint();
    // The reported subject is the URL's host, port and path.
    const std::string subject = "127.0.0.1:" + std::to_string(server.port()) + "/check";

    auto matched = program.call("SSLCertificateChecker.checkCertificate",
                                {{"url", server.url("/check")}, {"fingerprint", fingerprint}});
    // With the right fingerprint, both fingerprints are echoed, along with the match and the
    // certificate's issuer.
    EXPECT_EQ(matched["result"], (json{{"expectedFingerprint", fingerprint},
                                       {"actualFingerprint", fingerprint},
                                       {"fingerprintMatched", true},
                                       {"subject", subject},
                                       {"issuer", "TEST SERVER"}}));
    // The matching check reached the server's route exactly once.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/check"});

    std::string withoutColons = fingerprint;
    // The same hex without colons does not match: fingerprints are compared as text, and the
    // actual one keeps its colons.
    std::erase(withoutColons, ':');
    auto mismatched = program.call("SSLCertificateChecker.checkCertificate",
                                   {{"url", server.url("/check")}, {"fingerprint", withoutColons}});
    EXPECT_EQ(mismatched["result"]["fingerprintMatched"], false);
    EXPECT_EQ(mismatched["result"]["actualFingerprint"], fingerprint);
    EXPECT_EQ(mismatched["result"]["expectedFingerprint"], withoutColons);
    // The count stays at one: a mismatched check sends no request to the route.
    EXPECT_EQ(server.requests().size(), 1u);

    // A closed port still gives a result, not an error answer: no match, an empty actual
    // fingerprint and an error text beginning "Connection failed: ".
    auto closed = program.call("SSLCertificateChecker.checkCertificate",
                               {{"url", "https://127.0.0.1:" + std::to_string(closedLocalPort()) + "/"},
                                {"fingerprint", fingerprint}});
    EXPECT_EQ(closed["result"]["fingerprintMatched"], false);
    EXPECT_EQ(closed["result"]["actualFingerprint"], "");
    EXPECT_EQ(closed["result"]["error"].get<std::string>().rfind("Connection failed: ", 0), 0u);

    // A plain http URL gives a result holding only the error text.
    EXPECT_EQ(program.call("SSLCertificateChecker.checkCertificate",
                           {{"url", "http://127.0.0.1/"}, {"fingerprint", fingerprint}})["result"],
              (json{{"error", "URL is not HTTPS"}}));
    auto missing = program.call("SSLCertificateChecker.checkCertificate", {{"url", server.url("/check")}});
    // A missing fingerprint is refused as an error answer with code -32000, unlike the failures
    // above.
    EXPECT_EQ(missing["error"]["code"], -32000);
    EXPECT_EQ(missing["error"]["message"], "Must provide url and fingerprint");

    // Closing input lets the program exit with status 0, after which its standard error is
    // complete.
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    const std::string printed = program.standardError();
    EXPECT_NE(printed.find("\u26A1\uFE0F  SSLCertificateChecker - Loading plugin\n"), std::string::npos);
    EXPECT_NE(printed.find("Issuer: TEST SERVER\n"), std::string::npos);
    EXPECT_NE(printed.find("URL is not HTTPS\n"), std::string::npos);
}

// The checker's lines, and any line that a value would have forged.
std::vector<std::string> checkerLinesOf(const std::string& text) {
    // Splits the text at each newline and keeps lines starting with a checker prefix, "Injected"
    // or a carriage return, so a forged line would be kept too; text after the last newline is
    // dropped.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        for (const char* prefix :
             {"\u26A1\uFE0F  SSLCertificateChecker", "Actual", "Expected", "Issuer", "Injected", "\r"}) {
            if (line.starts_with(prefix)) lines.push_back(line);
        }
    }
    return lines;
}

// Every value printed in a line keeps to that line: no option can forge another.
TEST(SSLCertificateCheckerE2E, OneCheckPrintsItsThreeLinesWhateverTheOptionsHold) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    server.route("/check", LocalHttpServer::ok("fine"));
    ProgramHarness program;
    std::string actual = identity.fingerprint();
    // The log is expected to show the actual fingerprint in lower case.
    std::transform(actual.begin(), actual.end(), actual.begin(), [](unsigned char c) { return std::tolower(c); });

    auto answer = program.call("SSLCertificateChecker.checkCertificate",
                               {{"url", server.url("/check")}, {"fingerprint", "x\nInjected line\r\t\u0001"}});
    EXPECT_EQ(answer["result"]["fingerprintMatched"], false);
    // The result upper-cases the expected value and keeps the control characters as they are.
    EXPECT_EQ(answer["result"]["expectedFingerprint"], "X\nINJECTED LINE\r\t\u0001");
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // In the log the expected value keeps its case with its control characters escaped, so it
    // stays on one line and no "Injected" line appears.
    EXPECT_EQ(checkerLinesOf(program.standardError()),
              (std::vector<std::string>{"\u26A1\uFE0F  SSLCertificateChecker - Loading plugin",
                                        "Actual Fingerprint: " + actual,
                                        "Expected fingerprint: x\\nInjected line\\r\\t\\u0001",
                                        "Issuer: TEST SERVER"}));
}

}  // namespace
