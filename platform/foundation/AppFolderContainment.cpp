/*
 * Resolves paths the way the kernel walks them, component by component through the given
 * FileSystem, and tests containment on the results. shareableItemOfUrl filters the URL,
 * physicalPath resolves it, and reachesInside checks it against each shareable folder resolved the
 * same way.
 */
#include "platform/foundation/AppFolderContainment.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/foundation/AppContainer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel's ELOOP limit

// The path lexically normal, without a trailing "/".
fs::path normalPath(const fs::path& path) {
    // "/a/b/" becomes "/a/b" while "/" is kept, so folders compare by the first rule of isWithin.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::optional<fs::path> physicalPath(const fs::path& path, FileSystem& fileSystem, bool followLastLink) {
    std::deque<std::string> pending;
    for (const auto& component : path.relative_path()) pending.push_back(component.string());
    fs::path reached = "/";
    int linksFollowed = 0;
    bool missing = false;
    while (!pending.empty()) {
        const std::string component = std::move(pending.front());
        pending.pop_front();
        if (component.empty() || component == ".") continue;
        // Taken from the folder reached so far, after links; the parent of "/" stays "/".
        if (component == "..") {
            reached = reached.parent_path();
            continue;
        }
        fs::path next = reached / component;
        const bool last = pending.empty();
        if (!missing && (followLastLink || !last)) {
            std::error_code error;
            const FileStatus status = fileSystem.linkStatus(next, error);
            if (error) return std::nullopt;
            if (status.type == FileType::symlink) {
                if (++linksFollowed > kMostLinksFollowed) return std::nullopt;
                const fs::path target = fileSystem.readLink(next, error);
                if (error) return std::nullopt;
                // A relative target resolves from the folder holding the link, which is still the
                // value of reached. The target's components go ahead of the rest: for
                // /a/link/../f, with the link pointing to /b/c, the walk covers b, c, .. and f and
                // gives /b/f.
                if (target.is_absolute()) reached = "/";
                std::vector<std::string> parts;
                for (const auto& part : target.relative_path()) parts.push_back(part.string());
                pending.insert(pending.begin(), parts.begin(), parts.end());
                continue;
            }
            // Once an item is missing, the rest is not looked up and is appended as written.
            missing = !status.exists();
        }
        reached = std::move(next);
    }
    return reached;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    auto [inPath, inFolder] = std::mismatch(path.begin(), path.end(), folder.begin(), folder.end());
    // Compared component by component, so /a/bc is not within /a/b; a folder written with a
    // trailing slash ends in an empty component, which the second test accepts.
    return inFolder == folder.end() || (std::next(inFolder) == folder.end() && inFolder->empty());
}

bool reachesInside(const fs::path& path, const std::vector<fs::path>& folders, FileSystem& fileSystem,
                   bool followLastLink) {
    const auto reached = physicalPath(path, fileSystem, followLastLink);
    if (!reached) return false;
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
        // Each folder is resolved again on every call; one that cannot be followed simply matches
        // nothing.
        auto physicalFolder = physicalPath(normalPath(folder), fileSystem);
        return physicalFolder && isWithin(*reached, *physicalFolder);
    });
}

std::optional<fs::path> shareableItemOfUrl(const Url& fileUrl, FileSystem& fileSystem) {
    if (!fileUrl.isFileUrl() || !(fileUrl.host().empty() || fileUrl.host() == "localhost")) return std::nullopt;
    const auto container = AppContainer::current();
    const std::string path = fileUrl.decodedPath();
    // An escaped NUL would cut the path short in a system call.
    if (!container || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // ".." is taken where the kernel takes it: from the folder a link led to.
    auto reached = physicalPath(path, fileSystem);
    if (!reached || !reachesInside(*reached, container->shareableFolders(), fileSystem)) return std::nullopt;
    return reached;
}
