/*
 * Derives the app's folder layout from one normalised root and creates it with owner-only home and
 * system folders. It also holds the process-wide current container and marks or tests backup
 * exclusion through an extended attribute.
 */
#include "platform/foundation/AppContainer.h"

#include "platform/foundation/FileSystem.h"

#include <sys/xattr.h>

#include <cerrno>
#include <mutex>

namespace {

constexpr const char* backupExclusionAttribute = "user.pellora.excludedFromBackup";

std::mutex currentMutex;  // guards currentContainer
std::shared_ptr<const AppContainer> currentContainer;

}  // namespace

// Made absolute and normal so that derived folders compare component by component; with working
// folder /w, "dev/../r" becomes /w/r.
AppContainer::AppContainer(std::filesystem::path root) : root_(std::filesystem::absolute(root).lexically_normal()) {}

std::filesystem::path AppContainer::resolveNoCloudLibraryFolder() const {
    std::filesystem::path folder = noCloudLibraryFolder();
    std::error_code ignored;
    excludeFromBackup(folder, ignored);
    return folder;
}

std::vector<std::filesystem::path> AppContainer::appDataFolders() const {
    return {documentsFolder(), libraryFolder(), cachesFolder(), noCloudLibraryFolder(), temporaryFolder()};
}

std::vector<std::filesystem::path> AppContainer::shareableFolders() const {
    auto folders = appDataFolders();
    folders.push_back(bundleResourcesFolder());
    return folders;
}

bool AppContainer::createFolders(std::error_code& error) const {
    std::vector<std::filesystem::path> made;
    if (!createFolders(error, made)) return false;
    // Permissions are set only after every folder exists, and the first failure returns false with
    // error set.
    for (const std::filesystem::path& folder : ownerOnlyFolders()) {
        FileSystem::current()->setPermissions(folder, std::filesystem::perms::owner_all, error);
        if (error) return false;
    }
    return true;
}

bool AppContainer::createFolders(std::error_code& error, std::vector<std::filesystem::path>& made) const {
    namespace fs = std::filesystem;
    const auto files = FileSystem::current();
    // Home and Library come into being as parents of Documents and Caches. The first failure stops
    // the loop with error set.
    for (const fs::path& folder : {documentsFolder(), cachesFolder(), temporaryFolder(), applicationsFolder(),
                                   bundleResourcesFolder(), systemFolder()}) {
        files->createDirectories(folder, error, made);
        if (error) return false;
    }
    return true;
}

std::shared_ptr<const AppContainer> AppContainer::current() {
    std::lock_guard lock(currentMutex);
    return currentContainer;
}

void AppContainer::setCurrent(std::shared_ptr<const AppContainer> container) {
    std::lock_guard lock(currentMutex);
    currentContainer = std::move(container);
}

bool excludeFromBackup(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    if (::setxattr(path.c_str(), backupExclusionAttribute, "1", 1, 0) == 0) return true;
    // ENOTSUP is the case of a file system without extended attributes; errno is read right after
    // the call, before another call can overwrite it.
    if (errno == ENOTSUP) return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

bool isExcludedFromBackup(const std::filesystem::path& path) {
    char value = 0;
    // Only a one-byte value of '1' counts: a missing attribute or file, or a longer value that
    // does not fit the one-byte buffer, makes getxattr fail and gives false.
    return ::getxattr(path.c_str(), backupExclusionAttribute, &value, 1) == 1 && value == '1';
}
