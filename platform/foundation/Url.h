#pragma once
// URLs as the platform parses them: a text is a URL when it is a URI
// reference as RFC 3986 writes it (absolute or relative): no blanks, no raw
// non-ASCII, "%" only before two hex digits, "[" and "]" only around an IP
// literal (which must be a whole IPv6 address or IPvFuture), one "#" at most;
// and, beyond the grammar, a port of at most 65535. The scheme is kept as
// written; compare it case-insensitively. `absoluteString` is the text the URL
// was made from; `host` keeps an IP literal's brackets.

#include <optional>
#include <string>

class Url {
public:
    static std::optional<Url> parse(const std::string& text);
    static Url fileUrl(const std::string& path);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    const std::string& path() const { return path_; }
    const std::string& query() const { return query_; }
    const std::string& fragment() const { return fragment_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    std::optional<int> port() const { return port_; }
    bool hasAuthority() const { return hasAuthority_; }
    bool isFileUrl() const;
    // The text without user information, query and fragment: safe for log lines.
    std::string redactedString() const;
    // The path with %HH escapes decoded.
    std::string decodedPath() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_, scheme_, user_, password_, host_, path_, query_, fragment_;
    std::optional<int> port_;
    bool hasAuthority_ = false;
};

std::string percentDecode(const std::string& text);
// The text with its %HH escapes decoded, as the platform removes percent
// encoding: nothing when a "%" starts no escape of two hexadecimal digits or
// the decoded bytes are not UTF-8.
std::optional<std::string> removingPercentEncoding(const std::string& text);
