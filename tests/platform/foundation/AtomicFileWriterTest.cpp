// A file written beside its target replaces it only when committed, leaves
// nothing behind when it fails, and survives a crash once committed.
#include "platform/foundation/AtomicFileWriter.h"

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with "target" holding "old" and hands every writer the same fault file system,
// which counts calls and fails nothing until a test injects a fault.
class AtomicFileWriterTest : public FileSystemTestFolder {
protected:
    void SetUp() override {
        FileSystemTestFolder::SetUp();
        put("target", "old");
    }
    std::shared_ptr<FaultInjectingFileSystem> files = std::make_shared<FaultInjectingFileSystem>();
};

TEST_F(AtomicFileWriterTest, CommitReplacesTheTargetOwnerOnly) {
    // Default options replace an existing target, as the commit below does.
    AtomicFileWriter writer(root / "target", {}, files);
    // The temporary sits beside the target and carries a reserved temporary name.
    EXPECT_EQ(writer.temporaryPath().parent_path(), root);
    EXPECT_TRUE(ReservedNames::isTemporary(writer.temporaryPath().filename().string()));
    writer.write("new ");
    // This form of write takes a byte count along with the bytes.
    writer.write("content", 7);
    EXPECT_EQ(contentOf("target"), "old");
    writer.commit();
    EXPECT_EQ(contentOf("target"), "new content");
    // The committed file is owner read and write only, and one entry in the folder means the
    // temporary is gone.
    EXPECT_EQ(fs::status(root / "target").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileWriterTest, AbandonedWriteLeavesTheTargetAndNoTemporary) {
    {
        AtomicFileWriter writer(root / "target", {}, files);
        writer.write("partial");
        writer.close();
        // After close the temporary holds the bytes on disk.
        EXPECT_EQ(contentOf(writer.temporaryPath().filename()), "partial");
        // The moved-from writer and the moved one both end with the scope, yet the target keeps
        // its bytes and no temporary is left.
        AtomicFileWriter moved(std::move(writer));
    }
    EXPECT_EQ(contentOf("target"), "old");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileWriterTest, AReleasedTemporaryStaysTheCallersAndIsNeverPutInPlace) {
    fs::path handedOver;
    {
        AtomicFileWriter writer(root / "target", {}, files);
        writer.write("staged");
        // release syncs the temporary and hands its path over; the writer then refuses to commit,
        // and the file stays with its bytes.
        handedOver = writer.release();
        EXPECT_GT(files->callCount(FileOperation::sync), 0);
        EXPECT_THROW(writer.commit(), std::system_error);
    }
    EXPECT_EQ(contentOf("target"), "old");
    EXPECT_EQ(contentOf(handedOver.filename()), "staged");
}

// One failing step: a name for the test, the operation to fail, the errno it fails with, and
// whether the writer may replace the target.
struct FailureCase {
    const char* name;
    FileOperation failing;
    int errorNumber;
    bool replaceExisting;
};

class AtomicFileWriterFailureTest : public AtomicFileWriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicFileWriterFailureTest, AFailedStepLeavesTheTargetAndNoTemporary) {
    const FailureCase& c = GetParam();
    // The fault takes the first call of the operation.
    files->inject(FileFault(c.failing, c.errorNumber));
    try {
        AtomicFileWriter writer(root / "target", {.replaceExisting = c.replaceExisting}, files);
        writer.write("new");
        writer.commit();
        FAIL() << "the commit succeeded";
    } catch (const std::system_error& failure) {
        // The thrown code carries the injected errno, or EEXIST for a target that may not be
        // replaced.
        EXPECT_EQ(failure.code().value(), c.errorNumber) << failure.what();
    }
    EXPECT_EQ(contentOf("target"), "old");
    EXPECT_EQ(entryCount(), 1u);
}

// Going by these cases and the staging test, a replacing commit puts the file in place by rename
// and a non-replacing one by link, hence the replaceExisting of each.
INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicFileWriterFailureTest,
    ::testing::Values(FailureCase{"Create", FileOperation::open, EACCES, true},
                      FailureCase{"Write", FileOperation::write, ENOSPC, true},
                      FailureCase{"Sync", FileOperation::sync, EIO, true},
                      FailureCase{"Close", FileOperation::close, EIO, true},
                      FailureCase{"Rename", FileOperation::rename, EIO, true},
                      FailureCase{"Link", FileOperation::link, EIO, false},
                      // No fault: a target is there and may not be replaced.
                      FailureCase{"TargetPresent", FileOperation::truncate, EEXIST, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileWriterTest, NeverReplacingPutsAMissingTargetInPlace) {
    std::error_code error;
    // With no "key" yet, a writer that may not replace puts it in place; two entries mean target
    // and key and no temporary.
    EXPECT_TRUE(writeFileAtomically(root / "key", "secret", error, {.replaceExisting = false}, files));
    EXPECT_EQ(contentOf("key"), "secret");
    EXPECT_EQ(entryCount(), 2u);
}

TEST_F(AtomicFileWriterTest, MissingFolderFails) {
    // The constructor throws for a missing folder, while writeFileAtomically returns false and
    // sets no_such_file_or_directory.
    EXPECT_THROW(AtomicFileWriter(root / "absent" / "x", {}, files), std::system_error);
    std::error_code error;
    EXPECT_FALSE(writeFileAtomically(root / "absent" / "x", "bytes", error, {}, files));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST_F(AtomicFileWriterTest, CommittedContentsSurviveACrashAndUncommittedOnesLeaveNoTrace) {
    put("sub/kept", "");
    // Closed but never committed, this temporary is the pending one the crash removes.
    AtomicFileWriter pending(root / "target", {}, files);
    pending.write("pending");
    pending.close();
    std::error_code error;
    ASSERT_TRUE(writeFileAtomically(root / "sub/other", "committed", error, {}, files)) << error.message();
    // Keeps only what was made durable: the committed file survives, and the two entries left are
    // target and sub.
    files->simulateCrash();
    EXPECT_EQ(contentOf("sub/other"), "committed");
    EXPECT_EQ(contentOf("target"), "old");
    EXPECT_EQ(entryCount(), 2u) << "the temporary that was still pending is gone";
}

TEST_F(AtomicFileWriterTest, AFailedFolderSyncFailsTheCommitOnlyWhenADurableNameIsRequired) {
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "best effort");
        // The folder sync after the rename fails with EIO; faults are cleared at the end of each
        // pass so the next pass starts without it.
        files->inject(FileFault(FileOperation::syncFolder, EIO));
        std::error_code error;
        EXPECT_EQ(writeFileAtomically(root / "target", "new", error, {.requireDurableName = required}, files),
                  !required);
        EXPECT_EQ(contentOf("target"), "new") << "the rename itself was done";
        files->clearFaults();
    }
}

TEST_F(AtomicFileWriterTest, EveryNameTheFileSystemTakesCanBeWritten) {
    // Names of 250 and 255 bytes, 255 being the longest many file systems take, both commit.
    for (const std::size_t length : {250u, 255u}) {
        const std::string name(length, 'n');
        std::error_code error;
        EXPECT_TRUE(writeFileAtomically(root / name, "long", error, {}, files)) << length << ": " << error.message();
        EXPECT_EQ(contentOf(name), "long");
    }
}

TEST_F(AtomicFileWriterTest, AStagingFolderHoldsTheTemporaryUntilTheCommit) {
    put("staging/.keep", "");
    // With a staging folder the temporary lives there, so the target's folder holds only target
    // and staging until the commit, and staging is back to .keep after it.
    AtomicFileWriter writer(root / "target", {.stagingFolder = root / "staging"}, files);
    EXPECT_EQ(writer.temporaryPath().parent_path(), root / "staging");
    writer.write("new");
    EXPECT_EQ(entryCount(), 2u) << "the target's folder shows nothing of the write";
    writer.commit();
    EXPECT_EQ(contentOf("target"), "new");
    EXPECT_EQ(entryCount("staging"), 1u);
}

TEST_F(AtomicFileWriterTest, AStagingFolderOnAnotherFileSystemIsCopiedBesideTheTarget) {
    put("staging/.keep", "");
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "placing");
        const fs::path target = root / (replacing ? "target" : "new");
        // EXDEV from rename when replacing, or from link when placing, stands for a staging folder
        // on another file system; the write still succeeds, staging keeps only .keep, and the root
        // ends with target, new and staging.
        files->inject(FileFault(replacing ? FileOperation::rename : FileOperation::link, EXDEV));
        std::error_code error;
        EXPECT_TRUE(writeFileAtomically(target, "moved", error,
                                        {.replaceExisting = replacing, .stagingFolder = root / "staging"}, files))
            << error.message();
        EXPECT_EQ(contentOf(target.filename()), "moved");
        EXPECT_EQ(entryCount("staging"), 1u);
        files->clearFaults();
    }
    EXPECT_EQ(entryCount(), 3u) << "no temporary is left beside the targets";
}

TEST_F(AtomicFileWriterTest, WritesThroughTheCurrentFileSystemByDefault) {
    // Without a file system argument the write goes through the current one, seen as one counted
    // rename.
    ScopedCurrentFileSystem scope(files);
    std::error_code error;
    EXPECT_TRUE(writeFileAtomically(root / "target", "new", error));
    EXPECT_EQ(files->callCount(FileOperation::rename), 1);
}

}  // namespace
