// The test file system: chosen calls fail with a chosen errno and do nothing;
// a simulated crash keeps exactly what was made durable.
#include "platform/foundation/FaultInjectingFileSystem.h"

#include "tests/platform/foundation/FileSystemTestSupport.h"

#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

using Step = std::function<void(FileSystem&, const fs::path&, std::error_code&)>;

// Writes one more line to "log", opened once per call.
void appendLine(FileSystem& files, const fs::path& root, std::error_code& error) {
    // A failed open returns null and sets the error, so the write is skipped and the open's error
    // is what the caller sees.
    auto file = files.open(root / "log", OpenMode::append, error);
    if (file) file->write("line\n", error);
}

// A fault, the step run once per call, and the 1-based calls expected to fail.
struct FaultCase {
    const char* name;
    FileFault fault;
    Step call;
    std::set<int> failingCalls;  // of five
};

class FaultTest : public FileSystemTestFolder, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, TheChosenCallsFailWithTheChosenError) {
    const FaultCase& c = GetParam();
    put("a", "A");
    put("log", "");
    FaultInjectingFileSystem files;
    files.inject(c.fault);
    // Each call gets a fresh error_code, so a failure does not carry into the next check.
    for (int call = 1; call <= 5; ++call) {
        std::error_code error;
        c.call(files, root / ("item-" + std::to_string(call)), error);
        if (c.failingCalls.contains(call)) {
            EXPECT_EQ(error.value(), c.fault.errorNumber) << "call " << call;
            // Injected errors use the generic category, so they compare equal to std::errc values.
            EXPECT_EQ(error.category(), std::generic_category());
        } else {
            EXPECT_FALSE(error) << "call " << call << ": " << error.message();
        }
    }
    // Each step makes exactly one call of the faulted operation, so five calls are counted whether
    // they failed or not.
    EXPECT_EQ(files.callCount(c.fault.operation), 5) << "failed calls count too";
}

// Call n gets root/item-n.
const FaultCase faultCases[] = {
    {"NoSpaceOnTheThirdWrite", FileFault(FileOperation::write, ENOSPC, 3),
     [](auto& f, auto& n, auto& e) { appendLine(f, n.parent_path(), e); }, {3}},
    {"DiskFullFromTheSecondWriteOn",
     FileFault(FileOperation::write, ENOSPC, 2).andLaterCalls(),
     [](auto& f, auto& n, auto& e) { appendLine(f, n.parent_path(), e); }, {2, 3, 4, 5}},
    {"InputOutputErrorOnTheFirstRename", FileFault(FileOperation::rename, EIO),
     [](auto& f, auto& n, auto& e) {
         // The file is made first so the rename has something to move.
         f.writeFile(n, "x", e);
         if (!e) f.rename(n, n.string() + ".moved", e);
     },
     {1}},
    {"OnlyCallsOnAMatchingPathCount",
     FileFault(FileOperation::createDirectory, EACCES, 2).onPathsContaining("item-4"),
     [](auto& f, auto& n, auto& e) { f.createDirectory(n, e); }, {}},
    {"OnlyCallsOnAMatchingPathFail",
     FileFault(FileOperation::createDirectory, EACCES).onPathsContaining("item-4"),
     [](auto& f, auto& n, auto& e) { f.createDirectory(n, e); }, {4}},
    {"FolderSyncFails", FileFault(FileOperation::syncFolder, EIO, 5),
     [](auto& f, auto& n, auto& e) { f.syncFolder(n.parent_path(), e); }, {5}},
    {"OpenFails", FileFault(FileOperation::open, EMFILE).andLaterCalls(),
     [](auto& f, auto& n, auto& e) { f.open(n.parent_path() / "a", OpenMode::read, e); }, {1, 2, 3, 4, 5}},
};

// A count of n fails the nth call, andLaterCalls every call from n on, and onPathsContaining
// limits both counting and failing to matching paths: only item-4 matches, so a fault on the
// second matching call never fires.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(faultCases),
                         [](const auto& info) { return std::string(info.param.name); });

using FaultInjectingFileSystemTest = FileSystemTestFolder;

// A FileFault with no errno or count fails the first call of its operation with EIO; the failed
// calls leave "a" as it was and make nothing new.
TEST_F(FaultInjectingFileSystemTest, AFailedCallDoesNothing) {
    put("a", "A");
    FaultInjectingFileSystem files;
    for (FileOperation operation : {FileOperation::open, FileOperation::write, FileOperation::rename,
                                    FileOperation::remove, FileOperation::removeAll, FileOperation::copy,
                                    FileOperation::createDirectory, FileOperation::link}) {
        files.inject(FileFault(operation));
    }
    std::error_code error;
    // This createNew open uses up the open fault, so the append open below succeeds.
    EXPECT_EQ(files.open(root / "new", OpenMode::createNew, error), nullptr);
    auto file = files.open(root / "a", OpenMode::append, error);
    ASSERT_TRUE(file);
    // The later calls each meet their own fault; remove and removeAll report the failure through
    // their returns as well.
    file->write("more", error);
    EXPECT_EQ(error, std::errc::io_error);
    file.reset();
    files.rename(root / "a", root / "b", error);
    EXPECT_FALSE(files.remove(root / "a", error));
    EXPECT_EQ(files.removeAll(root / "a", error), 0u);
    files.copy(root / "a", root / "c", error);
    files.createDirectory(root / "d", error);
    files.link(root / "a", root / "e", error);
    EXPECT_EQ(error, std::errc::io_error);
    EXPECT_EQ(contentOf("a"), "A");
    EXPECT_EQ(entryCount(), 1u);

    files.clearFaults();
    files.rename(root / "a", root / "b", error);
    EXPECT_FALSE(error) << "cleared faults fail nothing";
}

TEST_F(FaultInjectingFileSystemTest, APowerCutFailsEveryLaterCallUntilTheFaultsAreCleared) {
    put("a", "A");
    FaultInjectingFileSystem files;
    // The second rename fails and cuts the power: from then calls of other operations fail with
    // EIO too, status, open, writeFile and syncFolder here, and poweredOff stays true until
    // clearFaults.
    files.inject(FileFault(FileOperation::rename, EIO, 2).andPowerCut());
    std::error_code error;
    files.rename(root / "a", root / "b", error);
    EXPECT_FALSE(error) << "the first rename is before the cut";
    EXPECT_FALSE(files.poweredOff());
    files.rename(root / "b", root / "c", error);
    EXPECT_EQ(error, std::errc::io_error);
    EXPECT_TRUE(files.poweredOff());
    for (const auto& call : std::vector<Step>{
             [](auto& f, auto& r, auto& e) { f.status(r / "b", e); },
             [](auto& f, auto& r, auto& e) { f.open(r / "b", OpenMode::read, e); },
             [](auto& f, auto& r, auto& e) { f.writeFile(r / "new", "x", e); },
             [](auto& f, auto& r, auto& e) { f.syncFolder(r, e); },
         }) {
        error.clear();
        call(files, root, error);
        EXPECT_EQ(error, std::errc::io_error);
    }
    // The rename before the cut stands, and the writeFile after it made nothing.
    EXPECT_EQ(contentOf("b"), "A");
    EXPECT_EQ(entryCount(), 1u);

    files.clearFaults();
    EXPECT_FALSE(files.poweredOff());
    files.rename(root / "b", root / "c", error);
    EXPECT_FALSE(error);
}

// What is found after a crash, from a folder holding "a" ("durable") and
// "dir/inner" ("kept"), both durable.
struct CrashCase {
    const char* name;
    Step steps;
    std::map<std::string, std::optional<std::string>> expected;  // path: bytes, or nothing there
};

class CrashTest : public FileSystemTestFolder, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, OnlyWhatWasMadeDurableSurvives) {
    const CrashCase& c = GetParam();
    put("a", "durable");
    put("dir/inner", "kept");
    FaultInjectingFileSystem files;
    std::error_code error;
    c.steps(files, root, error);
    // The steps must succeed, so whatever is missing afterwards comes from the crash alone.
    ASSERT_FALSE(error) << error.message();
    files.simulateCrash();
    for (const auto& [path, bytes] : c.expected) EXPECT_EQ(contentOf(path), bytes) << path;
}

// Opens, writes and, when asked, syncs the file's bytes; a new name still needs its folder synced
// to survive a crash.
void write(FileSystem& files, const fs::path& path, std::string_view bytes, OpenMode mode, bool sync,
           std::error_code& error) {
    auto file = files.open(path, mode, error);
    if (!file) return;
    file->write(bytes, error);
    if (sync && !error) file->sync(error);
}

// A new file written and synced beside the target, renamed over it.
void replaceThroughTemporary(FileSystem& files, const fs::path& target, std::string_view bytes,
                             std::error_code& error) {
    // The temporary is named by appending ".tmp" to the target's path.
    const fs::path temporary = target.string() + ".tmp";
    write(files, temporary, bytes, OpenMode::createNew, true, error);
    if (!error) files.rename(temporary, target, error);
}

// An empty optional: contentOf gives it for a path with no file.
const std::optional<std::string> absent;

// The model these cases trace: bytes survive only once the file is synced, and a new, renamed,
// removed or linked file name only once its folder is synced; an unsynced change leaves the last
// durable state.
const CrashCase crashCases[] = {
    {"UnsyncedWriteIsLost", [](auto& f, auto& r, auto& e) { write(f, r / "a", "changed", OpenMode::update, false, e); },
     {{"a", "durable"}}},
    {"SyncedWriteSurvives", [](auto& f, auto& r, auto& e) { write(f, r / "a", "changed", OpenMode::update, true, e); },
     {{"a", "changed"}}},
    {"WritesAfterTheLastSyncAreLost",
     [](auto& f, auto& r, auto& e) {
         // The first sync keeps "+1"; "+2" comes after it, so the file reads "durable+1".
         auto file = f.open(r / "a", OpenMode::append, e);
         file->write("+1", e);
         file->sync(e);
         file->write("+2", e);
     },
     {{"a", "durable+1"}}},
    {"EmptiedFileComesBack", [](auto& f, auto& r, auto& e) { write(f, r / "a", "", OpenMode::replace, false, e); },
     {{"a", "durable"}}},
    {"NewFileInAnUnsyncedFolderIsLost",
     [](auto& f, auto& r, auto& e) { write(f, r / "new", "bytes", OpenMode::createNew, true, e); },
     {{"new", absent}}},
    {"NewNameSyncedButNotItsBytesIsEmpty",
     [](auto& f, auto& r, auto& e) {
         // The folder sync keeps the name, but the unsynced bytes give an empty file.
         write(f, r / "new", "bytes", OpenMode::createNew, false, e);
         f.syncFolder(r, e);
     },
     {{"new", ""}}},
    {"NewFileSyncedAndNamedSurvives",
     [](auto& f, auto& r, auto& e) {
         write(f, r / "new", "bytes", OpenMode::createNew, true, e);
         f.syncFolder(r, e);
     },
     {{"new", "bytes"}}},
    {"UnsyncedRenameIsUndone", [](auto& f, auto& r, auto& e) { f.rename(r / "a", r / "b", e); },
     {{"a", "durable"}, {"b", absent}}},
    {"SyncedRenameSurvives",
     [](auto& f, auto& r, auto& e) {
         // Syncing root keeps both halves of the rename: "a" gone, "b" present.
         f.rename(r / "a", r / "b", e);
         f.syncFolder(r, e);
     },
     {{"a", absent}, {"b", "durable"}}},
    {"ReplacementWithoutFolderSyncKeepsTheOldFile",
     [](auto& f, auto& r, auto& e) { replaceThroughTemporary(f, r / "a", "new", e); },
     {{"a", "durable"}, {"a.tmp", absent}}},
    {"TwoReplacementsWithoutFolderSyncKeepTheOldFile",
     [](auto& f, auto& r, auto& e) {
         // Neither rename had its folder synced, so both are undone and the original bytes stay.
         replaceThroughTemporary(f, r / "a", "first", e);
         replaceThroughTemporary(f, r / "a", "second", e);
     },
     {{"a", "durable"}}},
    {"ReplacementWithFolderSyncSurvives",
     [](auto& f, auto& r, auto& e) {
         replaceThroughTemporary(f, r / "a", "new", e);
         f.syncFolder(r, e);
     },
     {{"a", "new"}, {"a.tmp", absent}}},
    {"UnsyncedRemovalIsUndone",
     [](auto& f, auto& r, auto& e) {
         // Without a folder sync both removals are undone, the folder's file included.
         f.remove(r / "a", e);
         f.removeAll(r / "dir", e);
     },
     {{"a", "durable"}, {"dir/inner", "kept"}}},
    {"SyncedRemovalSurvives",
     [](auto& f, auto& r, auto& e) {
         f.remove(r / "a", e);
         f.removeAll(r / "dir", e);
         f.syncFolder(r, e);
     },
     {{"a", absent}, {"dir/inner", absent}}},
    {"UnsyncedFolderIsLostWithItsFiles",
     [](auto& f, auto& r, auto& e) {
         // Both new folders and the file are synced, but root was not, so the made folder and
         // everything below it are lost.
         f.createDirectories(r / "made/deeper", e);
         write(f, r / "made/deeper/file", "x", OpenMode::createNew, true, e);
         f.syncFolder(r / "made/deeper", e);
         f.syncFolder(r / "made", e);
     },
     {{"made/deeper/file", absent}}},
    {"CopyIsNotDurableUntilSynced",
     [](auto& f, auto& r, auto& e) {
         // The copy's name is durable through the root sync, but its bytes were never synced, so
         // it comes back empty.
         f.copy(r / "a", r / "b", e);
         f.syncFolder(r, e);
     },
     {{"b", ""}}},
    {"MoveToAnotherFolderNeedsBothSynced",
     [](auto& f, auto& r, auto& e) {
         // Only dir is synced: the new name in dir survives and the old name in root is not
         // removed, so the file shows in both places.
         f.rename(r / "a", r / "dir/a", e);
         f.syncFolder(r / "dir", e);
     },
     {{"a", "durable"}, {"dir/a", "durable"}}},
    {"RenamedFolderKeepsItsFiles", [](auto& f, auto& r, auto& e) { f.rename(r / "dir", r / "moved", e); },
     {{"moved/inner", "kept"}, {"dir/inner", absent}}},
    {"UnsyncedFileInARenamedFolderIsLost",
     [](auto& f, auto& r, auto& e) {
         // A folder renamed without a sync still shows under its new name with its durable file,
         // but a file whose name in the folder was never synced is gone.
         write(f, r / "dir/new", "x", OpenMode::createNew, true, e);
         f.rename(r / "dir", r / "moved", e);
     },
     {{"moved/inner", "kept"}, {"moved/new", absent}}},
    {"SecondNameWithoutFolderSyncIsLost", [](auto& f, auto& r, auto& e) { f.link(r / "a", r / "b", e); },
     {{"a", "durable"}, {"b", absent}}},
};

INSTANTIATE_TEST_SUITE_P(Crashes, CrashTest, ::testing::ValuesIn(crashCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The crash keeps the permissions of durable files, and a handle opened before it fails afterwards
// with io_error.
TEST_F(FaultInjectingFileSystemTest, CrashKeepsPermissionsAndStopsOpenFiles) {
    put("a", "durable");
    fs::permissions(root / "a", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    FaultInjectingFileSystem files;
    std::error_code error;
    // Created under a name no folder sync covered, so after the crash it is absent.
    auto open = files.open(root / "dir-less", OpenMode::createNew, error);
    ASSERT_TRUE(open);
    // Synced bytes but no folder sync: the replacement is undone.
    replaceThroughTemporary(files, root / "a", "new", error);
    files.simulateCrash();

    EXPECT_EQ(contentOf("a"), "durable");
    EXPECT_EQ(fs::status(root / "a").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    open->write("late", error);
    EXPECT_EQ(error, std::errc::io_error) << "the process that held it is gone";
    EXPECT_FALSE(contentOf("dir-less"));
}

TEST_F(FaultInjectingFileSystemTest, ForgottenChangesCountAsDurable) {
    put("a", "durable");
    FaultInjectingFileSystem files;
    std::error_code error;
    files.rename(root / "a", root / "b", error);
    // forgetUnsynced treats every change so far as durable, so the crash keeps the rename.
    files.forgetUnsynced();
    files.simulateCrash();
    EXPECT_EQ(contentOf("b"), "durable");
    EXPECT_FALSE(contentOf("a"));
}

}  // namespace
