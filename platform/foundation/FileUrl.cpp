/*
 * Builds and takes apart file URLs as text. Paths are percent-encoded before Url::parse, and the
 * component helpers work on the decoded path. fileUrlForPath and appendingPathComponent
 * dereference the parse result directly, so they assume the text they build always parses.
 */
#include "platform/foundation/FileUrl.h"

#include "platform/foundation/PercentEncoding.h"

namespace {

// The URL's text up to its path's end (no query, no fragment).
std::string withoutQueryAndFragment(const Url& url) {
    std::string text = url.absoluteString();
    if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    if (auto question = text.find('?'); question != std::string::npos) text.resize(question);
    return text;
}

// At least one character is kept, so "/" and "///" both become "/" while "a//" becomes "a".
std::string_view trimmedOfTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string percentEncodedPath(std::string_view path) { return percentEncoded(path, urlPathAllowedPunctuation); }

Url fileUrlForPath(std::string_view path, bool isDirectory) {
    std::string text = "file://" + percentEncodedPath(path);
    if (isDirectory && text.back() != '/') text.push_back('/');
    return *Url::parse(text);
}

bool hasDirectoryPath(const Url& url) { return !url.path().empty() && url.path().back() == '/'; }

// For "/a/b/" the path is trimmed to "/a/b", giving "b". The root trims to "/", and a path with no
// slash, the empty one included, comes back whole.
std::string lastPathComponent(const Url& url) {
    const std::string decoded = url.decodedPath();
    std::string_view path = trimmedOfTrailingSlashes(decoded);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(const Url& url) {
    const std::string last = lastPathComponent(url);
    auto dot = last.rfind('.');
    // A dot at position 0 means a leading-dot name such as ".profile", which has no extension;
    // "a.tar.gz" gives "gz" and "a." gives "".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

Url appendingPathComponent(const Url& url, std::string_view component, bool isDirectory) {
    std::string text = withoutQueryAndFragment(url);
    if (text.empty() || text.back() != '/') text.push_back('/');
    text += percentEncodedPath(component);
    if (isDirectory && text.back() != '/') text.push_back('/');
    return *Url::parse(text);
}
