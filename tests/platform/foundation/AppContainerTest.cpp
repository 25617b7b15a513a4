// The app container's folders lie below the device root.
#include "platform/foundation/AppContainer.h"

#include "platform/foundation/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test gets a root in the temporary folder named by process id, so concurrent runs of this
// binary use different roots; the root is removed before and after each test.
class AppContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("container-test-" + std::to_string(::getpid()));
        // Removing first clears anything an earlier, interrupted run left at the same path.
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(AppContainerTest, FoldersAreBelowTheRootAndCreatedOwnerOnly) {
    const AppContainer container(root);
    std::error_code error;
    ASSERT_TRUE(container.createFolders(error)) << error.message();
    // Each accessor is checked against its place below root and each folder on disk, since
    // createFolders made them all.
    const std::vector<std::pair<fs::path, const char*>> folders = {
        {container.documentsFolder(), "home/Documents"},
        {container.libraryFolder(), "home/Library"},
        {container.cachesFolder(), "home/Library/Caches"},
        {container.temporaryFolder(), "home/tmp"},
        {container.applicationsFolder(), "home/Applications"},
        {container.bundleResourcesFolder(), "bundle"},
        {container.systemFolder(), "system"},
    };
    for (const auto& [folder, relative] : folders) {
        EXPECT_EQ(folder, root / relative);
        EXPECT_TRUE(fs::is_directory(folder)) << relative;
    }
    EXPECT_EQ(container.assetsDatabasesFolder(), root / "bundle/public/assets/databases");
    struct stat info {};
    ASSERT_EQ(::stat(container.homeFolder().c_str(), &info), 0);
    // Only the permission bits are compared: home is 0700, read, write and search for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second start finds everything in place.
    EXPECT_TRUE(container.createFolders(error));
}

TEST_F(AppContainerTest, AFolderThatCannotBeMadeFailsWithItsError) {
    auto files = std::make_shared<FaultInjectingFileSystem>();
    // The third createDirectory call fails with EACCES, so a folder past the first two cannot be
    // made and createFolders returns the error as permission_denied.
    files->inject(FileFault(FileOperation::createDirectory, EACCES, 3));
    // Makes the fault file system the current one until the scope ends; the container takes its
    // directory calls from it.
    ScopedCurrentFileSystem scope(files);
    std::error_code error;
    EXPECT_FALSE(AppContainer(root).createFolders(error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

TEST_F(AppContainerTest, RelativeRootIsMadeAbsolute) {
    const AppContainer container("relative/./root");
    EXPECT_TRUE(container.root().is_absolute());
    EXPECT_EQ(container.root().filename(), "root");
}

TEST_F(AppContainerTest, BackupExclusionIsRecorded) {
    fs::create_directories(root / "db");
    // A new folder is not excluded; excluding marks it, and excluding a missing path returns false
    // with the error set.
    EXPECT_FALSE(isExcludedFromBackup(root / "db"));
    std::error_code error;
    EXPECT_TRUE(excludeFromBackup(root / "db", error)) << error.message();
    EXPECT_TRUE(isExcludedFromBackup(root / "db"));
    EXPECT_FALSE(excludeFromBackup(root / "missing", error));
    EXPECT_TRUE(error);
}

TEST_F(AppContainerTest, TheNoCloudFolderIsMarkedWhenResolvedOnceItExists) {
    const AppContainer container(root);
    std::error_code error;
    ASSERT_TRUE(container.createFolders(error));
    // Resolving gives the NoCloud path below Library without creating it; once the folder exists,
    // resolving again marks it excluded from backup.
    EXPECT_EQ(container.resolveNoCloudLibraryFolder(), root / "home/Library/NoCloud");
    EXPECT_FALSE(fs::exists(container.noCloudLibraryFolder()));  // never made here
    fs::create_directory(container.noCloudLibraryFolder());
    container.resolveNoCloudLibraryFolder();
    EXPECT_TRUE(isExcludedFromBackup(container.noCloudLibraryFolder()));
    // The app data folders come in this order, with NoCloud between Caches and tmp.
    EXPECT_EQ(container.appDataFolders(),
              (std::vector<fs::path>{container.documentsFolder(), container.libraryFolder(), container.cachesFolder(),
                                     container.noCloudLibraryFolder(), container.temporaryFolder()}));
}

TEST_F(AppContainerTest, CurrentContainerIsReplaceable) {
    // No container is current until one is set, and setting null clears it again.
    EXPECT_EQ(AppContainer::current(), nullptr);
    auto container = std::make_shared<const AppContainer>(root);
    AppContainer::setCurrent(container);
    EXPECT_EQ(AppContainer::current(), container);
    AppContainer::setCurrent(nullptr);
    EXPECT_EQ(AppContainer::current(), nullptr);
}

}  // namespace
