// Migration of older databases into the database folder, and paths of
// non-conformant databases.
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/sqlite/engine/files/UtilsMigrate.h"
#include "plugins/sqlite/engine/files/UtilsNCDatabase.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using engine_test::readTextFile;
using engine_test::entriesOf;
using engine_test::writeTextFile;

namespace {

using Names = std::vector<std::string>;

// Fixture whose SetUp adds an empty Old folder under the library folder; in the calls
// "Library/Old" reaches this folder and "default" reaches documents(), as the expectations below
// show.
class MigrateTest : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        fs::create_directories(old());
    }

    fs::path old() const { return container->libraryFolder() / "Old"; }

    // Each file holds "old " plus its own name (a.db-wal holds "old a.db-wal"), so a later read
    // shows which source a target came from.
    void fill(const Names& names) {
        for (const auto& name : names) writeTextFile(old() / name, "old " + name);
    }

    // Returns "(success)" when the operation throws nothing, or else the message of the
    // UtilsMigrateError it throws, after checking that the error's case is the expected one; any
    // other exception type leaves this helper and fails the test.
    template <class Operation>
    static std::string failureOf(Operation&& operation, UtilsMigrateError::Case expected) {
        try {
            operation();
            return "(success)";
        } catch (const UtilsMigrateError& error) {
            EXPECT_EQ(error.errorCase(), expected);
            return error.message();
        }
    }
};

TEST_F(MigrateTest, CopyThenDeleteMigratesOnlyDatabasesWithTheirLogs) {
    fill({"a.db", "bSQLite.db", "c.txt", "a.db-wal", "a.dbx", "a.db.bak"});
    // The migratable list is every file of the folder in sorted order, whatever its suffix;
    // choosing which ones to migrate happens later.
    EXPECT_EQ(UtilsMigrate::getMigratableList("Library/Old"),
              (Names{"a.db", "a.db-wal", "a.db.bak", "a.dbx", "bSQLite.db", "c.txt"}));

    // With an empty list only names ending in ".db" are copied, with their "-wal" log: a.db
    // becomes aSQLite.db. bSQLite.db already has the suffix, and a.dbx and a.db.bak do not end in
    // ".db".
    UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {});
    EXPECT_EQ(entriesOf(documents()), (Names{"aSQLite.db", "aSQLite.db-wal"}));
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db-wal"), "old a.db-wal");
    // Copying leaves all six sources in Old.
    EXPECT_EQ(entriesOf(old()).size(), 6u);

    // Only the sources that were copied, a.db and its log, are deleted; the targets stay as they
    // are.
    UtilsMigrate::deleteOldDatabases("default", "Library/Old", {});
    EXPECT_EQ(entriesOf(old()), (Names{"a.db.bak", "a.dbx", "bSQLite.db", "c.txt"}));
    EXPECT_EQ(entriesOf(documents()), (Names{"aSQLite.db", "aSQLite.db-wal"}));
}

// A source goes only while its target is its unchanged copy: a target the
// app made, or wrote since the copy, may lack the source's rows.
TEST_F(MigrateTest, DeleteRemovesOnlySourcesWhoseTargetIsTheirUnchangedCopy) {
    fill({"a.db", "a.db-wal", "b.db", "c.db", "d.db"});
    // The list limits the copy to a.db and d.db. b and c get targets the copy never made, and d's
    // target is written after its copy, so of these sources only a.db and its log can be deleted.
    UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {"a.db", "d.db"});
    writeTextFile(documents() / "bSQLite.db", "the app's own b");
    writeTextFile(documents() / "cSQLite.db", "");  // opened, never written
    writeTextFile(documents() / "dSQLite.db", "copied, written since");
    UtilsMigrate::deleteOldDatabases("default", "Library/Old", {});
    EXPECT_EQ(entriesOf(old()), (Names{"b.db", "c.db", "d.db"}));
    EXPECT_EQ(readTextFile(old() / "b.db"), "old b.db");
}

TEST_F(MigrateTest, MoveTakesLogsAlongAndDropsStaleOnes) {
    fill({"a.db", "a.db-journal", "b.db"});
    const fs::path databases = container->libraryFolder() / "Databases";
    fs::create_directories(databases);
    writeTextFile(databases / "bSQLite.db", "");
    writeTextFile(databases / "bSQLite.db-wal", "log of an older b");
    // Moving into "Library/Databases": a.db-journal goes along with a.db. The empty bSQLite.db
    // counts as not migrated, so the moved b.db replaces it, and its old -wal is removed because
    // b.db brings no log of its own.
    UtilsMigrate::moveDatabasesAndAddSuffix("Library/Databases", "Library/Old", {});
    EXPECT_TRUE(entriesOf(old()).empty());
    EXPECT_EQ(entriesOf(databases), (Names{"aSQLite.db", "aSQLite.db-journal", "bSQLite.db"}));
    EXPECT_EQ(readTextFile(databases / "bSQLite.db"), "old b.db");
}

TEST_F(MigrateTest, CopyReplacesAnEmptyTargetAndItsStaleLog) {
    fill({"b.db"});
    writeTextFile(documents() / "bSQLite.db", "");
    writeTextFile(documents() / "bSQLite.db-wal", "log of an older b");
    // Copying follows the same rule as moving: the empty target is overwritten and the stale -wal
    // is removed.
    UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {});
    EXPECT_EQ(entriesOf(documents()), Names{"bSQLite.db"});
    EXPECT_EQ(readTextFile(documents() / "bSQLite.db"), "old b.db");
}

// A migration done before, and what was written to its copy since, stay:
// neither a second copy nor a move replaces them.
TEST_F(MigrateTest, AMigratedDatabaseIsNeverReplaced) {
    // Both ways of migrating run through the same checks, chosen by name.
    const auto migrate = [](const std::string& method) {
        if (method == "copy") UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {});
        else UtilsMigrate::moveDatabasesAndAddSuffix("default", "Library/Old", {});
    };
    for (const std::string method : {"copy", "move"}) {
        SCOPED_TRACE(method);
        // Each round starts with an empty documents folder; fill rewrites the two sources with the
        // same contents.
        fs::remove_all(documents());
        fs::create_directories(documents());
        fill({"m.db", "m.db-wal"});
        // A target that is not empty counts as a database the app already uses.
        writeTextFile(documents() / "mSQLite.db", "new work");
        migrate(method);
        // Neither the database nor its -wal reaches the existing target, and both sources stay in
        // Old.
        EXPECT_EQ(entriesOf(documents()), Names{"mSQLite.db"});
        EXPECT_EQ(readTextFile(documents() / "mSQLite.db"), "new work");
        EXPECT_EQ(entriesOf(old()), (Names{"m.db", "m.db-wal"}));
        // Nor is its source deleted: the target may lack what the source holds.
        UtilsMigrate::deleteOldDatabases("default", "Library/Old", {});
        EXPECT_EQ(entriesOf(old()), (Names{"m.db", "m.db-wal"}));
    }
}

TEST_F(MigrateTest, NameListsChooseFilesAndTargetNames) {
    struct Case {
        Names files;
        Names list;
        Names copied;
        Names leftAfterDelete;
    };
    // A listed name is copied even without ".db" (notes becomes notesSQLite.db) and unlisted files
    // are ignored; only the last ".db" is replaced (x.db.db); listed names that already carry the
    // suffix are skipped and kept; a listed name that is not in the folder is passed over without
    // error; an empty list falls back to the ".db" rule, which takes .old.db but not olddb.
    const std::vector<Case> cases = {
        {{"notes", "a.db"}, {"notes"}, {"notesSQLite.db"}, {"a.db"}},
        {{"x.db.db"}, {"x.db.db"}, {"x.dbSQLite.db"}, {}},
        {{"a.db", "a.db-wal", "keepSQLite.db"}, {"a.db", "a.db-wal", "keepSQLite.db"}, {"aSQLite.db", "aSQLite.db-wal"},
         {"keepSQLite.db"}},
        {{"a.db"}, {"absent.db"}, {}, {"a.db"}},
        {{".old.db", "olddb"}, {}, {".oldSQLite.db"}, {"olddb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.files) + " with " + ::testing::PrintToString(c.list));
        // Both folders are emptied and re-created so that one case cannot affect the next.
        fs::remove_all(old());
        fs::remove_all(documents());
        fs::create_directories(old());
        fs::create_directories(documents());
        fill(c.files);
        UtilsMigrate::addSQLiteSuffix("default", "Library/Old", c.list);
        EXPECT_EQ(entriesOf(documents()), c.copied);
        UtilsMigrate::deleteOldDatabases("default", "Library/Old", c.list);
        std::vector<std::string> left;
        // Old is listed and sorted here so the comparison does not depend on the order the
        // directory returns.
        for (const auto& entry : fs::directory_iterator(old())) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.leftAfterDelete);
    }
}

TEST_F(MigrateTest, LinksAndFoldersAreNotMigrated) {
    // The link in Old points at a file outside the container; the link and a directory named like
    // a database must survive copy, move (even when named in the list) and delete.
    const fs::path outside = root / "outside.db";
    writeTextFile(outside, "not the app's");
    fs::create_symlink(outside, old() / "link.db");
    fs::create_directories(old() / "folder.db");
    UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {});
    UtilsMigrate::moveDatabasesAndAddSuffix("default", "Library/Old", {"link.db", "folder.db"});
    UtilsMigrate::deleteOldDatabases("default", "Library/Old", {});
    EXPECT_TRUE(entriesOf(documents()).empty());
    EXPECT_EQ(entriesOf(old()), (Names{"folder.db", "link.db"}));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(MigrateTest, MissingFolderGivesItsFileUrl) {
    using Case = UtilsMigrateError::Case;
    const std::string url = "file://" + (container->libraryFolder() / "Gone").string();
    EXPECT_EQ(failureOf([] { UtilsMigrate::getMigratableList("Library/Gone"); }, Case::getMigratableList),
              "getMigratableList command failed : Folder '" + url + "' not found");
    EXPECT_EQ(failureOf([] { UtilsMigrate::addSQLiteSuffix("default", "Library/Gone", {}); }, Case::addSQLiteSuffix),
              "addSQLiteSuffix command failed : Folder '" + url + "' not found");
    EXPECT_EQ(failureOf([] { UtilsMigrate::deleteOldDatabases("default", "Library/Gone", {}); },
                        Case::deleteOldDatabases),
              "addSQLiteSuffix command failed : Folder '" + url + "' not found");
    EXPECT_EQ(failureOf([] { UtilsMigrate::moveDatabasesAndAddSuffix("default", "Library/Gone", {}); },
                        Case::moveDatabasesAndAddSuffix),
              "moveDatabasesAndAddSuffix command failed : Folder '" + url + "' not found");
}

TEST_F(MigrateTest, FoldersFromOutsideStayInsideTheContainer) {
    using Case = UtilsMigrateError::Case;
    const std::string refused = "getFolderURL command failed : Folder 'Library/../..' not allowed";
    // A path that climbs above the container is refused. getMigratableList reports only a short
    // code; the other three give the full getFolderURL message, each under its own case.
    EXPECT_EQ(failureOf([] { UtilsMigrate::getMigratableList("Library/../.."); }, Case::getMigratableList),
              "getFolderURLFailed");
    EXPECT_EQ(failureOf([] { UtilsMigrate::addSQLiteSuffix("default", "Library/../..", {}); }, Case::addSQLiteSuffix),
              refused);
    EXPECT_EQ(failureOf([] { UtilsMigrate::deleteOldDatabases("default", "Library/../..", {}); },
                        Case::deleteOldDatabases),
              refused);
    // Here the escaping folder is the move's target, so the target folder is checked as well as
    // the source.
    EXPECT_EQ(failureOf([] { UtilsMigrate::moveDatabasesAndAddSuffix("Library/../..", "Library/Old", {}); },
                        Case::moveDatabasesAndAddSuffix),
              refused);
}

TEST_F(MigrateTest, FailedMoveIsDescribedByItsCase) {
    fill({"a.db"});
    fs::create_directories(documents() / "aSQLite.db" / "in the way");
    // A directory at the target name makes the move fail with the file error's type name in its
    // message.
    EXPECT_EQ(failureOf([] { UtilsMigrate::moveDatabasesAndAddSuffix("default", "Library/Old", {}); },
                        UtilsMigrateError::Case::moveDatabasesAndAddSuffix),
              "moveDatabasesAndAddSuffix command failed : The operation could not be completed. "
              "(UtilsFileError.moveFileFailed)");
    // The copy fails on the same obstacle with a message that names both files.
    EXPECT_EQ(failureOf([] { UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {}); },
                        UtilsMigrateError::Case::addSQLiteSuffix),
              "addSQLiteSuffix command failed : Failed in copy 'a.db' to 'aSQLite.db'");
    // Neither failure removes the source.
    EXPECT_TRUE(fs::exists(old() / "a.db"));
}

// A copy that fails, or that the power cuts, leaves no part of the database
// at its target: nothing there counts as migrated, so the old one is kept.
TEST_F(MigrateTest, AnInterruptedCopyLeavesNothingThatCountsAsMigrated) {
    const struct {
        const char* name;
        FileFault fault;
        bool powerCut;
    } rows[] = {
        {"the disk fills up", FileFault(FileOperation::write, ENOSPC, 2).onPathsContaining("aSQLite.db"), false},
        {"the power goes before the copy is named",
         FileFault(FileOperation::rename).onPathsContaining("aSQLite.db").andPowerCut(), true},
    };
    const std::string contents(200000, 'x');  // several writes
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(old());
        fs::create_directories(old());
        writeTextFile(old() / "a.db", contents);
        writeTextFile(old() / "a.db-wal", "log");
        // A fresh fault-injecting file system for each row; ScopedCurrentFileSystem installs it
        // only for the inner block, so the recopy after the block runs without it.
        auto files = std::make_shared<FaultInjectingFileSystem>();
        {
            ScopedCurrentFileSystem installed(files);
            files->forgetUnsynced();
            files->inject(row.fault);
            EXPECT_EQ(failureOf([] { UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {}); },
                                UtilsMigrateError::Case::addSQLiteSuffix),
                      "addSQLiteSuffix command failed : Failed in copy 'a.db' to 'aSQLite.db'");
            // The crash is simulated only for the power-cut row, after the failed copy; the faults
            // are then cleared so the checks and the delete run normally.
            if (row.powerCut) files->simulateCrash();
            files->clearFaults();
            // No file sits at the final target name, so deleteOldDatabases finds nothing migrated
            // and keeps both sources, as the next two checks show byte for byte.
            EXPECT_FALSE(fs::exists(documents() / "aSQLite.db"));
            UtilsMigrate::deleteOldDatabases("default", "Library/Old", {});
        }
        EXPECT_EQ(readTextFile(old() / "a.db"), contents);
        EXPECT_EQ(readTextFile(old() / "a.db-wal"), "log");

        // A later copy succeeds, so the interrupted one left nothing in its way.
        UtilsMigrate::addSQLiteSuffix("default", "Library/Old", {});
        EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), contents);
        EXPECT_EQ(readTextFile(documents() / "aSQLite.db-wal"), "log");
        // The targets are removed so the next row starts with an empty documents folder.
        fs::remove(documents() / "aSQLite.db");
        fs::remove(documents() / "aSQLite.db-wal");
    }
}

TEST_F(MigrateTest, NonConformantPaths) {
    // The folder and the name are joined under the library folder, or under documents for
    // "default".
    EXPECT_EQ(UtilsNCDatabase::getNCDatabasePath("Library/Shared", "legacy.sqlite"),
              (container->libraryFolder() / "Shared" / "legacy.sqlite").string());
    EXPECT_EQ(UtilsNCDatabase::getNCDatabasePath("default", "old.db"), (documents() / "old.db").string());
    // Names containing "..", absolute paths and empty names are refused by getNCDatabasePath. An
    // unknown folder word is refused by the folder look-up with that look-up's message, yet it
    // still arrives as a UtilsNCDatabaseError of the same case.
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> refused = {
        {{"Library/Shared", "../escape.db"}, "getNCDatabasePath command failed : Name '../escape.db' not allowed"},
        {{"Library/Shared", "/etc/passwd"}, "getNCDatabasePath command failed : Name '/etc/passwd' not allowed"},
        {{"Library/Shared", ""}, "getNCDatabasePath command failed : Name '' not allowed"},
        {{"Nowhere", "legacy.sqlite"}, "getFolderURL command failed : Folder 'Nowhere' not allowed"},
    };
    for (const auto& [arguments, message] : refused) {
        try {
            UtilsNCDatabase::getNCDatabasePath(arguments.first, arguments.second);
            // ADD_FAILURE rather than FAIL, so the loop goes on to test the remaining inputs.
            ADD_FAILURE() << arguments.second << " not refused";
        } catch (const UtilsNCDatabaseError& error) {
            EXPECT_EQ(error.errorCase(), UtilsNCDatabaseError::Case::getNCDatabasePath);
            EXPECT_EQ(error.message(), message);
        }
    }
}

}  // namespace
