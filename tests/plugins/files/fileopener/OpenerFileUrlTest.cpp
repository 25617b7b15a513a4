// Which file URL an open call's path names.
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/files/fileopener/OpenerFileUrl.h"

namespace {

TEST(OpenerFileUrl, PathsAndFileUrls) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string path;
        std::optional<std::string> url;
    } cases[] = {
        {"/var/x/a.pdf", "file:///var/x/a.pdf"},
        {"file:///var/x/a.pdf", "file:///var/x/a.pdf"},
        {"/var/x/a b.pdf", "file:///var/x/a%20b.pdf"},
        // Only a leading "file://" goes; one further on is part of the path.
        {"file:///var/file://a.pdf", "file:///var/file://a.pdf"},
        {"/var/file://a.pdf", "file:///var/file://a.pdf"},
        {"a.pdf", Url::fileUrl(cwd + "/a.pdf").absoluteString()},
        // Escaped text is a URL: a file URL, or an escaped path.
        {"file:///var/x/a%20b.pdf", "file:///var/x/a%20b.pdf"},
        {"/var/x/a%20b.pdf", "file:///var/x/a%20b.pdf"},
        {"%2Fvar%2Fa.pdf", "file:///var/a.pdf"},
        // Escaped text that is no URL, or of another scheme, names no file.
        {"/var/x/100%.pdf", std::nullopt},
        {"/var/x/a b%20c.pdf", std::nullopt},
        {"https://example.com/a%20b.pdf", std::nullopt},
        {"content://media/a%20b.pdf", std::nullopt},
        {"//server/a%20b.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = fileUrlOfOpenerPath(c.path);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.url) << c.path;
    }
}

}  // namespace
