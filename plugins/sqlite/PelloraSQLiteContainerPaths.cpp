/*
 * Checks the fully resolved path against the container's home and bundle resources folders, each
 * resolved the same way, and reports the file status only when one of them contains it; every
 * filesystem error becomes nothing.
 */
#include "plugins/sqlite/PelloraSQLiteContainerPaths.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/AppContainer.h"

namespace fs = std::filesystem;

namespace container_paths {
namespace {

bool isWithin(const fs::path& resolved, const fs::path& folder) {
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path relative = resolved.lexically_relative(base);
    // The folder itself (an empty relative path) is refused, and a first ".." means outside: /a/b
    // against /a/c gives ../b.
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

}  // namespace

std::optional<FileStatus> statusInsideAppContainer(const std::string& path) {
    const auto container = AppContainer::current();
    if (!container || path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) return std::nullopt;
    if (!isWithin(resolved, container->homeFolder()) && !isWithin(resolved, container->bundleResourcesFolder())) {
        return std::nullopt;
    }
    // The status is taken of the resolved path, not of the text that was given.
    const FileStatus status = FileSystem::current()->status(resolved, error);
    if (error) return std::nullopt;
    return status;
}

}  // namespace container_paths
