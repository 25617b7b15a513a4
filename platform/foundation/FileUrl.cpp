#include "platform/foundation/FileUrl.h"

#include <array>

namespace {

constexpr bool keptInPath(unsigned char c) {
    constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kept.find(static_cast<char>(c)) != std::string_view::npos;
}

// The URL's text up to its path's end (no query, no fragment).
std::string withoutQueryAndFragment(const Url& url) {
    std::string text = url.absoluteString();
    if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    if (auto question = text.find('?'); question != std::string::npos) text.resize(question);
    return text;
}

std::string_view trimmedOfTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string percentEncodedPath(std::string_view path) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (keptInPath(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

Url fileUrlForPath(std::string_view path, bool isDirectory) {
    std::string text = "file://" + percentEncodedPath(path);
    if (isDirectory && text.back() != '/') text.push_back('/');
    return *Url::parse(text);
}

bool hasDirectoryPath(const Url& url) { return !url.path().empty() && url.path().back() == '/'; }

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
