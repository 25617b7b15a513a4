/*
 * Decides whether a text is a URL by running uriparser's full grammar check, then splits the
 * accepted text by hand into scheme, fragment, query, authority and path; the split can rely on
 * the delimiters because the check has already passed. Two decoders turn %HH escapes back into
 * bytes: one is lenient, and the other refuses bad escapes and results that are not UTF-8.
 */
#include "platform/foundation/Url.h"

#include <cctype>

#include <uriparser/Uri.h>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/values/Utf8Text.h"

namespace {

// Whether `text` is a URI reference as RFC 3986 writes it (uriparser checks
// the grammar to the letter).
bool isUriReference(const std::string& text) {
    UriUriA uri{};
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS)
        return false;  // the parser has freed what it made
    uriFreeUriMembersA(&uri);
    return true;
}

std::size_t schemeLength(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

}  // namespace

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the "%", and anything else is copied as it is, so
        // "a%41" gives "aA" and "%4" stays "%4".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // low is read only when high is valid, which also means both digit positions exist;
        // "%C3%A9" gives the two UTF-8 bytes of one character, while "%FF" decodes but then fails
        // the UTF-8 check.
        int high = i + 2 < text.size() ? Ascii::hexDigitValue(text[i + 1]) : -1;
        int low = high >= 0 ? Ascii::hexDigitValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!Utf8::isWellFormed(out)) return std::nullopt;
    return out;
}

std::optional<Url> Url::parse(const std::string& text) {
    if (text.empty() || !isUriReference(text)) return std::nullopt;
    // A valid reference splits as RFC 3986 (appendix B) shows: scheme, then
    // fragment, query and authority by their delimiters.
    Url url;
    url.text_ = text;
    std::string rest = text;
    if (auto n = schemeLength(rest)) {
        url.scheme_ = rest.substr(0, n);
        rest = rest.substr(n + 1);
    }
    if (auto hash = rest.find('#'); hash != std::string::npos) {
        url.fragment_ = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (auto question = rest.find('?'); question != std::string::npos) {
        url.query_ = rest.substr(question + 1);
        rest.resize(question);
    }
    if (rest.rfind("//", 0) == 0) {
        url.hasAuthority_ = true;
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string authority = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
        // The last "@" ends the user information, and within it the first ":" ends the user name.
        if (auto at = authority.rfind('@'); at != std::string::npos) {
            std::string userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            auto colon = userInfo.find(':');
            url.user_ = userInfo.substr(0, colon);
            if (colon != std::string::npos) url.password_ = userInfo.substr(colon + 1);
        }
        std::size_t portColon = authority.rfind(':');
        // The port's colon is the last one with no "]" after it, so "[::1]:8080" gives host
        // "[::1]" and port 8080, while "[::1]" alone has no port and "host:" drops the empty port.
        if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
            std::string port = authority.substr(portColon + 1);
            authority.resize(portColon);
            if (!port.empty()) {
                for (char c : port)
                    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                // Digits only and at most five of them, checked before std::stoi runs, so it never
                // sees a sign or a number too big for an int.
                if (port.size() > 5 || std::stoi(port) > 65535) return std::nullopt;
                url.port_ = std::stoi(port);
            }
        }
        url.host_ = authority;
    }
    url.path_ = rest;
    return url;
}

Url Url::fileUrl(const std::string& path) {
    return *parse("file://" + percentEncoded(path, urlPathAllowedPunctuation));
}

bool Url::isFileUrl() const {
    return Ascii::equalsIgnoringCase(scheme_, "file");
}

std::string Url::redactedString() const {
    std::string out;
    if (!scheme_.empty()) out += scheme_ + ":";
    if (hasAuthority_) {
        out += "//" + host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    return out + path_;
}

std::string Url::decodedPath() const { return percentDecode(path_); }
