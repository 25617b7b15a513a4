/*
 * Turns an open call's filePath into a file URL by one of two routes, a plain path or URL text.
 */
#include "plugins/files/fileopener/OpenerFileUrl.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view kFileScheme = "file://";

std::optional<Url> fileUrlOfPath(const std::string& path) {
    std::error_code error;
    // A failure is reported through the error code rather than thrown, and it yields no URL.
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    return Url::fileUrl(absolute.string());
}

}  // namespace

std::optional<Url> fileUrlOfOpenerPath(const std::string& filePath) {
    if (removingPercentEncoding(filePath) == filePath)
        return fileUrlOfPath(filePath.starts_with(kFileScheme) ? filePath.substr(kFileScheme.size()) : filePath);
    auto url = Url::parse(filePath);
    if (!url) return std::nullopt;
    if (url->isFileUrl()) return url;
    if (url->scheme().empty() && !url->hasAuthority()) return fileUrlOfPath(url->decodedPath());
    return std::nullopt;
}
