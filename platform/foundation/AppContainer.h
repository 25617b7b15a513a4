#pragma once
// The app's folders on the simulated device, all below the device root
// (--root):
//
//   <root>/home/Documents          documents folder
//   <root>/home/Library            library folder
//   <root>/home/Library/Caches      caches folder
//   <root>/home/Library/NoCloud     library folder excluded from backup (made by whoever
//                                  first writes in it, marked on each resolution)
//   <root>/home/tmp                temporary folder
//   <root>/home/Applications       applications folder
//   <root>/bundle                  the app bundle's resources (read-only by convention);
//                                  public/assets/databases in it holds the shipped
//                                  databases when the app ships any
//   <root>/system                  device-level data that is not the app's (keychain)
//
// The process-wide current container is set once by the runtime at start-up
// (AppContainer::setCurrent) and replaced by tests; code that needs a folder
// asks AppContainer::current(), which is nullptr until one has been set.

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

class AppContainer {
public:
    explicit AppContainer(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path homeFolder() const { return root_ / "home"; }
    std::filesystem::path documentsFolder() const { return homeFolder() / "Documents"; }
    std::filesystem::path libraryFolder() const { return homeFolder() / "Library"; }
    std::filesystem::path cachesFolder() const { return libraryFolder() / "Caches"; }
    std::filesystem::path noCloudLibraryFolder() const { return libraryFolder() / "NoCloud"; }
    // The NoCloud folder, marked as excluded from backup first; a failure of
    // the marking (the folder does not exist yet, say) is ignored.
    std::filesystem::path resolveNoCloudLibraryFolder() const;
    std::filesystem::path temporaryFolder() const { return homeFolder() / "tmp"; }
    std::filesystem::path applicationsFolder() const { return homeFolder() / "Applications"; }
    std::filesystem::path bundleResourcesFolder() const { return root_ / "bundle"; }
    std::filesystem::path assetsDatabasesFolder() const { return bundleResourcesFolder() / "public/assets/databases"; }
    std::filesystem::path systemFolder() const { return root_ / "system"; }

    // The folders the web application's files live in: documents, library,
    // caches, NoCloud and temporary.
    std::vector<std::filesystem::path> appDataFolders() const;
    // The folders whose files the app may show or hand to other apps: the
    // data folders and the bundle.
    std::vector<std::filesystem::path> shareableFolders() const;

    // Creates every folder above that is missing (home and system owner-only),
    // except the shipped-databases folder and NoCloud; true on success.
    bool createFolders(std::error_code& error) const;
    // Creates the same folders, leaving permissions as they are, and appends
    // to `made` each folder it created, outermost first (on failure too:
    // those made before it).
    bool createFolders(std::error_code& error, std::vector<std::filesystem::path>& made) const;
    // The folders kept owner-only: they hold the app's data and the device's keys.
    std::vector<std::filesystem::path> ownerOnlyFolders() const { return {homeFolder(), systemFolder()}; }

    static std::shared_ptr<const AppContainer> current();
    static void setCurrent(std::shared_ptr<const AppContainer> container);

private:
    std::filesystem::path root_;
};

// Marks a file or folder as excluded from backup (an extended attribute,
// "user.pellora.excludedFromBackup"); on a file system without extended
// attributes there is no backup to exclude from, and the call succeeds.
bool excludeFromBackup(const std::filesystem::path& path, std::error_code& error);
bool isExcludedFromBackup(const std::filesystem::path& path);
