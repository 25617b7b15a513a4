// One transfer against the local server: only complete 2xx bodies succeed.
#include "plugins/sqlite/engine/transfer/HttpTransfer.h"
#include "tests/support/LocalHttpServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

struct Fetched {
    std::optional<std::string> failure;
    std::string body;
};

Fetched fetchText(const std::string& url, const HttpTransfer::Settings& settings = {}) {
    Fetched result;
    result.failure = HttpTransfer::fetch(
        url,
        [&](std::string_view bytes) {
            result.body += bytes;
            return true;
        },
        settings);
    return result;
}

TEST(HttpTransfer, DeliversABodyAndFollowsRedirects) {
    LocalHttpServer server;
    server.route("/files/app.db", LocalHttpServer::ok("database bytes"));
    server.route("/moved.db", LocalHttpServer::redirect("/files/app.db"));
    for (const std::string path : {"/files/app.db", "/moved.db"}) {
        const auto fetched = fetchText(server.url(path));
        EXPECT_FALSE(fetched.failure) << path << ": " << fetched.failure.value_or("");
        EXPECT_EQ(fetched.body, "database bytes") << path;
    }
}

TEST(HttpTransfer, FailuresOfTheAnswer) {
    LocalHttpServer server;
    server.route("/cut.db", LocalHttpServer::cutMidBody(std::string(5000, 'x'), 1200));
    server.route("/no-content.db", LocalHttpServer::Answer{204, "", {}, std::nullopt});
    server.route("/created.db", LocalHttpServer::Answer{201, "made", {}, std::nullopt});
    server.route("/to-file.db", LocalHttpServer::redirect("file:///etc/passwd"));
    server.route("/loop.db", LocalHttpServer::redirect("/loop.db"));
    server.route("/error.db", LocalHttpServer::Answer{500, "broken", {}, std::nullopt});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/missing.db", false}, {"/cut.db", false},    {"/to-file.db", false}, {"/loop.db", false},
        {"/error.db", false},   {"/created.db", true}, {"/no-content.db", true},
    };
    for (const auto& [path, succeeds] : cases) {
        const auto fetched = fetchText(server.url(path));
        EXPECT_EQ(!fetched.failure, succeeds) << path << ": " << fetched.failure.value_or("");
    }
}

TEST(HttpTransfer, OtherSchemesAreNeverFetched) {
    for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/a.db", "gopher://127.0.0.1/a.db"}) {
        const auto fetched = fetchText(url);
        EXPECT_TRUE(fetched.failure) << url;
        EXPECT_EQ(fetched.body, "") << url;
    }
}

TEST(HttpTransfer, FailureTextsHoldNoCredentialsOrQuery) {
    LocalHttpServer server;
    const auto url = "http://keeper:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/gone.db?token=s3cr3t";
    const auto fetched = fetchText(url);
    ASSERT_TRUE(fetched.failure);
    for (const std::string secret : {"hunter2", "s3cr3t", "keeper", "token"})
        EXPECT_EQ(fetched.failure->find(secret), std::string::npos) << *fetched.failure;
}

TEST(HttpTransfer, ASinkThatThrowsOrRefusesEndsTheTransfer) {
    LocalHttpServer server;
    server.route("/app.db", LocalHttpServer::ok("abc"));
    const auto failure = HttpTransfer::fetch(server.url("/app.db"), [](std::string_view) -> bool {
        throw std::runtime_error("disk full");
    });
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("disk full"), std::string::npos);
    // A sink that answers false stops the transfer at its first piece.
    server.route("/big.db", LocalHttpServer::ok(std::string(8 << 20, 'b')));
    std::size_t pieces = 0;
    const auto stopped = HttpTransfer::fetch(server.url("/big.db"), [&](std::string_view) {
        ++pieces;
        return false;
    });
    EXPECT_EQ(stopped, std::string(HttpTransfer::stoppedBySink));
    EXPECT_EQ(pieces, 1u);
}

// The certificate of a TLS server must be trusted and name the host connected to.
TEST(HttpTransfer, TlsPeersAreVerified) {
    const auto trusted = std::filesystem::temp_directory_path() / ("tls-trust-" + std::to_string(::getpid()) + ".pem");
    struct Case {
        std::string subjectAltName;
        bool trust;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"IP:127.0.0.1", true, true},
        {"IP:127.0.0.1", false, false},
        {"DNS:elsewhere.example", true, false},
    };
    for (const auto& c : cases) {
        const TestTlsIdentity identity(c.subjectAltName);
        identity.writeCertificate(trusted);
        LocalHttpServer server(&identity);
        server.route("/app.db", LocalHttpServer::ok("over tls"));
        HttpTransfer::Settings settings;
        if (c.trust) settings.trustedCertificates = trusted.string();
        const auto fetched = fetchText(server.url("/app.db"), settings);
        EXPECT_EQ(!fetched.failure, c.succeeds) << c.subjectAltName << " trusted " << c.trust << ": "
                                                << fetched.failure.value_or("");
        EXPECT_EQ(fetched.body, c.succeeds ? "over tls" : "");
        EXPECT_EQ(server.requests().size(), c.succeeds ? 1u : 0u);
    }
    std::filesystem::remove(trusted);
}

TEST(HttpTransfer, ParsesTheLastPathSegment) {
    struct Case {
        std::string text;
        bool isUrl;
        std::string scheme;
        std::string segment;
        bool separator;
    };
    const std::vector<Case> cases = {
        {"https://example.com/files/app.db?x=1#top", true, "https", "app.db", false},
        {"HTTP://example.com/a%20b.zip", true, "http", "a b.zip", false},
        {"http://example.com/dir/..%2Fevil.db", true, "http", "../evil.db", true},
        {"http://example.com/nul%00.db", true, "http", std::string("nul\0.db", 7), true},
        {"http://example.com/", true, "http", "", false},
        {"http://example.com/a/b/../c.db", true, "http", "c.db", false},
        {"not a url", false, "", "", false},
        {"/just/a/path.db", false, "", "", false},
    };
    for (const auto& c : cases) {
        const auto parsed = HttpTransfer::parseUrl(c.text);
        ASSERT_EQ(parsed.has_value(), c.isUrl) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, c.scheme) << c.text;
        EXPECT_EQ(parsed->lastPathSegment, c.segment) << c.text;
        EXPECT_EQ(parsed->segmentHasSeparator, c.separator) << c.text;
    }
}

}  // namespace
