// Database locations resolve inside the app container and file operations
// keep their documented outcomes.
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include "platform/foundation/SystemLog.h"
#include "plugins/sqlite/engine/files/DatabaseFolderMove.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>

namespace fs = std::filesystem;
using engine_test::entriesOf;
using engine_test::readTextFile;
using engine_test::writeTextFile;

namespace {

// Fixture supplying the container, the test root and documents() for every test below.
class UtilsFileTest : public engine_test::DeviceFixture {};

// One location string and the folder under the home folder that getFolderURL should give, or the
// exact refusal it should raise.
struct LocationCase {
    std::string location;
    // Folder relative to the container's home, or empty when refused.
    std::string expected;
    std::string refusal = {};
};

TEST_F(UtilsFileTest, LocationsResolveToTheirBaseFolders) {
    // Only "cache" is matched regardless of case, and "default" maps to Documents; "library",
    // "documents" and "TMP" are refused. Leading and trailing slashes are dropped, so "/Library"
    // gives Library and "///" is refused as ''. Any ".." or empty inner segment is refused. Note
    // that "../x" quotes only '..' in its message, while the longer forms quote the whole string.
    const std::vector<LocationCase> cases = {
        {"Documents", "Documents"},
        {"default", "Documents"},
        {"Documents/", "Documents"},
        {"/Library", "Library"},
        {"Library/a/b", "Library/a/b"},
        {"Library/a/b/", "Library/a/b"},
        {"cache", "Library/Caches"},
        {"Cache", "Library/Caches"},
        {"CACHE", "Library/Caches"},
        {"tmp", "tmp"},
        {"Applications/x", "Applications/x"},
        {"library", "", "getFolderURL command failed : Folder 'library' not allowed"},
        {"documents", "", "getFolderURL command failed : Folder 'documents' not allowed"},
        {"TMP", "", "getFolderURL command failed : Folder 'TMP' not allowed"},
        {"../x", "", "getFolderURL command failed : Folder '..' not allowed"},
        {"Library/../../x", "", "getFolderURL command failed : Folder 'Library/../../x' not allowed"},
        {"Documents/a/../../b", "", "getFolderURL command failed : Folder 'Documents/a/../../b' not allowed"},
        {"Library//etc", "", "getFolderURL command failed : Folder 'Library//etc' not allowed"},
        {"", "", "getFolderURL command failed : Folder '' not allowed"},
        {"///", "", "getFolderURL command failed : Folder '' not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("location '" + c.location + "'");
        // An empty expected folder marks a case that must throw instead.
        if (!c.expected.empty()) {
            EXPECT_EQ(UtilsFile::getFolderURL(c.location), container->homeFolder() / c.expected);
            continue;
        }
        // A normal return counts as a failure. A throw must carry the getFolderURLFailed case and
        // the listed message.
        try {
            UtilsFile::getFolderURL(c.location);
            ADD_FAILURE() << "not refused";
        } catch (const UtilsFileError& error) {
            EXPECT_EQ(error.errorCase(), UtilsFileError::Case::getFolderURLFailed);
            EXPECT_EQ(error.message(), c.refusal);
        }
    }
}

// getDatabaseLocationURL keeps getFolderURL's message but reports it under its own case.
TEST_F(UtilsFileTest, DatabaseLocationURLRelabelsTheRefusal) {
    try {
        UtilsFile::getDatabaseLocationURL("library");
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::getDatabaseLocationURLFailed);
        EXPECT_EQ(error.message(), "getFolderURL command failed : Folder 'library' not allowed");
    }
}

// Names may hold subfolders, as "a/bSQLite.db" under Library/sub shows. Names that are absolute,
// climb out, are empty, are "." or contain a NUL byte are refused with getFilePathFailed and no
// message.
TEST_F(UtilsFileTest, FilePathStaysInsideTheLocationFolder) {
    EXPECT_EQ(UtilsFile::getFilePath("Documents", "testSQLite.db"), (documents() / "testSQLite.db").string());
    EXPECT_EQ(UtilsFile::getFilePath("Library/sub", "a/bSQLite.db"),
              (container->libraryFolder() / "sub" / "a/bSQLite.db").string());
    for (const std::string& name : std::vector<std::string>{"../escapeSQLite.db", "/etc/passwd", "a/../../b", "", ".",
                                                              std::string("a\0b", 3)}) {
        SCOPED_TRACE("name '" + name + "'");
        try {
            UtilsFile::getFilePath("Documents", name);
            ADD_FAILURE() << "not refused";
        } catch (const UtilsFileError& error) {
            EXPECT_EQ(error.errorCase(), UtilsFileError::Case::getFilePathFailed);
            EXPECT_FALSE(error.hasMessage());
        }
    }
    // A location that cannot be resolved also throws from getFilePath.
    EXPECT_THROW(UtilsFile::getFilePath("library", "xSQLite.db"), UtilsFileError);
}

// fileExists turns refused locations and names into false instead of throwing.
TEST_F(UtilsFileTest, FileExistsIsFalseForRefusedLocationsAndNames) {
    writeTextFile(documents() / "xSQLite.db", "x");
    EXPECT_TRUE(UtilsFile::fileExists("Documents", "xSQLite.db"));
    EXPECT_FALSE(UtilsFile::fileExists("Documents", "ySQLite.db"));
    EXPECT_FALSE(UtilsFile::fileExists("documents", "xSQLite.db"));
    EXPECT_FALSE(UtilsFile::fileExists("Library", "../Documents/xSQLite.db"));
}

// Moving into a Library folder creates it, marks it excluded from backup and moves the names
// ending in SQLite.db, backups included. notes.txt stays in Documents.
TEST_F(UtilsFileTest, CreateDatabaseLocationMovesDatabaseFilesOnce) {
    writeTextFile(documents() / "aSQLite.db", "a");
    writeTextFile(documents() / "backup-aSQLite.db", "backup");
    writeTextFile(documents() / "notes.txt", "notes");
    const fs::path target = container->libraryFolder() / "MyDb";

    UtilsFile::createDatabaseLocation("Library/MyDb");
    ASSERT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(isExcludedFromBackup(target));
    EXPECT_EQ(readTextFile(target / "aSQLite.db"), "a");
    EXPECT_EQ(readTextFile(target / "backup-aSQLite.db"), "backup");
    EXPECT_FALSE(fs::exists(documents() / "aSQLite.db"));
    EXPECT_TRUE(fs::exists(documents() / "notes.txt"));

    // With the folder present nothing is moved any more.
    writeTextFile(documents() / "bSQLite.db", "b");
    // Once the folder exists, a second call moves nothing, so bSQLite.db remains in Documents.
    UtilsFile::createDatabaseLocation("Library/MyDb");
    EXPECT_TRUE(fs::exists(documents() / "bSQLite.db"));
    EXPECT_FALSE(fs::exists(target / "bSQLite.db"));
}

// A database at both places is kept at the target; the one in Documents
// goes only when it is the same database, its log included.
TEST_F(UtilsFileTest, MovingAllDatabaseFilesKeepsADatabaseAlreadyAtTheTarget) {
    // Four situations are set up: aSQLite.db and its log identical at both places, cSQLite.db
    // different at the two places, bSQLite.db only in Documents, and a.db without the suffix.
    const fs::path target = container->libraryFolder() / "Other";
    fs::create_directories(target);
    for (const fs::path& folder : {documents(), target}) {
        writeTextFile(folder / "aSQLite.db", "a");
        writeTextFile(folder / "aSQLite.db-wal", "its log, copied before");
    }
    writeTextFile(documents() / "cSQLite.db", "made since");
    writeTextFile(documents() / "cSQLite.db-wal", "its log");
    writeTextFile(target / "cSQLite.db", "moved");
    writeTextFile(documents() / "bSQLite.db", "b");
    writeTextFile(documents() / "a.db", "other");
    // Expected result: the identical a pair is removed from Documents and b is moved. The
    // differing c stays in Documents with its log, and the target's c is left unchanged. a.db is
    // never considered.
    UtilsFile::moveAllDBSQLite(documents(), target);
    EXPECT_EQ(readTextFile(target / "aSQLite.db"), "a");
    EXPECT_EQ(readTextFile(target / "aSQLite.db-wal"), "its log, copied before");
    EXPECT_EQ(readTextFile(target / "bSQLite.db"), "b");
    EXPECT_EQ(readTextFile(target / "cSQLite.db"), "moved");
    EXPECT_EQ(entriesOf(target), (std::vector<std::string>{"aSQLite.db", "aSQLite.db-wal", "bSQLite.db", "cSQLite.db"}));
    EXPECT_EQ(entriesOf(documents()), (std::vector<std::string>{"a.db", "cSQLite.db", "cSQLite.db-wal"}));
    EXPECT_EQ(readTextFile(documents() / "cSQLite.db"), "made since");
    // A missing source folder fails as moveAllDBSQLiteFailed, carrying getFileList's message.
    try {
        UtilsFile::moveAllDBSQLite(documents() / "missing", target);
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::moveAllDBSQLiteFailed);
        EXPECT_EQ(error.message(), "getFileList command failed :");
    }
}

// What a load finds when the move into "Library/MyDb" was stopped at some
// point: the files in Documents, in the working folder and the folder itself.
struct StoppedMoveCase {
    // Case label, used both by PrintTo and for the instance name.
    const char* name;
    std::vector<std::pair<std::string, std::string>> inDocuments;  // file name, contents
    // Files placed in the working folder ".pellora.MyDb.moving". That folder is created only when
    // this list is non-empty.
    std::vector<std::pair<std::string, std::string>> inWorking;
    bool folderNamed;  // the folder stands under its own name, with no working folder
    // Names and contents that must be in MyDb afterwards; the folder must hold exactly these.
    std::vector<std::pair<std::string, std::string>> expectedInFolder;
    // Sorted names expected to remain in Documents, compared with entriesOf.
    std::vector<std::string> expectedInDocuments;
    std::vector<std::string> expectedLog = {};  // the move's own lines
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const StoppedMoveCase& c, std::ostream* out) { *out << c.name; }

class StoppedMoveTest : public engine_test::DeviceFixture, public ::testing::WithParamInterface<StoppedMoveCase> {};

// Seeds the stopped state, runs one createDatabaseLocation with only the move's log lines
// captured, and then checks both folders.
TEST_P(StoppedMoveTest, TheNextLoadFinishesTheMoveOrLeavesAFinishedFolder) {
    const StoppedMoveCase& c = GetParam();
    const fs::path folder = container->libraryFolder() / "MyDb";
    const fs::path working = container->libraryFolder() / ".pellora.MyDb.moving";
    for (const auto& [name, text] : c.inDocuments) writeTextFile(documents() / name, text);
    // folderNamed creates MyDb itself. Otherwise only a non-empty working list creates the working
    // folder, so the not-started case has neither.
    if (c.folderNamed || !c.inWorking.empty()) fs::create_directories(c.folderNamed ? folder : working);
    for (const auto& [name, text] : c.inWorking) writeTextFile(working / name, text);

    std::vector<std::string> logged;
    // The previous sink is put back after the call, so other tests log as before.
    const auto previousSink = setSystemLogSink([&](const std::string& line) {
        if (line.starts_with("Database folder move: ")) logged.push_back(line);
    });
    UtilsFile::createDatabaseLocation("Library/MyDb");
    setSystemLogSink(previousSink);

    EXPECT_EQ(logged, c.expectedLog);
    // Whichever state the move stopped in, no working folder may be left behind.
    EXPECT_FALSE(fs::exists(working));
    ASSERT_TRUE(fs::is_directory(folder));
    std::vector<std::string> names;
    for (const auto& [name, text] : c.expectedInFolder) {
        EXPECT_EQ(readTextFile(folder / name), text) << name;
        names.push_back(name);
    }
    // Sorted so the list matches the order entriesOf gives.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entriesOf(folder), names);
    EXPECT_EQ(entriesOf(documents()), c.expectedInDocuments);
}

// Some cases worked through. When only a's log and index remain in Documents and match the moved
// ones, they are removed. When the log in Documents is newer ("a row written since"), the pair
// stays and the log line names it. A log copied before its database is replaced by the complete
// one from Documents. With MyDb already present and no working folder, nothing moves and
// bSQLite.db stays.
const StoppedMoveCase stoppedMoves[] = {
    {"NotStartedMovesEverything",
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}, {"bSQLite.db", "b"}, {"notes.txt", "n"}},
     {},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}, {"bSQLite.db", "b"}},
     {"notes.txt"}},
    {"AnUnfinishedMoveIsCompleted",
     {{"bSQLite.db", "b"}, {"bSQLite.db-journal", "b journal"}, {"cSQLite.db", "c"}},
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}, {"bSQLite.db", "b"}, {"bSQLite.db-journal", "b journal"},
      {"cSQLite.db", "c"}},
     {}},
    {"ACompanionWhoseDatabaseMovedIsRemoved",
     {{"aSQLite.db-wal", "a log"}, {"aSQLite.db-shm", "a index"}},
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}, {"aSQLite.db-shm", "a index"}},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}, {"aSQLite.db-shm", "a index"}},
     {}},
    // A copy across file systems stopped before the source went.
    {"TheSourceLeftBehindIsRemoved",
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     {}},
    // Made by a load with another setting after the move stopped: the user's rows.
    {"ADifferentDatabaseInDocumentsStaysBesideTheMovedOne",
     {{"aSQLite.db", "a made since"}, {"aSQLite.db-journal", "its journal"}},
     {{"aSQLite.db", "a moved"}, {"aSQLite.db-wal", "a log"}},
     false,
     {{"aSQLite.db", "a moved"}, {"aSQLite.db-wal", "a log"}},
     {"aSQLite.db", "aSQLite.db-journal"},
     {"Database folder move: Documents/aSQLite.db is kept, as it differs from the database moved before to "
      "Library/MyDb/aSQLite.db"}},
    {"TheSameFileWithALaterLogStays",
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log with a row written since"}},
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "a log"}},
     {"aSQLite.db", "aSQLite.db-wal"},
     {"Database folder move: Documents/aSQLite.db is kept, as it differs from the database moved before to "
      "Library/MyDb/aSQLite.db"}},
    {"CompanionsCopiedBeforeTheirDatabaseAreCopiedAgain",
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "the whole log"}},
     {{"aSQLite.db-wal", "a log copied before"}},
     false,
     {{"aSQLite.db", "a"}, {"aSQLite.db-wal", "the whole log"}},
     {}},
    {"AFolderUnderItsNameIsLeftAsItIs",
     {{"bSQLite.db", "b"}},
     {},
     true,
     {},
     {"bSQLite.db"}},
};

// The name generator turns each case's name into the test instance's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, StoppedMoveTest, ::testing::ValuesIn(stoppedMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// A load with another "iosDatabaseLocation" than the one a stopped move was
// made for names its working folder: the databases in it are not this load's.
TEST_F(UtilsFileTest, AMoveStoppedForAnotherLocationIsNamedInTheLog) {
    // One stopped working folder, the location this load uses (none when unset), and whether a log
    // line naming the folder is expected.
    struct Case {
        const char* name;
        std::optional<std::string> location;  // this load's
        std::string working;                  // below the home folder
        bool named;
    };
    // Working folders have the form ".pellora.<name>.moving" beside their target. Only the one
    // matching this load's own folder, and one not of that form, go unnamed. With no setting, even
    // the LocalDatabase working folder counts as another location's.
    const Case cases[] = {
        {"WithoutASetting", std::nullopt, "Library/.pellora.LocalDatabase.moving", true},
        {"WithAnotherFolder", "Library/Other", "Library/.pellora.LocalDatabase.moving", true},
        {"WithItsOwnFolder", "Library/LocalDatabase", "Library/.pellora.LocalDatabase.moving", false},
        {"InAnotherDataFolder", "Documents", "Library/NoCloud/.pellora.db.moving", true},
        {"BesideThisLoadsFolder", "Library/a/c", "Library/a/.pellora.b.moving", true},
        {"OfAnotherForm", std::nullopt, "Library/.pellora.db.moving.x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path working = container->homeFolder() / c.working;
        fs::create_directories(working);
        writeTextFile(working / "notesSQLite.db", "moved");
        std::vector<std::string> logged;
        const auto previousSink = setSystemLogSink([&](const std::string& line) { logged.push_back(line); });
        // Only reports. The check that follows confirms the database inside is not touched.
        DatabaseFolderMove::reportMovesForOtherLocations(c.location);
        setSystemLogSink(previousSink);
        EXPECT_EQ(logged, c.named ? std::vector<std::string>{"Database folder move: a move into another folder than "
                                                             "this load's was stopped; its databases wait in " +
                                                             c.working + " until a load with that folder's "
                                                             "\"iosDatabaseLocation\" completes it"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(readTextFile(working / "notesSQLite.db"), "moved");
        // Removed so the next case sees only its own working folder.
        fs::remove_all(working);
    }
}

// A location inside Documents is created and excluded from backup, but aSQLite.db stays where it
// is.
TEST_F(UtilsFileTest, CreateDatabaseLocationInsideDocumentsMovesNothing) {
    writeTextFile(documents() / "aSQLite.db", "a");
    UtilsFile::createDatabaseLocation("Documents/Sub");
    EXPECT_TRUE(fs::is_directory(documents() / "Sub"));
    EXPECT_TRUE(isExcludedFromBackup(documents() / "Sub"));
    EXPECT_TRUE(fs::exists(documents() / "aSQLite.db"));
}

// Each failure is reported as createDatabaseLocationFailed. A plain file in the way fails at
// creation; refused locations carry getFolderURL's message.
TEST_F(UtilsFileTest, CreateDatabaseLocationFailures) {
    writeTextFile(container->libraryFolder() / "plain", "file");
    struct Case {
        std::string location;
        std::string messageStart;
    };
    for (const Case& c : std::vector<Case>{
             {"Library/plain", "CreateDatabaseLocation command failed : "},
             {"library", "getFolderURL command failed : Folder 'library' not allowed"},
             {"Library/../x", "getFolderURL command failed : Folder 'Library/../x' not allowed"},
         }) {
        SCOPED_TRACE(c.location);
        try {
            UtilsFile::createDatabaseLocation(c.location);
            ADD_FAILURE() << "did not fail";
        } catch (const UtilsFileError& error) {
            EXPECT_EQ(error.errorCase(), UtilsFileError::Case::createDatabaseLocationFailed);
            EXPECT_TRUE(error.message().starts_with(c.messageStart)) << error.message();
        }
    }
    // The ".." form left no folder where it would have led.
    EXPECT_FALSE(fs::exists(root / "home" / "x"));
}

// Without a suffix, every entry is listed, folders included, except names starting with '.'. With
// a suffix, only matching names are listed, hidden ones included. Results come back sorted.
TEST_F(UtilsFileTest, FileListFiltersBySuffixOrHiddenNames) {
    writeTextFile(documents() / "xSQLite.db", "");
    writeTextFile(documents() / "backup-xSQLite.db", "");
    writeTextFile(documents() / ".hiddenSQLite.db", "");
    writeTextFile(documents() / "notes.txt", "");
    fs::create_directories(documents() / "folder");
    const std::string folder = documents().string();
    EXPECT_EQ(UtilsFile::getFileList(folder), (std::vector<std::string>{"backup-xSQLite.db", "folder", "notes.txt",
                                                                         "xSQLite.db"}));
    EXPECT_EQ(UtilsFile::getFileList(folder, std::string("SQLite.db")),
              (std::vector<std::string>{".hiddenSQLite.db", "backup-xSQLite.db", "xSQLite.db"}));
    // A missing folder fails as getFileListFailed.
    try {
        UtilsFile::getFileList((documents() / "missing").string());
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::getFileListFailed);
    }
}

// deleteFile returns true when it removed something and false when nothing was there.
// deleteFileInLocation takes the name first and throws on a refused location. deleteFileInFolder
// throws on a name that climbs out of its folder.
TEST_F(UtilsFileTest, DeleteReportsWhetherSomethingWasRemoved) {
    const fs::path file = documents() / "xSQLite.db";
    writeTextFile(file, "x");
    EXPECT_TRUE(UtilsFile::deleteFile(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(UtilsFile::deleteFile(file.string()));

    writeTextFile(file, "x");
    EXPECT_TRUE(UtilsFile::deleteFileInLocation("xSQLite.db", "Documents"));
    EXPECT_FALSE(UtilsFile::deleteFileInLocation("xSQLite.db", "Documents"));
    EXPECT_THROW(UtilsFile::deleteFileInLocation("xSQLite.db", "library"), UtilsFileError);

    writeTextFile(file, "x");
    EXPECT_TRUE(UtilsFile::deleteFileInFolder(documents(), "xSQLite.db"));
    EXPECT_THROW(UtilsFile::deleteFileInFolder(documents() / "sub", "../notes.txt"), UtilsFileError);
}

// A non-empty folder is not removed recursively: the call throws deleteFileFailed and its contents
// stay.
TEST_F(UtilsFileTest, DeletingANonEmptyFolderFails) {
    fs::create_directories(documents() / "full");
    writeTextFile(documents() / "full" / "f", "x");
    try {
        UtilsFile::deleteFile((documents() / "full").string());
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::deleteFileFailed);
    }
    EXPECT_TRUE(fs::exists(documents() / "full" / "f"));
}

using Transfer = bool (*)(const std::string&, const std::string&, bool);

// Shares the tests between moveFile and copyFileByPath. failure is the case expected on bad paths,
// and keepsSource tells whether the source remains after an overwrite.
struct TransferCase {
    const char* name;
    Transfer transfer;
    UtilsFileError::Case failure;
    bool keepsSource;
};

class TransferTest : public engine_test::DeviceFixture, public ::testing::WithParamInterface<TransferCase> {};

// With overwrite false and an existing target, the call still returns true and neither file
// changes. With overwrite true, the target takes the source's contents.
TEST_P(TransferTest, OverwriteFlagDecidesAboutAnExistingTarget) {
    const auto& c = GetParam();
    const std::string from = (documents() / "from").string();
    const std::string to = (documents() / "to").string();
    writeTextFile(from, "source");
    writeTextFile(to, "target");

    EXPECT_TRUE(c.transfer(from, to, false));
    EXPECT_EQ(readTextFile(from), "source");
    EXPECT_EQ(readTextFile(to), "target");

    EXPECT_TRUE(c.transfer(from, to, true));
    EXPECT_EQ(readTextFile(to), "source");
    EXPECT_EQ(fs::exists(from), c.keepsSource);
}

// An empty source, an empty target and a missing source each throw the transfer's case, and the
// existing file keeps its contents.
TEST_P(TransferTest, MissingOrEmptyPathsFail) {
    const auto& c = GetParam();
    const std::string existing = (documents() / "e").string();
    writeTextFile(existing, "e");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"", existing}, {existing, ""}, {(documents() / "missing").string(), (documents() / "t").string()}}) {
        try {
            c.transfer(from, to, true);
            ADD_FAILURE() << "did not fail: '" << from << "' -> '" << to << "'";
        } catch (const UtilsFileError& error) {
            EXPECT_EQ(error.errorCase(), c.failure);
        }
    }
    EXPECT_EQ(readTextFile(existing), "e");
}

INSTANTIATE_TEST_SUITE_P(MoveAndCopy, TransferTest,
                         ::testing::Values(TransferCase{"move", UtilsFile::moveFile,
                                                        UtilsFileError::Case::moveFileFailed, false},
                                           TransferCase{"copy", UtilsFile::copyFileByPath,
                                                        UtilsFileError::Case::copyFileFailed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// copyFile works on names inside one location and refuses a target that climbs out. renameFile
// replaces an existing target, and a missing source fails as renameFileFailed.
TEST_F(UtilsFileTest, CopyAndRenameByNameInALocation) {
    writeTextFile(documents() / "aSQLite.db", "a");
    EXPECT_TRUE(UtilsFile::copyFile("aSQLite.db", "backup-aSQLite.db", "Documents"));
    EXPECT_EQ(readTextFile(documents() / "backup-aSQLite.db"), "a");
    EXPECT_THROW(UtilsFile::copyFile("aSQLite.db", "../outside", "Documents"), UtilsFileError);
    EXPECT_FALSE(fs::exists(container->homeFolder() / "outside"));

    writeTextFile(documents() / "temp.db", "encrypted");
    UtilsFile::renameFile((documents() / "temp.db").string(), (documents() / "aSQLite.db").string(), "Documents");
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), "encrypted");
    EXPECT_FALSE(fs::exists(documents() / "temp.db"));
    try {
        UtilsFile::renameFile((documents() / "temp.db").string(), (documents() / "aSQLite.db").string(), "Documents");
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::renameFileFailed);
    }
}

// With no current container, each look-up throws its own case. getFolderURL reports its own case,
// with the databases look-up's case name as the message.
TEST(UtilsFileWithoutContainer, LookUpsFailWithTheirCases) {
    AppContainer::setCurrent(nullptr);
    const std::vector<std::pair<fs::path (*)(), UtilsFileError::Case>> lookUps = {
        {UtilsFile::getDatabasesURL, UtilsFileError::Case::getDatabasesURLFailed},
        {UtilsFile::getApplicationURL, UtilsFileError::Case::getApplicationURLFailed},
        {UtilsFile::getCacheURL, UtilsFileError::Case::getCacheURLFailed},
        {UtilsFile::getLibraryURL, UtilsFileError::Case::getLibraryURLFailed},
        {UtilsFile::getAssetsDatabasesPath, UtilsFileError::Case::getAssetsDatabasesPathFailed},
    };
    for (const auto& [lookUp, failure] : lookUps) {
        try {
            lookUp();
            ADD_FAILURE() << "no failure";
        } catch (const UtilsFileError& error) {
            EXPECT_EQ(error.errorCase(), failure);
        }
    }
    try {
        UtilsFile::getFolderURL("Library");
        FAIL();
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::getFolderURLFailed);
        EXPECT_EQ(error.message(), "getDatabasesURLFailed");
    }
}

// The assets databases folder sits under bundle/public/assets/databases in the test root.
TEST_F(UtilsFileTest, AssetsFolderIsInTheBundle) {
    EXPECT_EQ(UtilsFile::getAssetsDatabasesPath(), root / "bundle" / "public" / "assets" / "databases");
}

}  // namespace
