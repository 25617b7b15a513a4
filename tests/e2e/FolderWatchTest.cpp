// The watch the kill rows wait on: what a new sub-folder holds by the time
// its creation is read counts as having appeared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "tests/support/FolderWatch.h"

namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pellora-folder-watch-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

// Everything is made before the watch reads a single event; the last name
// made marks the end of what there is to read.
TEST_F(FolderWatchTest, NamesMadeInANewFolderBeforeItIsWatchedAreReported) {
    FolderWatch watch;
    watch.watch(root);
    fs::create_directories(root / "new/inner");
    std::ofstream(root / "new/file.txt") << "x";
    std::ofstream(root / "new/inner/deep.txt") << "x";
    std::ofstream(root / "end") << "x";

    // Each name that appeared, by folder ("inner/" for a folder).
    using Appeared = std::set<std::pair<std::string, std::string>>;
    Appeared appeared;
    ASSERT_TRUE(watch.waitFor([&](const FolderWatch::Event& e) {
        const std::string name = e.name + (e.isFolder() ? "/" : "");
        if (e.appeared()) appeared.emplace(e.folder.lexically_relative(root).string(), name);
        return e.folder == root && e.name == "end";
    }));
    EXPECT_EQ(appeared,
              (Appeared{{".", "new/"}, {"new", "file.txt"}, {"new", "inner/"}, {"new/inner", "deep.txt"}, {".", "end"}}));

    // Watched from then on: a name made later is reported by the kernel.
    std::ofstream(root / "new/inner/later.txt") << "x";
    EXPECT_TRUE(watch.waitFor([&](const FolderWatch::Event& e) {
        return e.appeared() && e.folder == root / "new/inner" && e.name == "later.txt";
    }));
}

}  // namespace
