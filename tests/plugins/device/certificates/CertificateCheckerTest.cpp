// The certificate check against a TLS server of the test's own on 127.0.0.1,
// with a certificate made at run time; the fingerprint and issuer forms; the
// plugin's options, settings and lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/foundation/AsciiText.h"
#include "plugins/device/certificates/CertificateCheckDelegate.h"
#include "plugins/device/certificates/SSLCertificateCheckerPlugin.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/support/LocalHttpServer.h"

namespace {

// Returns the string stored under key, or the fixed "(absent)" when the key is missing or holds a
// non-string. The fallback is a function-local static so that the returned reference stays valid
// after the call.
const std::string& text(const BridgeObject& object, const std::string& key) {
    static const std::string absent = "(absent)";
    const auto* value = findValue(object, key);
    return value && value->isString() ? *value->getString() : absent;
}

// Non-printable bytes split the issuer into runs, and only runs of at least two printable bytes
// are kept, joined by ", ". In the first case the lone printable byte between the first two
// control bytes is dropped, which leaves "AB, DEF".
TEST(CertificateIssuer, RunsOfPrintableBytesOfTwoOrMore) {
    const std::string issuer("\x01\x41\x42\x02\x43\x03\x44\x45\x46", 9);
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(std::string("subject"), issuer), "AB, DEF");
    // An empty subject still gives an empty description rather than "Unknown Issuer". The issuer's
    // only printable run here is one byte long, so nothing is kept.
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(std::string(), std::string("\x01\x41\x02", 3)), "");
    // Space and tilde count as printable, so the run " ~" survives. The two bytes after it are not
    // printable and end the run.
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(std::string("x y~"), std::string(" ~\x7F\x1F")), " ~");
    // A missing subject or a missing issuer gives "Unknown Issuer", whatever the other one holds.
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(std::nullopt, issuer), "Unknown Issuer");
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(std::string("subject"), std::nullopt), "Unknown Issuer");
}

TEST(CertificateIssuer, ReadsTheNormalisedIssuerOfACertificate) {
    TestTlsIdentity identity("IP:127.0.0.1");
    // The DER overload reads the issuer from a whole certificate and gives its normalised form.
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(identity.der()), "TEST SERVER");

    X509* certificate = identity.certificate.get();
    X509_NAME* issuer = X509_NAME_new();
    // Per the expectation at the end of this block, normalising trims the value, collapses runs of
    // spaces and upper-cases it.
    X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("  Some   Issuer "),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, issuer);
    X509_NAME_free(issuer);
    X509_NAME* subject = X509_NAME_new();
    // The length of 2 is passed explicitly so the leading zero byte is kept as part of the value
    // instead of ending it.
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("\0z"), 2, -1, 0);
    X509_set_subject_name(certificate, subject);
    X509_NAME_free(subject);
    // Signs again with the identity's key so that the encoding read back by der() carries the
    // changed names under a matching signature.
    X509_sign(certificate, identity.key.get(), EVP_sha256());
    std::string der = identity.der();
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(der), "SOME ISSUER");

    // The subject's value made a bit string, which a name may hold but which is
    // no text: the subject has no normalised form, though the issuer has.
    const auto value = der.find(std::string("\x0c\x02\x00z", 4));
    // The search pattern is the subject value as encoded: a tag byte, a length of two, and the two
    // bytes set above. Overwriting only the tag byte at this position turns the value into a bit
    // string.
    ASSERT_NE(value, std::string::npos);
    der[value] = '\x03';
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // Parsing succeeds, which shows that "Unknown Issuer" below comes from the subject lacking a
    // normalised form, not from a broken encoding.
    X509* parsed = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    ASSERT_NE(parsed, nullptr);
    X509_free(parsed);
    EXPECT_EQ(CertificateCheckDelegate::issuerDescription(der), "Unknown Issuer");
}

TEST(CertificateCheckDelegateTest, ComparesTheServersFingerprintInLowerCase) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    const std::string der = identity.der();
    const std::string actual = CertificateCheckDelegate::sha256Fingerprint(der);
    EXPECT_EQ(actual, identity.fingerprint(false, true));
    // 32 hash bytes as 64 hex digits plus 31 colon separators make 95 characters.
    EXPECT_EQ(actual.size(), 95u);

    struct Seen {
        bool matched;
        std::string actual, issuer;
    };
    std::vector<Seen> seen;
    // Collects each callback the delegate makes: whether the fingerprint matched, the actual
    // fingerprint and the issuer.
    auto record = [&](bool matched, const std::string& a, const std::string& issuer) {
        seen.push_back({matched, a, issuer});
    };
    // An upper-case expected fingerprint still matches, and the extra chain entry after the
    // server's own certificate does not stop the match.
    EXPECT_TRUE(CertificateCheckDelegate(identity.fingerprint(true, true), record)
                    .didReceiveChallenge({der, "intermediate"}));
    // Without colons the expected value does not match, even though the hex digits are right.
    EXPECT_FALSE(CertificateCheckDelegate(identity.fingerprint(false, false), record)
                     .didReceiveChallenge({der}));
    // An empty chain fails, yet the callback is still made, with empty actual and issuer, as
    // seen[2] shows.
    EXPECT_FALSE(CertificateCheckDelegate(actual, record).didReceiveChallenge({}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].matched);
    EXPECT_EQ(seen[0].actual, actual);
    EXPECT_EQ(seen[0].issuer, "TEST SERVER");
    EXPECT_FALSE(seen[1].matched);
    EXPECT_FALSE(seen[2].matched);
    EXPECT_EQ(seen[2].actual, "");
    EXPECT_EQ(seen[2].issuer, "");
}

// Stands between the client and a TLS server on 127.0.0.1 and passes the
// server's records on up to its certificate, then hangs up: the client is
// shown the pinned certificate, yet the server never proves it holds its key,
// as with an impostor replaying a certificate it has no key for. One
// connection.
class CertificateOnlyRelay {
public:
    // Binding port 0 lets the kernel choose a free port, and getsockname reads that choice back
    // into address. Any failed step throws before the worker thread starts.
    explicit CertificateOnlyRelay(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listening on 127.0.0.1 failed");
        port_ = ntohs(address.sin_port);
        // Started last, so port_ and listener_ are set before relayOne runs on the worker.
        worker_ = std::thread([this] { relayOne(); });
    }
    ~CertificateOnlyRelay() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes an accept still waiting
        // Joined before the listener is closed, so the worker never uses a closed descriptor.
        worker_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    // Serves exactly one client. If the connection to the target fails, the client is closed
    // without any data being relayed.
    void relayOne() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(target_);
        if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            pump(client, server);
        ::close(server);
        ::close(client);
    }

    // In TLS 1.3 (what both ends speak) the server's first encrypted records
    // (type 23) are its extensions and its certificate; the proof of its key
    // would come next.
    static void pump(int client, int server) {
        // Holds server bytes until a whole record has arrived, because one recv may end partway
        // through a record or hold several.
        std::string fromServer;
        int encryptedRecords = 0;
        char buffer[16384];
        for (;;) {
            pollfd watched[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // A ten-second silence or a poll error ends the relay.
            if (::poll(watched, 2, 10000) <= 0) return;
            if (watched[0].revents != 0) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // Client bytes are forwarded unparsed. A closed client or a short send ends the
                // relay.
                if (got <= 0 || ::send(server, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
            }
            if (watched[1].revents != 0) {
                const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                fromServer.append(buffer, static_cast<std::size_t>(got));
                while (fromServer.size() >= 5) {
                    // A record header is five bytes, and the big-endian body length sits in bytes
                    // 3 and 4. For example, length bytes 0x01 and 0x00 give 5 + 256 = 261 bytes
                    // for the record.
                    const std::size_t size = 5 + (static_cast<unsigned char>(fromServer[3]) << 8 |
                                                  static_cast<unsigned char>(fromServer[4]));
                    if (fromServer.size() < size) break;
                    // Only whole records are passed on, so the client never sees part of the
                    // record that would follow the certificate.
                    if (::send(client, fromServer.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return;
                    const bool encrypted = fromServer[0] == 23;
                    fromServer.erase(0, size);
                    // After the second encrypted record from the server has been sent, returning
                    // closes both sockets. The client therefore never receives the proof of the
                    // key.
                    if (encrypted && ++encryptedRecords == 2) return;
                }
            }
        }
    }

    // Port of the real TLS server that the relay connects to.
    std::uint16_t target_;
    int listener_ = -1;
    // Port the relay listens on; url() builds addresses from it.
    std::uint16_t port_ = 0;
    std::thread worker_;
};

class CertificateCheckTest : public ::testing::Test {
protected:
    // Every test in this fixture can request /path and receive "answer".
    CertificateCheckTest() { server.route("/path", LocalHttpServer::ok("answer")); }

    std::string fingerprint(bool upper, bool colons) const {
        return identity.fingerprint(upper, colons);
    }

    const TestTlsIdentity identity{"DNS:elsewhere.example"};  // names another host: the pin governs
    LocalHttpServer server{&identity};
    // The checker under test; each test calls checkCertificate on it directly.
    SSLCertificateChecker checker;
};

TEST_F(CertificateCheckTest, OnlyTheExpectedFingerprintMatchesAndOnlyThenIsTheRequestSent) {
    struct Case {
        const char* name;
        std::string fingerprint;
        bool matched;
    };
    // The wrong case has the right length, so only its digits differ from the real fingerprint.
    // The two matching cases show that letter case is ignored while the colons are required.
    const std::vector<Case> cases = {
        {"wrong", std::string(95, 'a'), false},
        {"without colons", fingerprint(true, false), false},
        {"lower case", fingerprint(false, true), true},
        {"upper case with colons", fingerprint(true, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server.requests().size();
        const auto result = checker.checkCertificate(server.url("/path"), c.fingerprint);
        // Each answer has exactly five keys, whether or not the fingerprint matched.
        EXPECT_EQ(result.size(), 5u);
        EXPECT_EQ(findValue(result, "fingerprintMatched")->getBool(), c.matched);
        EXPECT_EQ(text(result, "expectedFingerprint"), Ascii::upperCased(c.fingerprint));
        // The actual fingerprint is reported in upper case with colons, whatever form the expected
        // value took.
        EXPECT_EQ(text(result, "actualFingerprint"), fingerprint(true, true));
        EXPECT_EQ(text(result, "issuer"), "TEST SERVER");
        // The subject is the address with its scheme removed.
        EXPECT_EQ(text(result, "subject"), "127.0.0.1:" + std::to_string(server.port()) + "/path");
        // The request reaches the server only when the fingerprint matched.
        EXPECT_EQ(server.requests().size(), before + (c.matched ? 1 : 0));
    }
    // The expected value is echoed upper-cased even when it is too short to be a fingerprint.
    EXPECT_EQ(text(checker.checkCertificate(server.url("/path"), "ab:Cd"), "expectedFingerprint"), "AB:CD");
}

TEST_F(CertificateCheckTest, TheExpectedCertificateWithoutProofOfItsKeyDoesNotMatch) {
    const CertificateOnlyRelay impostor(server.port());
    // Five seconds to connect and ten in total keep a stalled relay from holding the test long.
    const auto result = checker.checkCertificate(impostor.url("/path"), fingerprint(true, true),
                                                 {std::chrono::seconds(5), std::chrono::seconds(10)});
    EXPECT_EQ(findValue(result, "fingerprintMatched")->getBool(), false);
    // The certificate was seen, so its fingerprint is reported even though the handshake never
    // completed.
    EXPECT_EQ(text(result, "actualFingerprint"), fingerprint(true, true));
    EXPECT_EQ(text(result, "error").rfind("Connection failed: ", 0), 0u) << text(result, "error");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CertificateCheckTest, AddressesThatCannotBeChecked) {
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + port + "/path", "URL is not HTTPS"},
        {"HTTPS://127.0.0.1:" + port + "/path", "URL is not HTTPS"},
        {"127.0.0.1/path", "URL is not HTTPS"},
        {"not a url", "Invalid URL"},
        {"https://exa mple.com/", "Invalid URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // For each of these cases the answer holds only the error key, with no fingerprints and no
        // subject.
        EXPECT_EQ(checker.checkCertificate(c.url, fingerprint(true, true)), (BridgeObject{{"error", c.error}}));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CertificateCheckTest, AFailedConnectionAnswersWithItsReason) {
    // Both addresses pass the URL checks but cannot be connected: the first points at a local port
    // with no listener, and the second has no host.
    for (const std::string& url : {"https://127.0.0.1:" + std::to_string(closedLocalPort()) + "/x?next=https://a",
                                  std::string("https://")}) {
        SCOPED_TRACE(url);
        const auto result = checker.checkCertificate(url, "aa:bb", {std::chrono::seconds(2), std::chrono::seconds(5)});
        EXPECT_EQ(findValue(result, "fingerprintMatched")->getBool(), false);
        // Nothing was received, so the actual fingerprint and the issuer are empty while the
        // expected one is still echoed.
        EXPECT_EQ(text(result, "actualFingerprint"), "");
        EXPECT_EQ(text(result, "issuer"), "");
        EXPECT_EQ(text(result, "expectedFingerprint"), "AA:BB");
        EXPECT_EQ(text(result, "error").rfind("Connection failed: ", 0), 0u) << text(result, "error");
        // The error carries a reason after its prefix, not the bare prefix.
        EXPECT_GT(text(result, "error").size(), std::string("Connection failed: ").size());
    }
}

TEST_F(CertificateCheckTest, TheSubjectIsTheAddressWithoutEveryHttpsScheme) {
    const std::string port = std::to_string(server.port());
    const auto result = checker.checkCertificate(server.url("/path?next=https://b.example/https://c"),
                                                 fingerprint(true, true));
    EXPECT_EQ(text(result, "subject"), "127.0.0.1:" + port + "/path?next=b.example/c");
}

class CertificateCheckerPluginTest : public ::testing::Test {
protected:
    // Builds a host whose settings are stored under the plugin's JavaScript name, then makes one
    // checkCertificate call while capturing stderr. Returns the call's answer and everything
    // printed during the call.
    std::pair<BridgeCallAnswer, std::string> check(BridgeObject options, BridgeObject settings = {}) {
        TestHost host({{"SSLCertificateChecker", std::move(settings)}});
        SSLCertificateCheckerPlugin plugin(host.host.get(), "SSLCertificateCheckerPlugin", "SSLCertificateChecker");
        auto [call, sink] = host.makeCall("checkCertificate", std::move(options));
        ::testing::internal::CaptureStderr();
        plugin.checkCertificate(call);
        return {sink->single(), ::testing::internal::GetCapturedStderr()};
    }
};

TEST_F(CertificateCheckerPluginTest, PublishesItsNamesAndLogsItsLoad) {
    SSLCertificateCheckerPlugin plugin;
    const auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "SSLCertificateCheckerPlugin");
    EXPECT_EQ(exported.jsName, "SSLCertificateChecker");
    ASSERT_EQ(exported.pluginMethods.size(), 1u);
    EXPECT_EQ(exported.pluginMethods[0].name, "checkCertificate");
    EXPECT_EQ(exported.pluginMethods[0].returnType, MethodReturnKind::promise);
    ::testing::internal::CaptureStderr();
    plugin.load();
    // Loading only prints the load line to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\u26A1\uFE0F  SSLCertificateChecker - Loading plugin\n");
}

TEST_F(CertificateCheckerPluginTest, MissingOptionsAreTheOnlyRejection) {
    const std::vector<BridgeObject> incomplete = {
        {{"fingerprint", "aa"}}, {{"url", "https://127.0.0.1/"}}, {{"url", "https://127.0.0.1/"}, {"fingerprint", 7}}, {}};
    for (const auto& options : incomplete) {
        auto [answer, printed] = check(options);
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, "Must provide url and fingerprint");
        EXPECT_FALSE(answer.code);
    }
    // A non-HTTPS URL is not rejected: the call resolves with the checker's error object, and the
    // error is also printed.
    auto [answer, printed] = check({{"url", "http://127.0.0.1/"}, {"fingerprint", "aa"}});
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(answer.data, (BridgeObject{{"error", "URL is not HTTPS"}}));
    EXPECT_EQ(printed, "URL is not HTTPS\n");
}

TEST_F(CertificateCheckerPluginTest, PrintsTheFingerprintsAndIssuer) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    const std::string expected = identity.fingerprint(true, true);
    auto [answer, printed] = check({{"url", server.url("/")}, {"fingerprint", expected}});
    ASSERT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(findValue(*answer.data, "fingerprintMatched")->getBool(), true);
    // The actual fingerprint is printed in lower case, while the expected one is printed exactly
    // as it was given.
    EXPECT_EQ(printed, "Actual Fingerprint: " + identity.fingerprint(false, true) +
                           "\nExpected fingerprint: " + expected + "\nIssuer: TEST SERVER\n");
}

TEST(CertificateCheckerSettings, TimeoutsFromSecondsWithDefaults) {
    struct Case {
        BridgeObject settings;
        std::chrono::milliseconds connect, total;
    };
    using std::chrono::milliseconds;
    // Settings are in seconds and become milliseconds, with fractions kept (4.5 gives 4500). Zero,
    // negative and string values fall back to the defaults of 10 and 30 seconds. A huge total such
    // as 1e300 is capped at 86400000 ms, which is one day.
    const std::vector<Case> cases = {
        {{}, milliseconds(10000), milliseconds(30000)},
        {{{"connectTimeoutSeconds", 2}, {"timeoutSeconds", 4.5}}, milliseconds(2000), milliseconds(4500)},
        {{{"connectTimeoutSeconds", 0}, {"timeoutSeconds", "5"}}, milliseconds(10000), milliseconds(30000)},
        {{{"connectTimeoutSeconds", -1}, {"timeoutSeconds", 1e300}}, milliseconds(10000), milliseconds(86400000)},
    };
    for (const auto& c : cases) {
        TestHost host({{"SSLCertificateChecker", c.settings}});
        SSLCertificateCheckerPlugin plugin(host.host.get(), "SSLCertificateCheckerPlugin", "SSLCertificateChecker");
        const auto timeouts = plugin.timeouts();
        EXPECT_EQ(timeouts.connect, c.connect);
        EXPECT_EQ(timeouts.total, c.total);
    }
}

}  // namespace
