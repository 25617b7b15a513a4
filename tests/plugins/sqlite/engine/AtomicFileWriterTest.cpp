// Files written beside their target replace it only when committed.
#include "plugins/sqlite/engine/files/AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AtomicFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("atomic-writer-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "target.db") << "old";
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(AtomicFileWriterTest, CommitReplacesTheTarget) {
    AtomicFileWriter writer(folder_ / "target.db");
    writer.write("new ", 4);
    writer.write("content", 7);
    EXPECT_EQ(contentOf(folder_ / "target.db"), "old");
    writer.commit();
    EXPECT_EQ(contentOf(folder_ / "target.db"), "new content");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileWriterTest, AbandonedWriteLeavesTargetAndNoLitter) {
    {
        AtomicFileWriter writer(folder_ / "target.db");
        writer.write("partial", 7);
        writer.close();
        EXPECT_EQ(contentOf(writer.temporaryPath()), "partial");
        EXPECT_EQ(writer.temporaryPath().parent_path(), folder_);
    }
    EXPECT_EQ(contentOf(folder_ / "target.db"), "old");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileWriterTest, MissingFolderThrows) {
    EXPECT_THROW(AtomicFileWriter(folder_ / "absent" / "x.db"), std::system_error);
}

}  // namespace
