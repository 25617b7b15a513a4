#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

namespace {

// RFC 3986 references only, absolute or relative; what it refuses is no URL.
TEST(Url, ParsesWhatThePlatformAccepts) {
    struct Case {
        std::string text;
        bool valid;
        std::string scheme, host, path, query;
    } cases[] = {
        {"https://user:pw@example.com:8443/a/b?x=1#top", true, "https", "example.com", "/a/b", "x=1"},
        {"HTTPS://EXAMPLE.com", true, "HTTPS", "EXAMPLE.com", "", ""},
        {"pellora://orders/42?ref=mail", true, "pellora", "orders", "/42", "ref=mail"},
        {"mailto:someone@example.com", true, "mailto", "", "someone@example.com", ""},
        {"file:///var/x%20y.db", true, "file", "", "/var/x%20y.db", ""},
        {"relative/path", true, "", "", "relative/path", ""},
        {"has space", false, "", "", "", ""},
        {"bad%zz", false, "", "", "", ""},
        {"http://h:99999/", false, "", "", "", ""},
        {"", false, "", "", "", ""},
        {"caf\xc3\xa9", false, "", "", "", ""},
        {"http://[::1]:8080/x", true, "http", "[::1]", "/x", ""},
        {"http://[v7.future]/", true, "http", "[v7.future]", "/", ""},
        {"//cdn.example/lib.js", true, "", "cdn.example", "/lib.js", ""},
        {"http://x:/p", true, "http", "x", "/p", ""},
        {"pellora:", true, "pellora", "", "", ""},
        {"http://[::1", false, "", "", "", ""},
        {"http://[::1]x/", false, "", "", "", ""},
        {"http://[1.2.3.4]/", false, "", "", "", ""},
        {"http://a b/", false, "", "", "", ""},
        {"http://x/a b", false, "", "", "", ""},
        {"http://x/a\tb", false, "", "", "", ""},
        {" http://x/", false, "", "", "", ""},
        {"http://x/ ", false, "", "", "", ""},
        {"http://x/a[b]", false, "", "", "", ""},
        {"http://x/?q=[1]", false, "", "", "", ""},
        {"http://x/#a#b", false, "", "", "", ""},
        {"http://x:8o/", false, "", "", "", ""},
        {"1http://x/", false, "", "", "", ""},
        {std::string("http://x/\0y", 11), false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.valid) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
    }
}

TEST(Url, RedactedFormDropsCredentialsAndQuery) {
    auto url = Url::parse("https://user:secret@h.example:8080/db/app.db?token=abc#f");
    EXPECT_EQ(url->redactedString(), "https://h.example:8080/db/app.db");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(url->port(), 8080);
}

TEST(Url, FileUrlsEscapeAndDecodeTheirPath) {
    auto url = Url::fileUrl("/tmp/a b/ü.db");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/%C3%BC.db");
    EXPECT_EQ(url.decodedPath(), "/tmp/a b/ü.db");
}

}  // namespace
