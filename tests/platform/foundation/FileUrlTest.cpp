/*
 * Checks the file URL helpers. It covers percent-escaping of paths, building file URLs that keep
 * or add a trailing slash for folders, and reading the last component and extension back from
 * parsed URLs. Each case compares the returned text, or absoluteString, against a literal.
 */
#include "platform/foundation/FileUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(FileUrl, EscapesPathsAndKeepsTheFolderHint) {
    // Space, percent, question mark and hash are escaped, and é becomes its two UTF-8 bytes, each
    // escaped, while the slashes stay as separators.
    EXPECT_EQ(percentEncodedPath("/a b/100%/x?y#z/é"), "/a%20b/100%25/x%3Fy%23z/%C3%A9");
    EXPECT_EQ(fileUrlForPath("/d/a b", false).absoluteString(), "file:///d/a%20b");
    EXPECT_EQ(fileUrlForPath("/d/a b", true).absoluteString(), "file:///d/a%20b/");
    // A path that already ends in a slash keeps it, even when the folder flag is false.
    EXPECT_EQ(fileUrlForPath("/d/", false).absoluteString(), "file:///d/");
    EXPECT_TRUE(hasDirectoryPath(fileUrlForPath("/d", true)));
    EXPECT_FALSE(hasDirectoryPath(fileUrlForPath("/d", false)));
}

TEST(FileUrl, LastComponentAndExtension) {
    struct Case {
        std::string url, last, extension;
    } cases[] = {
        {"file:///d/notes.txt", "notes.txt", "txt"},
        {"file:///d/my%20folder/", "my folder", ""},
        {"file:///d/archive.tar.gz", "archive.tar.gz", "gz"},
        {"file:///d/.hidden", ".hidden", ""},
        {"file:///", "/", ""},
    };
    // For the bare root URL the expected last component is the slash itself, with no extension.
    for (const auto& c : cases) {
        // parse is dereferenced without a check, so every case string must be a URL it accepts.
        const Url url = *Url::parse(c.url);
        EXPECT_EQ(lastPathComponent(url), c.last) << c.url;
        EXPECT_EQ(pathExtension(url), c.extension) << c.url;
    }
}

TEST(FileUrl, AppendsOneEscapedComponent) {
    const Url folder = *Url::parse("file:///d/");
    EXPECT_EQ(appendingPathComponent(folder, "a b.txt", false).absoluteString(), "file:///d/a%20b.txt");
    EXPECT_EQ(appendingPathComponent(*Url::parse("file:///d"), "sub", true).absoluteString(), "file:///d/sub/");
    // The base's query and fragment are expected to be dropped rather than carried into the new
    // URL.
    EXPECT_EQ(appendingPathComponent(*Url::parse("file:///d?q=1#f"), "x", false).absoluteString(), "file:///d/x");
}

}  // namespace
