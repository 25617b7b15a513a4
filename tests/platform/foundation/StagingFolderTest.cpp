// Where the program stages a file before one rename puts it in place, when
// the app's folders lie on several file systems, and the start-up sweep of
// what a stopped program left there.
#include "platform/foundation/StagingFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/ReservedNames.h"
#include "tests/platform/foundation/MountedFileSystem.h"

namespace fs = std::filesystem;

namespace {

class StagingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("staging-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        std::error_code error;
        ASSERT_TRUE(container.createFolders(error)) << error.message();
        fs::create_directories(container.documentsFolder() / "sub");
        fs::create_directories(container.documentsFolder() / "mnt/deeper");
        fs::create_directories(container.cachesFolder() / "sub");
    }
    void TearDown() override { fs::remove_all(root); }

    // The staging folder, relative to home, or the error.
    std::string stagingFor(const std::vector<fs::path>& mounts, const fs::path& targetFolder) {
        MountedFileSystem files(mounts);
        std::error_code error;
        const auto folder = StagingFolder::forTarget(files, container, targetFolder, error);
        if (!folder) return "error: " + error.message();
        return folder->lexically_relative(container.homeFolder()).string();
    }
    static void put(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static std::string contentOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root = fs::temp_directory_path() / ("staging-test-" + std::to_string(::getpid()));
    AppContainer container{root};
};

TEST_F(StagingFolderTest, TheTemporaryFolderUnlessTheTargetIsOnAnotherFileSystem) {
    const fs::path home = container.homeFolder();
    const fs::path tmp = container.temporaryFolder();
    const fs::path caches = container.cachesFolder();
    const fs::path library = container.libraryFolder();
    const fs::path documents = container.documentsFolder();
    struct Case {
        std::vector<fs::path> mounts;
        fs::path targetFolder;
        const char* staging;
    } cases[] = {
        {{}, documents, "tmp"},
        {{}, caches / "sub", "tmp"},
        {{tmp}, tmp, "tmp"},
        {{tmp}, documents, ".pellora.staging"},
        {{tmp}, documents / "sub", ".pellora.staging"},
        {{tmp}, caches, ".pellora.staging"},
        {{tmp, caches}, caches, "Library/Caches/.pellora.staging"},
        {{tmp, caches}, caches / "sub", "Library/Caches/.pellora.staging"},
        {{tmp, caches}, documents, ".pellora.staging"},
        {{tmp, library}, caches / "sub", "Library/.pellora.staging"},  // the highest app folder on that one
        {{tmp, documents / "mnt"}, documents / "mnt/deeper", "Documents/mnt/.pellora.staging"},
        {{tmp}, root / "bundle", "tmp"},  // outside home: no staging folder of its own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stagingFor(c.mounts, c.targetFolder), c.staging) << c.targetFolder << " " << c.mounts.size();
    }
    const fs::path made = home / ".pellora.staging";
    ASSERT_TRUE(fs::is_directory(made));
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(ReservedNames::isReserved(made.filename().string()));
}

TEST_F(StagingFolderTest, SomethingElseOfTheStagingFoldersNameIsAnError) {
    put(container.homeFolder() / ".pellora.staging");
    EXPECT_EQ(stagingFor({container.temporaryFolder()}, container.documentsFolder()),
              "error: " + std::make_error_code(std::errc::file_exists).message());
    fs::remove(container.homeFolder() / ".pellora.staging");
    fs::create_symlink(container.documentsFolder(), container.homeFolder() / ".pellora.staging");
    EXPECT_EQ(stagingFor({container.temporaryFolder()}, container.documentsFolder()).substr(0, 6), "error:");
}

TEST_F(StagingFolderTest, TheSweepEmptiesTheStagingFoldersAndRemovesThem) {
    const fs::path home = container.homeFolder() / ".pellora.staging";
    const fs::path caches = container.cachesFolder() / ".pellora.staging";
    put(home / ".pellora.big.bin.part-Ab12Cd");
    put(home / ".pellora.dir.part-F0lder/inner");
    put(caches / ".pellora.x.part-000000");
    put(caches / "not ours");
    // A link of the name is left alone, and so is what it leads to.
    put(container.documentsFolder() / "kept/.pellora.y.part-111111");
    fs::create_symlink(container.documentsFolder() / "kept", container.libraryFolder() / ".pellora.staging");

    EXPECT_EQ(StagingFolder::removeLeftovers(*FileSystem::posix(), container), 3u);
    EXPECT_FALSE(fs::exists(home));
    EXPECT_TRUE(fs::exists(caches / "not ours"));
    EXPECT_FALSE(fs::exists(caches / ".pellora.x.part-000000"));
    EXPECT_TRUE(fs::exists(container.documentsFolder() / "kept/.pellora.y.part-111111"));
}

TEST_F(StagingFolderTest, ATopOfAFileSystemMountedBelowTheDataFoldersIsRecordedAndSwept) {
    const fs::path mounted = container.documentsFolder() / "mnt";
    const fs::path record = StagingFolder::recordFile(container);
    MountedFileSystem files({container.temporaryFolder(), mounted});
    std::error_code error;
    const auto staging = StagingFolder::forTarget(files, container, mounted / "deeper", error);
    ASSERT_TRUE(staging) << error.message();
    EXPECT_EQ(*staging, mounted / ".pellora.staging");
    ASSERT_TRUE(StagingFolder::forTarget(files, container, mounted, error));
    const std::string entry = std::string(1, '\0') + fs::canonical(mounted).string() + '\0';
    EXPECT_EQ(contentOf(record), entry) << "recorded once";
    put(*staging / ".pellora.k.bin.part-Ab12Cd");
    // An entry cut short, and one outside home, steer the sweep nowhere.
    const fs::path outside = root / "outside";
    put(outside / ".pellora.staging/.pellora.x.part-000000");
    std::ofstream(record, std::ios::app) << std::string(1, '\0') + outside.string() + '\0' << std::string(1, '\0') + "/tm";

    EXPECT_EQ(StagingFolder::removeLeftovers(files, container), 1u);
    EXPECT_FALSE(fs::exists(*staging));
    EXPECT_TRUE(fs::exists(outside / ".pellora.staging/.pellora.x.part-000000"));
    EXPECT_EQ(contentOf(record), entry) << "the top is still there: it stays recorded";
    fs::remove_all(mounted);
    EXPECT_EQ(StagingFolder::removeLeftovers(files, container), 0u);
    EXPECT_FALSE(fs::exists(record)) << "a top that is gone is forgotten";
}

}  // namespace
