// The real file system: open modes, file handles, statuses, name operations
// and their errno values, and the process's current file system.
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/PosixFileSystem.h"

#include "tests/platform/foundation/FileSystemTestSupport.h"
#include "tests/support/SpecialFiles.h"

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;

namespace {

// One row of the open-mode table: whether file exists first, the error that open must give
// (std::errc() for success), and the bytes expected after writing new at the start.
struct OpenCase {
    const char* name;
    OpenMode mode;
    bool fileBefore;  // "old" is there
    // A value-initialised std::errc is zero and stands for success.
    std::errc openError;
    const char* afterWritingNew;  // the contents once "new" was written (at the start)
};

// Combines the per-test temporary folder with gtest's parameter interface, so each OpenCase runs
// as its own test in a fresh folder.
class PosixOpenTest : public FileSystemTestFolder, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PosixOpenTest, ModeDecidesCreationTruncationAndWhereBytesGo) {
    const OpenCase& c = GetParam();
    if (c.fileBefore) put("file", "old");
    PosixFileSystem files;
    std::error_code error;
    auto file = files.open(root / "file", c.mode, error);
    // On an expected failure the file must be neither created nor removed, so whether it is there
    // still matches fileBefore.
    if (c.openError != std::errc()) {
        EXPECT_EQ(error, c.openError) << error.message();
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(contentOf("file").has_value(), c.fileBefore);
        return;
    }
    ASSERT_NE(file, nullptr) << error.message();
    // Read mode writes nothing, so the file keeps old.
    if (c.mode != OpenMode::read) {
        file->write("new", error);
        ASSERT_FALSE(error) << error.message();
    }
    file->close(error);
    EXPECT_FALSE(error);
    // For example, update writes over the three bytes of old and gives new, while append writes
    // after them and gives oldnew.
    EXPECT_EQ(contentOf("file"), c.afterWritingNew);
}

// The name lambda turns each row's name field into its gtest test name.
INSTANTIATE_TEST_SUITE_P(
    Modes, PosixOpenTest,
    ::testing::Values(OpenCase{"readMissing", OpenMode::read, false, std::errc::no_such_file_or_directory, ""},
                      OpenCase{"readPresent", OpenMode::read, true, {}, "old"},
                      OpenCase{"updateMissing", OpenMode::update, false, std::errc::no_such_file_or_directory, ""},
                      OpenCase{"updatePresent", OpenMode::update, true, {}, "new"},
                      OpenCase{"updateOrCreateMissing", OpenMode::updateOrCreate, false, {}, "new"},
                      OpenCase{"replacePresent", OpenMode::replace, true, {}, "new"},
                      OpenCase{"replaceMissing", OpenMode::replace, false, {}, "new"},
                      OpenCase{"appendPresent", OpenMode::append, true, {}, "oldnew"},
                      OpenCase{"appendMissing", OpenMode::append, false, {}, "new"},
                      OpenCase{"createNewPresent", OpenMode::createNew, true, std::errc::file_exists, ""},
                      OpenCase{"createNewMissing", OpenMode::createNew, false, {}, "new"}),
    [](const auto& info) { return std::string(info.param.name); });

using PosixFileSystemTest = FileSystemTestFolder;

TEST_F(PosixFileSystemTest, FileHandleReadsWritesAndResizesAtOffsets) {
    PosixFileSystem files;
    std::error_code error;
    auto file = files.open(root / "file", OpenMode::createNew, error);
    ASSERT_TRUE(file) << error.message();
    file->write("0123456789", error);
    // Replaces bytes 2 and 3, giving 01ab456789.
    file->writeAt(2, "ab", error);
    char buffer[4];
    EXPECT_EQ(file->readAt(3, buffer, error), 4u);
    EXPECT_EQ(std::string(buffer, 4), "b456");
    file->seek(8, error);
    // From position 8 only 2 of the 10 bytes are left, so the 4-byte buffer is half filled, and
    // the next read, at the end, returns 0.
    EXPECT_EQ(file->read(buffer, error), 2u) << "a short read only at the end";
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file->read(buffer, error), 0u);
    // Cutting the file to 4 bytes keeps 01ab.
    file->truncate(4, error);
    EXPECT_EQ(file->size(error), 4u);
    file->sync(error);
    EXPECT_FALSE(error);
    file->close(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(contentOf("file"), "01ab");

    // After close, both write and a second close fail with EBADF.
    file->write("x", error);
    EXPECT_EQ(error, std::errc::bad_file_descriptor) << "a closed file refuses work";
    file->close(error);
    EXPECT_EQ(error, std::errc::bad_file_descriptor);
}

TEST_F(PosixFileSystemTest, StatusFollowsLinksAndLinkStatusDoesNot) {
    put("file", "12345");
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "file", root / "link");
    // The link points at a name that is never created.
    fs::create_symlink(root / "gone", root / "dangling");
    struct Case {
        const char* path;
        FileType followed;
        FileType notFollowed;
    };
    const Case cases[] = {
        {"file", FileType::regular, FileType::regular},
        {"folder", FileType::directory, FileType::directory},
        {"link", FileType::regular, FileType::symlink},
        {"dangling", FileType::none, FileType::symlink},
        {"missing", FileType::none, FileType::none},
        {"file/below", FileType::none, FileType::none},  // a component that is no folder
    };
    PosixFileSystem files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // error starts as io_error, so the check proves that status clears it on success and does
        // not just leave it as it was.
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(files.status(root / c.path, error).type, c.followed);
        EXPECT_FALSE(error) << "nothing there is no failure";
        EXPECT_EQ(files.linkStatus(root / c.path, error).type, c.notFollowed);
        EXPECT_FALSE(error);
    }
    std::error_code error;
    // readLink returns the stored target even though that target does not exist.
    EXPECT_EQ(files.readLink(root / "dangling", error), root / "gone");
    EXPECT_FALSE(error);
    files.readLink(root / "file", error);
    EXPECT_EQ(error, std::errc::invalid_argument) << "a file is no link";
}

TEST_F(PosixFileSystemTest, StatusDescribesSizePermissionsTimesAndIdentity) {
    put("file", "12345");
    // Replace mode sets exactly owner read and write, so the umask cannot change the permissions
    // compared below.
    fs::permissions(root / "file", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    PosixFileSystem files;
    std::error_code error;
    // A hard link makes the link count 2 and gives both names the same identity, while the
    // folder's identity differs.
    files.link(root / "file", root / "second", error);
    ASSERT_FALSE(error) << error.message();
    const FileStatus status = files.status(root / "file", error);
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(status.permissions, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(status.linkCount, 2u);
    EXPECT_EQ(status.id, files.status(root / "second", error).id);
    EXPECT_NE(status.id, files.status(root, error).id);
    const auto now = std::chrono::system_clock::now();
    // Times are only checked to within a minute of now, and created may be up to a second after
    // modified, so coarse timestamps still pass.
    EXPECT_LT(now - status.modified, std::chrono::minutes(1));
    EXPECT_LT(now - status.created, std::chrono::minutes(1));
    EXPECT_LE(status.created, status.modified + std::chrono::seconds(1));
}

TEST_F(PosixFileSystemTest, NameOperationsChangeWhatTheFolderHolds) {
    put("a", "A");
    put("tree/one", "1");
    put("tree/sub/two", "2");
    PosixFileSystem files;
    std::error_code error;

    files.rename(root / "a", root / "b", error);
    EXPECT_EQ(contentOf("b"), "A");
    EXPECT_FALSE(contentOf("a"));
    files.copy(root / "tree", root / "copy", error);
    EXPECT_EQ(contentOf("copy/sub/two"), "2") << "a folder is copied with what it holds";
    files.copy(root / "b", root / "c", error);
    EXPECT_EQ(contentOf("c"), "A");
    // A trailing slash is accepted.
    files.createDirectories(root / "x/y/z/", error);
    EXPECT_TRUE(fs::is_directory(root / "x/y/z"));
    files.createDirectories(root / "x/y", error);
    EXPECT_FALSE(error) << "an existing folder is no error";
    files.setPermissions(root / "c", fs::perms::owner_read, error);
    EXPECT_EQ(files.status(root / "c", error).permissions, fs::perms::owner_read);

    EXPECT_TRUE(files.remove(root / "c", error));
    EXPECT_FALSE(files.remove(root / "c", error));
    EXPECT_FALSE(error) << "removing nothing is no failure";
    // tree, one, sub and sub/two make four entries removed; removing again finds nothing and
    // reports no error.
    EXPECT_EQ(files.removeAll(root / "tree", error), 4u);
    EXPECT_EQ(files.removeAll(root / "tree", error), 0u);
    EXPECT_FALSE(error);

    // After the rename, copies and removals only b, copy and x remain, and the names are sorted so
    // the check does not depend on the order list gives.
    std::vector<std::string> names = files.list(root, error);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "copy", "x"}));
    files.syncFolder(root, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(files.readFile(root / "b", error), "A");
    files.writeFile(root / "b", "B", error);
    EXPECT_EQ(contentOf("b"), "B");
    files.syncFile(root / "b", error);
    EXPECT_FALSE(error);
}

// What a caller may take back after a failure: only the folders it made.
TEST_F(PosixFileSystemTest, MakingFoldersTellsWhichItMade) {
    // The fault-injecting file system is used for its inject hook and for the createDirectories
    // overload that reports each folder it made.
    FaultInjectingFileSystem files;
    std::error_code error;
    fs::create_directories(root / "there");
    std::vector<fs::path> made;
    // there already exists, so only x and then y are made, parent first.
    files.createDirectories(root / "there/x/y", error, made);
    EXPECT_FALSE(error);
    EXPECT_EQ(made, (std::vector<fs::path>{root / "there/x", root / "there/x/y"}));
    made.clear();
    files.createDirectories(root / "there/x/y", error, made);
    EXPECT_TRUE(made.empty()) << "an existing folder is not made";

    // Those made before a failure are told too.
    files.inject(FileFault(FileOperation::createDirectory, ENOSPC, 2));
    files.createDirectories(root / "new/a/b", error, made);
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_EQ(made, std::vector<fs::path>{root / "new"});
    files.clearFaults();

    // A link that leads nowhere is no folder made, and what is made through it fails.
    fs::create_symlink(root / "missing", root / "dangling");
    made.clear();
    // The dangling link counts as a name that already exists, so nothing is made, the call through
    // it fails with ENOENT, and the link is left in place.
    files.createDirectories(root / "dangling/sub", error, made);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(fs::is_symlink(root / "dangling"));
}

TEST_F(PosixFileSystemTest, UniqueFilesGetNamesNoOtherCallerHas) {
    PosixFileSystem files;
    std::error_code error;
    fs::path first, second;
    // Two calls with the same prefix and suffix must give different names.
    auto one = files.createUniqueFile(root, ".db-", ".converting", first, error);
    auto two = files.createUniqueFile(root, ".db-", ".converting", second, error);
    ASSERT_TRUE(one && two) << error.message();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), root);
    EXPECT_TRUE(first.filename().string().starts_with(".db-"));
    EXPECT_TRUE(first.filename().string().ends_with(".converting"));
    // The length equals the prefix, six characters for the unique part, and the suffix.
    EXPECT_EQ(first.filename().string().size(), std::string(".db-XXXXXX.converting").size());
    // The new file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(first).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A missing folder gives no file and ENOENT.
    EXPECT_FALSE(files.createUniqueFile(root / "missing", "x", "", first, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST_F(PosixFileSystemTest, FailuresCarryTheErrnoOfTheCall) {
    put("file", "F");
    put("full/entry", "E");
    fs::create_directory(root / "empty");
    // A FIFO and a socket file are used for the cases below that refuse special files.
    makeFifo(root / "fifo");
    makeSocketFile(root / "socket");
    fs::create_directory(root / "special");
    makeFifo(root / "special/fifo");
    using Call = std::function<void(FileSystem&, const fs::path&, std::error_code&)>;
    struct Case {
        const char* name;
        Call call;
        std::errc expected;
    };
    const Case cases[] = {
        {"list a missing folder", [](auto& f, auto& r, auto& e) { f.list(r / "missing", e); },
         std::errc::no_such_file_or_directory},
        {"list a file", [](auto& f, auto& r, auto& e) { f.list(r / "file", e); }, std::errc::not_a_directory},
        {"make a folder that exists", [](auto& f, auto& r, auto& e) { f.createDirectory(r / "empty", e); },
         std::errc::file_exists},
        {"make a folder in a missing one", [](auto& f, auto& r, auto& e) { f.createDirectory(r / "no/sub", e); },
         std::errc::no_such_file_or_directory},
        {"make folders through a file", [](auto& f, auto& r, auto& e) { f.createDirectories(r / "file/sub", e); },
         std::errc::not_a_directory},
        {"remove a folder with entries", [](auto& f, auto& r, auto& e) { f.remove(r / "full", e); },
         std::errc::directory_not_empty},
        {"rename what is not there", [](auto& f, auto& r, auto& e) { f.rename(r / "missing", r / "x", e); },
         std::errc::no_such_file_or_directory},
        {"rename a file over a folder", [](auto& f, auto& r, auto& e) { f.rename(r / "file", r / "empty", e); },
         std::errc::is_a_directory},
        {"link over a name", [](auto& f, auto& r, auto& e) { f.link(r / "file", r / "full/entry", e); },
         std::errc::file_exists},
        {"copy over a name", [](auto& f, auto& r, auto& e) { f.copy(r / "file", r / "empty", e); },
         std::errc::file_exists},
        {"copy what is not there", [](auto& f, auto& r, auto& e) { f.copy(r / "missing", r / "x", e); },
         std::errc::no_such_file_or_directory},
        {"read a missing file", [](auto& f, auto& r, auto& e) { f.readFile(r / "missing", e); },
         std::errc::no_such_file_or_directory},
        {"sync a missing folder", [](auto& f, auto& r, auto& e) { f.syncFolder(r / "missing", e); },
         std::errc::no_such_file_or_directory},
        {"set permissions of nothing", [](auto& f, auto& r, auto& e) { f.setPermissions(r / "x", fs::perms::all, e); },
         std::errc::no_such_file_or_directory},
        // Neither waits for a writer or a peer.
        {"read a FIFO", [](auto& f, auto& r, auto& e) { f.readFile(r / "fifo", e); }, std::errc::not_supported},
        {"append to a FIFO", [](auto& f, auto& r, auto& e) { f.open(r / "fifo", OpenMode::append, e); },
         std::errc::no_such_device_or_address},
        {"read a device", [](auto& f, auto&, auto& e) { f.readFile("/dev/zero", e); }, std::errc::not_supported},
        {"read a socket file", [](auto& f, auto& r, auto& e) { f.readFile(r / "socket", e); },
         std::errc::no_such_device_or_address},
        {"copy a FIFO", [](auto& f, auto& r, auto& e) { f.copy(r / "fifo", r / "x", e); }, std::errc::not_supported},
        {"copy a socket file", [](auto& f, auto& r, auto& e) { f.copy(r / "socket", r / "x", e); },
         std::errc::not_supported},
        {"copy a folder holding a FIFO", [](auto& f, auto& r, auto& e) { f.copy(r / "special", r / "y", e); },
         std::errc::not_supported},
    };
    PosixFileSystem files;
    for (const Case& c : cases) {
        std::error_code error;
        c.call(files, root, error);
        // Besides the value, the category must be generic so that comparisons with std::errc hold,
        // and the row's name is printed so a failing case can be found.
        EXPECT_EQ(error, std::make_error_code(c.expected)) << c.name << ": " << error.message();
        EXPECT_EQ(error.category(), std::generic_category()) << c.name;
    }
    // The failed link and copy calls left both files as they were.
    EXPECT_EQ(contentOf("file"), "F") << "failed calls change nothing";
    EXPECT_EQ(contentOf("full/entry"), "E");
}

// current defaults to the shared posix instance. ScopedCurrentFileSystem installs another one for
// its lifetime and restores the previous one when it ends, so scopes nest like a stack.
TEST(CurrentFileSystemTest, IsTheRealOneUnlessATestInstalledAnother) {
    EXPECT_EQ(FileSystem::current(), FileSystem::posix());
    auto installed = std::make_shared<PosixFileSystem>();
    {
        ScopedCurrentFileSystem scope(installed);
        EXPECT_EQ(FileSystem::current(), installed);
        {
            ScopedCurrentFileSystem inner(std::make_shared<PosixFileSystem>());
            EXPECT_NE(FileSystem::current(), installed);
        }
        EXPECT_EQ(FileSystem::current(), installed) << "the previous one comes back";
        // Setting nullptr falls back to the posix instance rather than leaving no current file
        // system.
        FileSystem::setCurrent(nullptr);
        EXPECT_EQ(FileSystem::current(), FileSystem::posix());
    }
    // Leaving the outer scope restores the posix instance, which was current when the scope began.
    EXPECT_EQ(FileSystem::current(), FileSystem::posix());
}

}  // namespace
