// A replacement of a group of files (a database file with its log, journal
// and index), stopped by a kill or a power cut at each call that changes the
// disk, then the start-up sweep: the group at the target is the old one or
// the new one, whole; a moved source is kept until its file stands at the
// target, and gone once it does; nothing of the replacement is left.
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/engine/files/TemporaryLeftovers.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "tests/platform/foundation/MountedFileSystem.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"
#include "tests/support/CallRecordingFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace engine_test;
using Kind = DatabaseFileTransfer::Kind;

namespace {

// A database file and its companions: suffix ("" for the file itself) to bytes.
using Group = std::map<std::string, std::string>;

const Group oldGroup{{"", "old file"}, {"-wal", "old log"}, {"-shm", "old index"}};
const Group newGroup{{"", "new file"}, {"-wal", "new log"}};
const Group newFileAlone{{"", "new file"}};

void writeGroup(const fs::path& file, const Group& group) {
    fs::create_directories(file.parent_path());
    for (const auto& [suffix, bytes] : group) writeTextFile(file.string() + suffix, bytes);
}

// What stands at the file: its group, every companion suffix looked at.
Group groupAt(const fs::path& file) {
    Group found;
    for (const std::string suffix : {"", "-wal", "-journal", "-shm"}) {
        if (fs::exists(file.string() + suffix)) found[suffix] = readTextFile(file.string() + suffix);
    }
    return found;
}

std::string shown(const Group& group) {
    if (group.empty()) return "nothing";
    std::string text;
    for (const auto& [suffix, bytes] : group) text += (text.empty() ? "" : ", ") + ("file" + suffix) + ": " + bytes;
    return text;
}

enum class Operation { move, copy, stagedCommit, removal };

struct SweepCase {
    const char* name;
    Operation operation;
    Group target;  // before
    Group source;  // the new group (for stagedCommit, what the working copy holds)
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class DatabaseReplacementSweepTest : public DeviceFixture, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        disk = std::make_shared<FaultInjectingFileSystem>();
        recorder = std::make_shared<CallRecordingFileSystem>(disk);
        installed = std::make_unique<ScopedCurrentFileSystem>(recorder);
    }
    void TearDown() override {
        installed.reset();
        DeviceFixture::TearDown();
    }
    void newDevice() {
        TearDown();
        SetUp();
    }

    fs::path target() const { return documents() / "xSQLite.db"; }
    fs::path source() const { return container->libraryFolder() / "old" / "x.db"; }

    void arrange() {
        const SweepCase& c = GetParam();
        if (!c.target.empty()) writeGroup(target(), c.target);
        if (c.operation != Operation::stagedCommit) writeGroup(source(), c.source);
        disk->forgetUnsynced();
        recorder->restart();
    }

    void act() {
        const SweepCase& c = GetParam();
        try {
            switch (c.operation) {
            case Operation::move: DatabaseFileTransfer::transfer(source(), target(), Kind::move); break;
            case Operation::copy: DatabaseFileTransfer::transfer(source(), target(), Kind::copy); break;
            case Operation::stagedCommit: {
                StagedDatabase staged = StagedDatabase::empty(target());
                std::error_code error;
                FileSystem::current()->writeFile(staged.path(), c.source.at(""), error);
                FileSystem::current()->syncFile(staged.path(), error);
                if (error) throw std::system_error(error, "writing the working copy");
                staged.commit();
                break;
            }
            case Operation::removal: {
                DatabaseReplacement removal(documents());
                removal.removeAfterwards(source());
                removal.carryOut();
                break;
            }
            }
        } catch (const std::exception&) {
            // Stopped: the sweep sets it right.
        }
    }

    // What the next start finds once the sweep ran; `finished`: only the state after.
    void expectOldOrNew(bool finished) {
        const SweepCase& c = GetParam();
        TemporaryLeftovers::removeFrom(documents());
        // A removal leaves the target as it is.
        const Group& before = c.target;
        const Group& after = c.operation == Operation::removal ? c.target : c.source;
        const Group atTarget = groupAt(target());
        if (finished) {
            EXPECT_EQ(shown(atTarget), shown(after));
        } else {
            EXPECT_TRUE(atTarget == before || atTarget == after) << "at the target: " << shown(atTarget);
        }
        const Group atSource = groupAt(source());
        const bool replaced = atTarget == after && after != before;
        switch (c.operation) {
        case Operation::move:
            // Kept whole until its file stands at the target, gone after.
            EXPECT_EQ(shown(atSource), shown(replaced ? Group{} : c.source));
            break;
        case Operation::copy: EXPECT_EQ(shown(atSource), shown(c.source)); break;
        case Operation::stagedCommit: break;
        case Operation::removal:
            if (finished) EXPECT_EQ(shown(atSource), "nothing");
            else EXPECT_TRUE(atSource.empty() || atSource == c.source) << "the source: " << shown(atSource);
            break;
        }
        std::vector<std::string> expected;
        for (const auto& [suffix, bytes] : atTarget) expected.push_back("xSQLite.db" + suffix);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entriesOf(documents()), expected) << "nothing of the replacement is left";
    }

    std::shared_ptr<FaultInjectingFileSystem> disk;
    std::shared_ptr<CallRecordingFileSystem> recorder;
    std::unique_ptr<ScopedCurrentFileSystem> installed;
};

TEST_P(DatabaseReplacementSweepTest, AStopAtAnyCallLeavesTheOldGroupOrTheNewOneWhole) {
    std::vector<RecordedFileCall> stopPoints;
    {
        SCOPED_TRACE("without a fault, the power going once it returned");
        arrange();
        act();
        for (const RecordedFileCall& call : recorder->calls()) {
            if (call.changesDisk) stopPoints.push_back(call);
        }
        disk->simulateCrash();
        expectOldOrNew(true);
    }
    ASSERT_FALSE(stopPoints.empty());
    for (std::size_t index = 0; index < stopPoints.size(); ++index) {
        const RecordedFileCall& call = stopPoints[index];
        for (const bool powerCut : {true, false}) {
            SCOPED_TRACE(std::string(powerCut ? "power cut" : "kill") + " at " +
                         std::string(fileOperationName(call.operation)) + " #" + std::to_string(call.nthOfItsKind) +
                         " of " + call.path.filename().string());
            newDevice();
            arrange();
            disk->inject(FileFault(call.operation, EIO, call.nthOfItsKind).andPowerCut());
            act();
            if (powerCut) disk->simulateCrash();
            disk->clearFaults();
            expectOldOrNew(false);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, DatabaseReplacementSweepTest,
    ::testing::Values(SweepCase{"MoveOverAnOldGroup", Operation::move, oldGroup, newGroup},
                      SweepCase{"MoveIntoAFreeName", Operation::move, {}, newGroup},
                      SweepCase{"MoveOfAFileAloneOverAnOldGroup", Operation::move, oldGroup, newFileAlone},
                      SweepCase{"CopyOverAnOldGroup", Operation::copy, oldGroup, newGroup},
                      SweepCase{"WorkingCopyOverAGroup", Operation::stagedCommit, oldGroup, newFileAlone},
                      SweepCase{"RemovalOfAGroup", Operation::removal, newGroup, oldGroup}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the sweep does with records it finds ------------------------------------------

class ReplacementRecordSweepTest : public DeviceFixture {
protected:
    fs::path record() const { return documents() / ".pellora.xSQLite.db.ready-Ab12Cd"; }
    fs::path staged() const { return documents() / ".pellora.xSQLite.db.part-Zz09Qq"; }
};

// A file under a record's name whose text is no record of ours is removed,
// and nothing it names is touched: a target outside the folder, a file to
// remove outside the app's home, a staged name that is no temporary.
TEST_F(ReplacementRecordSweepTest, AFileThatHoldsNoRecordIsRemovedAndNothingItNamesIsTouched) {
    writeTextFile(container->libraryFolder() / "keep.db", "kept");
    writeTextFile(root / "outside.db", "kept");
    writeTextFile(documents() / "plain.db", "kept");
    const std::string texts[] = {
        "not json",
        R"({"place": [], "remove": ["../../outside.db"]})",
        R"({"place": [{"target": "../Library/keep.db", "file": ".pellora.xSQLite.db.part-Zz09Qq"}], "remove": []})",
        R"({"place": [{"target": "xSQLite.db", "file": "plain.db"}], "remove": ["../Library/keep.db"]})",
        R"({"place": [{"target": "xSQLite.db", "file": ".pellora.xSQLite.db.part-Zz09Qq",
                       "companions": {"-wal2": "plain.db"}}], "remove": []})",
        R"({"place": [], "remove": ["/absolute.db"]})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        writeTextFile(staged(), "staged");
        writeTextFile(record(), text);
        TemporaryLeftovers::removeFrom(documents());
        EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"plain.db"});
        EXPECT_EQ(readTextFile(container->libraryFolder() / "keep.db"), "kept");
        EXPECT_TRUE(fs::exists(root / "outside.db"));
    }
}

// A record whose staged file is gone while its target does not stand can
// never be carried out: what it was to remove is kept, and the record goes.
TEST_F(ReplacementRecordSweepTest, ASourceIsKeptWhenItsFileCanNoLongerArrive) {
    writeGroup(container->libraryFolder() / "old" / "x.db", newGroup);
    writeTextFile(record(),
                  R"({"place": [{"target": "xSQLite.db", "file": ".pellora.xSQLite.db.part-Zz09Qq"}],)"
                  R"( "remove": ["../Library/old/x.db"]})");
    TemporaryLeftovers::removeFrom(documents());
    EXPECT_EQ(groupAt(container->libraryFolder() / "old" / "x.db"), newGroup);
    EXPECT_TRUE(entriesOf(documents()).empty());
}

// The staged files of a record that could not be carried out (the disk
// failed) stay for the next start, which finishes it.
TEST_F(ReplacementRecordSweepTest, AReplacementTheDiskStoppedIsFinishedAtTheNextStart) {
    writeGroup(documents() / "xSQLite.db", oldGroup);
    writeTextFile(staged(), "new file");
    writeTextFile(record(),
                  R"({"place": [{"target": "xSQLite.db", "file": ".pellora.xSQLite.db.part-Zz09Qq"}], "remove": []})");
    {
        auto failing = std::make_shared<FaultInjectingFileSystem>();
        failing->inject(FileFault(FileOperation::rename, EIO).andLaterCalls());
        ScopedCurrentFileSystem installed(failing);
        TemporaryLeftovers::removeFrom(documents());
    }
    EXPECT_TRUE(fs::exists(staged()));
    EXPECT_TRUE(fs::exists(record()));
    TemporaryLeftovers::removeFrom(documents());
    EXPECT_EQ(groupAt(documents() / "xSQLite.db"), newFileAlone);
    EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"xSQLite.db"});
}

// ---- data folders behind a link ---------------------------------------------------

// One of the home's folders is a link to a folder outside the home (on the
// same file system, or on one of its own as MountedFileSystem makes it look),
// and the file a replacement removes lies in the other folder: its recorded
// path climbs out of the record's folder with "..". The operation runs
// through, or is killed at that removal and the next start's sweep finishes
// it. Either way the source goes, and the look-alike that ".." taken after
// the link would reach, outside the home, stays.
struct LinkCase {
    const char* name;
    const char* linked;  // the home's folder that is a link
    bool ownFileSystem;  // the link's target on a file system of its own
    Operation operation;  // move or removal
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const Group lookAlikeGroup{{"", "not the app's"}, {"-wal", "not the app's log"}};

class LinkedFolderTest : public DeviceFixture, public ::testing::WithParamInterface<LinkCase> {
protected:
    bool libraryLinked() const { return std::string(GetParam().linked) == "Library"; }
    fs::path home() const { return container->homeFolder(); }
    fs::path elsewhere() const { return root / "elsewhere"; }
    fs::path linkTarget() const { return elsewhere() / GetParam().linked; }
    // The load-time move goes from Documents into Library/db; a migration from Library/old into Documents.
    fs::path recordFolder() const { return libraryLinked() ? container->libraryFolder() / "db" : documents(); }
    fs::path target() const { return recordFolder() / "xSQLite.db"; }
    fs::path source() const {
        return libraryLinked() ? documents() / "xSQLite.db" : container->libraryFolder() / "old" / "x.db";
    }
    fs::path lookAlike() const { return elsewhere() / source().lexically_relative(home()); }

    void arrange() {
        const fs::path linked = home() / GetParam().linked;
        fs::create_directories(elsewhere());
        fs::rename(linked, linkTarget());
        fs::create_directory_symlink(linkTarget(), linked);
        fs::create_directories(recordFolder());
        writeGroup(source(), newGroup);
        writeGroup(lookAlike(), lookAlikeGroup);
    }

    void act(bool killedAtTheRemoval) {
        std::shared_ptr<FileSystem> base = FileSystem::posix();
        if (GetParam().ownFileSystem) base = std::make_shared<MountedFileSystem>(std::vector<fs::path>{linkTarget()});
        auto disk = std::make_shared<FaultInjectingFileSystem>(base);
        ScopedCurrentFileSystem installed(disk);
        if (killedAtTheRemoval) {
            const std::string sourceText = (source().parent_path().filename() / source().filename()).string();
            disk->inject(FileFault(FileOperation::remove, EIO).onPathsContaining(sourceText).andPowerCut());
        }
        try {
            if (GetParam().operation == Operation::move) {
                DatabaseFileTransfer::transfer(source(), target(), Kind::move);
            } else {
                DatabaseReplacement removal(recordFolder());
                removal.removeAfterwards(source());
                removal.carryOut();
            }
        } catch (const std::exception&) {
            EXPECT_TRUE(killedAtTheRemoval) << "failed without a fault";
        }
        if (!killedAtTheRemoval) return;
        EXPECT_TRUE(disk->poweredOff()) << "the removal was never made";
        disk->clearFaults();
        TemporaryLeftovers::removeFrom(recordFolder());
    }
};

TEST_P(LinkedFolderTest, TheReplacementRemovesItsSourceAndNothingOutsideTheHome) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed at the removal, then swept" : "run through");
        if (killed) {
            TearDown();
            SetUp();
        }
        arrange();
        act(killed);
        const bool moves = GetParam().operation == Operation::move;
        EXPECT_EQ(shown(groupAt(target())), shown(moves ? newGroup : Group{}));
        EXPECT_EQ(shown(groupAt(source())), "nothing");
        EXPECT_EQ(shown(groupAt(lookAlike())), shown(lookAlikeGroup)) << "outside the home";
        std::vector<std::string> expected;
        if (moves) expected = {"xSQLite.db", "xSQLite.db-wal"};
        EXPECT_EQ(entriesOf(recordFolder()), expected) << "nothing of the replacement is left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedFolderTest,
    ::testing::Values(LinkCase{"MoveIntoALinkedLibrary", "Library", false, Operation::move},
                      LinkCase{"MoveIntoALibraryOnItsOwnFileSystem", "Library", true, Operation::move},
                      LinkCase{"MoveIntoLinkedDocuments", "Documents", false, Operation::move},
                      LinkCase{"MoveIntoDocumentsOnTheirOwnFileSystem", "Documents", true, Operation::move},
                      LinkCase{"RemovalRecordedInLinkedDocuments", "Documents", false, Operation::removal},
                      LinkCase{"RemovalRecordedInDocumentsOnTheirOwnFileSystem", "Documents", true,
                               Operation::removal}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a replacement the disk stops twice while the program runs ---------------------

// A database file whose table t holds the one value.
void makeValueDatabase(const fs::path& file, const std::string& value) {
    fs::create_directories(file.parent_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    SqliteHandle db(raw);
    const std::string statements = "CREATE TABLE t(v); INSERT INTO t VALUES ('" + value + "');";
    ASSERT_EQ(sqlite3_exec(db.get(), statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
}

// The value in t, read as the plugin opens a database; the refusal's text when it does not open.
std::string valueIn(const fs::path& file) {
    SqliteHandle db;
    try {
        db = UtilsSQLCipher::openOrCreateDatabase(file.string(), "", true);
    } catch (const UtilsSQLCipherError& refused) {
        return "refused: " + refused.message();
    }
    std::string value;
    const auto keep = [](void* into, int, char** values, char**) {
        *static_cast<std::string*>(into) = values[0] != nullptr ? values[0] : "";
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db.get(), "SELECT v FROM t;", keep, &value, nullptr), SQLITE_OK);
    return value;
}

const std::string unfinishedRefusal =
    "refused: a replacement of its files stopped part-way: it opens once that is finished";

// The placing renames fail for good, at the first try and at the second: the
// old file's log is gone, the new file not in place yet, and the record says
// what is left to do.
class StoppedReplacementTest : public DeviceFixture {
protected:
    fs::path target() const { return documents() / "xSQLite.db"; }
    fs::path made(const std::string& name) const { return root / "made" / name; }

    void SetUp() override {
        DeviceFixture::SetUp();
        makeValueDatabase(target(), "old");
        writeTextFile(target().string() + "-journal", "old journal");
    }

    void replaceWhileRenamesFail(const fs::path& from) {
        auto failing = std::make_shared<FaultInjectingFileSystem>();
        failing->inject(FileFault(FileOperation::rename, EIO).andLaterCalls());
        ScopedCurrentFileSystem installed(failing);
        EXPECT_THROW(DatabaseFileTransfer::copyReplacing(from, target()), std::system_error);
    }
};

TEST_F(StoppedReplacementTest, ItsTargetDoesNotOpenUntilTheNextStartFinishesIt) {
    makeValueDatabase(made("new.db"), "new");
    replaceWhileRenamesFail(made("new.db"));
    EXPECT_EQ(valueIn(target()), unfinishedRefusal);

    TemporaryLeftovers::removeFrom(documents());
    EXPECT_EQ(valueIn(target()), "new");
    EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"xSQLite.db"});
}

// Else the next start would put the stopped one's file over the later one's.
TEST_F(StoppedReplacementTest, ALaterReplacementOfItsTargetFinishesItFirst) {
    makeValueDatabase(made("first.db"), "first");
    makeValueDatabase(made("second.db"), "second");
    replaceWhileRenamesFail(made("first.db"));

    DatabaseFileTransfer::copyReplacing(made("second.db"), target());
    EXPECT_EQ(valueIn(target()), "second");
    TemporaryLeftovers::removeFrom(documents());
    EXPECT_EQ(valueIn(target()), "second");
    EXPECT_EQ(entriesOf(documents()), std::vector<std::string>{"xSQLite.db"});
}

}  // namespace
