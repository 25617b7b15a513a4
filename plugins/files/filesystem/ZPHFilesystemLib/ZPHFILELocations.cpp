/*
 * Maps directory types to folders of the current app container and brings file URLs to one text
 * form. searchPathFolder and appDataFolders both ask AppContainer::current() and give nothing when
 * there is no container. normaliseURL asks the given FileSystem what is at the URL to decide on a
 * trailing slash, then collapses slash runs with the two helpers.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILELocations.h"

#include <algorithm>
#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileUrl.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEPaths.h"

namespace fs = std::filesystem;

namespace {

// Runs of two or more slashes become one, except that a run right after a
// ":" keeps two ("http://host//a" gives "http://host/a", "file:///a" gives "file://a").
std::string collapsedSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '/') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i + run < text.size() && text[i + run] == '/') ++run;
        const bool afterColon = i > 0 && text[i - 1] == ':';
        out.append(afterColon ? std::min<std::size_t>(run, 2) : 1, '/');
        i += run;
    }
    return out;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::optional<fs::path> searchPathFolder(ZPHFILEDirectoryType type) {
    auto container = AppContainer::current();
    if (!container) return std::nullopt;
    switch (type) {
    case ZPHFILEDirectoryType::cache: return container->cachesFolder();
    case ZPHFILEDirectoryType::document: return container->documentsFolder();
    case ZPHFILEDirectoryType::library: return container->libraryFolder();
    case ZPHFILEDirectoryType::notSyncedLibrary: return container->resolveNoCloudLibraryFolder();
    case ZPHFILEDirectoryType::temporary: return container->temporaryFolder();
    }
    // Reached only for a value outside the listed cases.
    return std::nullopt;
}

std::vector<fs::path> appDataFolders() {
    auto container = AppContainer::current();
    return container ? container->appDataFolders() : std::vector<fs::path>{};
}

Url normaliseURL(const Url& url, FileSystem& fileSystem) {
    std::error_code error;
    FileStatus status = fileSystem.status(fileSystemPath(url), error);
    // A link that leads nowhere is an item of its own, with no folder hint.
    if (!status.exists()) {
        if (const FileStatus own = fileSystem.linkStatus(fileSystemPath(url), error); own.exists()) status = own;
    }
    Url slashed = url;
    const std::string& text = url.absoluteString();
    if (!text.empty() && text.back() != '/' &&
        (status.isDirectory() || (!status.exists() && pathExtension(url).empty()))) {
        slashed = appendingPathComponent(url, "", false);
    }
    std::string collapsed = collapsedSlashes(slashed.absoluteString());
    if (slashed.absoluteString().find(":///") != std::string::npos) {
        collapsed = replacedAll(collapsed, "://", ":///");
    }
    // If the rebuilt text does not parse, the slashed but uncollapsed URL is returned.
    return Url::parse(collapsed).value_or(slashed);
}
