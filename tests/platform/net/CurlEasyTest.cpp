// Transfers against a server of the test's own on 127.0.0.1: schemes,
// redirects, hooks, and the TLS peer check inside the handshake.
#include "platform/net/CurlEasy.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "tests/support/LocalHttpServer.h"

namespace {

struct Fetched {
    CurlEasyResult result;
    std::string body;
    std::vector<std::string> headerLines;
};

Fetched fetch(const std::string& url, const std::function<void(CurlEasy&)>& setUp = {}) {
    CurlEasy transfer;
    Fetched fetched;
    transfer.setUrl(url);
    transfer.setConnectTimeout(std::chrono::seconds(10));
    transfer.setTotalTimeout(std::chrono::seconds(30));
    transfer.onBody([&](std::string_view bytes) {
        fetched.body += bytes;
        return true;
    });
    transfer.onHeaderLine([&](std::string_view line) {
        fetched.headerLines.emplace_back(line);
        return true;
    });
    if (setUp) setUp(transfer);
    fetched.result = transfer.perform();
    return fetched;
}

TEST(CurlEasy, FetchesOverHttpWithoutFollowingRedirects) {
    LocalHttpServer server;
    server.route("/file", LocalHttpServer::ok("contents"));
    server.route("/moved", LocalHttpServer::redirect("/file"));
    server.route("/to-file", LocalHttpServer::redirect("file:///etc/hostname"));

    auto fetched = fetch(server.url("/file"));
    EXPECT_TRUE(fetched.result.completed);
    EXPECT_FALSE(fetched.result.tlsEstablished);
    EXPECT_EQ(fetched.result.status, 200);
    EXPECT_EQ(fetched.body, "contents");
    ASSERT_FALSE(fetched.headerLines.empty());
    EXPECT_EQ(fetched.headerLines.front().rfind("HTTP/1.1 200", 0), 0u);

    auto moved = fetch(server.url("/moved"));
    EXPECT_TRUE(moved.result.completed);
    EXPECT_EQ(moved.result.status, 302);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/file", "/moved"}));

    auto followed = fetch(server.url("/moved"), [](CurlEasy& t) { t.setMaxRedirects(3); });
    EXPECT_EQ(followed.result.status, 200);
    EXPECT_EQ(followed.body, "contents");

    // Other schemes are refused, directly and after a redirect.
    for (const auto& url : {std::string("file:///etc/hostname"), server.url("/to-file")}) {
        SCOPED_TRACE(url);
        auto refused = fetch(url, [](CurlEasy& t) { t.setMaxRedirects(3); });
        EXPECT_FALSE(refused.result.completed);
        EXPECT_FALSE(refused.result.failure.empty());
        EXPECT_EQ(refused.body, "");
    }
}

TEST(CurlEasy, HooksEndTheTransfer) {
    LocalHttpServer server;
    server.route("/file", LocalHttpServer::ok(std::string(1000, 'x')));

    auto stopped = fetch(server.url("/file"), [](CurlEasy& t) { t.onHeaderLine([](std::string_view) { return false; }); });
    EXPECT_FALSE(stopped.result.completed);
    EXPECT_TRUE(stopped.result.stoppedByHook);
    EXPECT_EQ(stopped.body, "");

    CurlEasy throwing;
    throwing.setUrl(server.url("/file"));
    throwing.onBody([](std::string_view) -> bool { throw std::runtime_error("disk full"); });
    EXPECT_THROW(throwing.perform(), std::runtime_error);
    // The handle serves the next transfer.
    throwing.onBody({});
    EXPECT_TRUE(throwing.perform().completed);
}

TEST(CurlEasy, ClosedPortFailsWithAReason) {
    auto fetched = fetch("http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/");
    EXPECT_FALSE(fetched.result.completed);
    EXPECT_EQ(fetched.result.status, 0);
    EXPECT_FALSE(fetched.result.failure.empty());
}

TEST(CurlEasy, UntrustedPeersAreRefusedUnlessAPeerCheckAcceptsThem) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    server.route("/file", LocalHttpServer::ok("over tls"));

    auto untrusted = fetch(server.url("/file"));
    EXPECT_FALSE(untrusted.result.completed);
    EXPECT_TRUE(server.requests().empty());

    std::vector<PeerCertificateChain> seen;
    auto refused = fetch(server.url("/file"), [&](CurlEasy& t) {
        t.verifyPeerWith([&](const PeerCertificateChain& chain) {
            seen.push_back(chain);
            return false;
        });
    });
    EXPECT_FALSE(refused.result.completed);
    EXPECT_FALSE(refused.result.tlsEstablished);
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], PeerCertificateChain{identity.der()});

    // The check governs the host name too: the certificate names another host.
    const TestTlsIdentity elsewhere("DNS:elsewhere.example");
    LocalHttpServer otherServer(&elsewhere);
    otherServer.route("/file", LocalHttpServer::ok("over tls"));
    auto accepted = fetch(otherServer.url("/file"),
                          [](CurlEasy& t) { t.verifyPeerWith([](const PeerCertificateChain&) { return true; }); });
    EXPECT_TRUE(accepted.result.completed);
    EXPECT_TRUE(accepted.result.tlsEstablished);
    EXPECT_EQ(accepted.body, "over tls");
    EXPECT_EQ(otherServer.requests(), std::vector<std::string>{"/file"});

    // A check that throws refuses the peer, and the exception reaches the caller.
    CurlEasy throwing;
    throwing.setUrl(server.url("/file"));
    throwing.verifyPeerWith([](const PeerCertificateChain&) -> bool { throw std::runtime_error("broken check"); });
    EXPECT_THROW(throwing.perform(), std::runtime_error);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
