// The archive reader: entry types, checked contents and contained paths.
#include "plugins/sqlite/engine/files/ArchiveExtraction.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test works in a folder named after the process id and the test name, so parallel runs and
// separate tests never share files. The folder is cleared before and after each test.
class ArchiveReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("archive-reader-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Joins the pieces that readEntry passes to the callback into one string.
    std::string readAll(const ZipArchiveReader& reader, const ZipArchiveReader::Entry& entry) {
        std::string content;
        reader.readEntry(entry, [&](const char* data, std::size_t size) { content.append(data, size); });
        return content;
    }

    fs::path folder_;
};

TEST_F(ArchiveReaderTest, ListsEntriesInOrderWithTheirTypes) {
    const auto archive = folder_ / "mixed.zip";
    // The entries cover a plain file, a folder, a file in that folder, a symbolic link, and an
    // entry named "-".
    writeZip(archive, {zipFile("a.db", "alpha"), zipFolder("sub/"), zipFile("sub/b.db", "beta"),
                       zipSymlink("link.db", "/etc/passwd"), zipPiped("-", "from a pipe")});
    ZipArchiveReader reader(archive);
    using Type = ZipArchiveReader::EntryType;
    // Entries are listed in archive order. The link is reported with type link, not as the file it
    // points to, and the entry named "-" counts as a plain file.
    ASSERT_EQ(reader.entries().size(), 5u);
    const std::vector<std::pair<std::string, Type>> expected = {{"a.db", Type::file},
                                                                {"sub/", Type::folder},
                                                                {"sub/b.db", Type::file},
                                                                {"link.db", Type::link},
                                                                {"-", Type::file}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reader.entries()[i].path, expected[i].first);
        EXPECT_EQ(reader.entries()[i].type, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(readAll(reader, reader.entries()[2]), "beta");
}

TEST_F(ArchiveReaderTest, LargeEntryArrivesWholeInBoundedReads) {
    // A size of three whole buffers plus 17 bytes forces at least four reads. The repeating 'a' to
    // 'w' pattern means a chunk that is misplaced or dropped changes the result.
    std::string big(3 * ZipArchiveReader::readBufferSize + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    const auto archive = folder_ / "big.zip";
    writeZip(archive, {zipFile("big.db", big)});
    ZipArchiveReader reader(archive);
    std::string content;
    std::size_t largestRead = 0;
    reader.readEntry(reader.entries()[0], [&](const char* data, std::size_t size) {
        largestRead = std::max(largestRead, size);
        content.append(data, size);
    });
    EXPECT_EQ(content, big);
    // No single callback receives more than one buffer's worth of bytes.
    EXPECT_LE(largestRead, ZipArchiveReader::readBufferSize);
}

TEST_F(ArchiveReaderTest, BadCrcFailsAfterTheBytes) {
    const auto archive = folder_ / "bad.zip";
    writeZip(archive, {zipFile("a.db", "these bytes will be spoiled")});
    // spoilStoredBytes changes the bytes stored for the entry, so the CRC no longer matches.
    spoilStoredBytes(archive, "these bytes will be spoiled");
    ZipArchiveReader reader(archive);
    std::size_t delivered = 0;
    EXPECT_THROW(reader.readEntry(reader.entries()[0], [&](const char*, std::size_t size) { delivered += size; }),
                 ZipArchiveFailure);
    // The bytes reach the callback before the CRC is checked, so a consumer has to be ready to
    // discard what it already received when readEntry throws.
    EXPECT_GT(delivered, 0u);
}

TEST_F(ArchiveReaderTest, UnreadableArchivesFailToOpen) {
    std::ofstream(folder_ / "plain.zip") << "not an archive at all";
    EXPECT_THROW(ZipArchiveReader(folder_ / "plain.zip"), ZipArchiveFailure);
    // A file that is not an archive and a path that does not exist both fail in the constructor.
    EXPECT_THROW(ZipArchiveReader(folder_ / "missing.zip"), ZipArchiveFailure);
}

TEST_F(ArchiveReaderTest, PendingExtractionLeavesNothingWhenTheCrcFails) {
    const auto archive = folder_ / "bad.zip";
    writeZip(archive, {zipFile("a.db", "good bytes here"), zipFile("b.db", "spoiled bytes here")});
    spoilStoredBytes(archive, "spoiled bytes here");
    ZipArchiveReader reader(archive);
    const auto out = folder_ / "out";
    fs::create_directories(out);
    {
        auto good = ArchiveExtraction::extractPending(reader, reader.entries()[0], out / "a.db");
        // Until commit, the extracted bytes are not at the target path.
        EXPECT_FALSE(fs::exists(out / "a.db"));
        good.commit();
    }
    EXPECT_THROW(ArchiveExtraction::extractPending(reader, reader.entries()[1], out / "b.db"), ZipArchiveFailure);
    EXPECT_TRUE(fs::exists(out / "a.db"));
    // The failed second extraction leaves no b.db and no other file behind. Only the committed
    // a.db remains in out.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// root/linked is a symbolic link to a folder outside root, and root/plain is a file.
TEST_F(ArchiveReaderTest, FoldersAreCreatedOnlyThroughRealFolders) {
    const auto root = folder_ / "root";
    fs::create_directories(root / "real");
    fs::create_directories(folder_ / "outside");
    fs::create_directory_symlink(folder_ / "outside", root / "linked");
    std::ofstream(root / "plain") << "x";

    // Missing folders are created one after another, below folders that already exist for real.
    ArchiveExtraction::createFoldersBelow(root, "real/new/deeper");
    EXPECT_TRUE(fs::is_directory(root / "real/new/deeper"));
    EXPECT_THROW(ArchiveExtraction::createFoldersBelow(root, "linked/sub"), ArchiveExtractionRefused);
    EXPECT_THROW(ArchiveExtraction::createFoldersBelow(root, "plain/sub"), ArchiveExtractionRefused);
    // A path that passes through the link or through the plain file is refused, and nothing is
    // created outside root.
    EXPECT_TRUE(fs::is_empty(folder_ / "outside"));
}

TEST(ContainedEntryPath, RefusesAbsolutePathsAndParentSteps) {
    // Dots inside a name, as in "a..b.db" and "..a.db", are allowed. A path is refused when ".."
    // is a whole path step anywhere in it, when it starts with "/" (including "//x.db"), or when
    // it is empty.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.db", true},          {"sub/a.db", true},      {"sub/", true},     {"a..b.db", true},
        {"..a.db", true},        {"../evil.db", false},   {"/abs.db", false}, {"sub/../../x.db", false},
        {"sub/..", false},       {"..", false},           {"", false},        {"//x.db", false},
    };
    for (const auto& [path, contained] : cases) EXPECT_EQ(isContainedEntryPath(path), contained) << path;
}

}  // namespace
