// Shipped databases and archives copied or unpacked into the database folder.
#include "plugins/sqlite/engine/files/UtilsFileAssets.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using engine_test::readTextFile;
using engine_test::writeTextFile;

namespace {

// Lists every path below folder relative to it, with a "/" after folders, sorted. Tests can then
// compare a folder's whole contents, leftovers included.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

class ArchiveTest : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        fs::create_directories(assets());
    }

    // The folder from which shipped databases and archives are read.
    fs::path assets() const { return container->assetsDatabasesFolder(); }

    // The failure message of an asset operation, or "(success)".
    template <class Operation>
    static std::string failureOf(Operation&& operation, UtilsFileError::Case expected) {
        try {
            operation();
            return "(success)";
        } catch (const UtilsFileError& error) {
            // A UtilsFileError of another case still yields its message but fails this
            // expectation. Exceptions of other types propagate to the test.
            EXPECT_EQ(error.errorCase(), expected);
            return error.message();
        }
    }

    // With location "default", files arrive in documents(), where the tests read them.
    std::string unzip(const std::string& archive, bool overwrite, const std::string& location = "default") {
        return failureOf([&] { UtilsFile::unzipToDatabase(assets(), location, archive, overwrite); },
                         UtilsFileError::Case::unzipToDatabaseFailed);
    }

    std::string copyAsset(const std::string& from, const std::string& to, bool overwrite,
                          const std::string& location = "default") {
        return failureOf([&] { UtilsFile::copyFromAssetToDatabase(location, from, to, overwrite); },
                         UtilsFileError::Case::copyFromAssetToDatabaseFailed);
    }
};

TEST_F(ArchiveTest, CopiesAShippedDatabaseHonouringOverwrite) {
    writeTextFile(assets() / "x.db", "shipped");
    // The shipped file x.db arrives in documents() as xSQLite.db.
    EXPECT_EQ(copyAsset("x.db", "xSQLite.db", true), "(success)");
    EXPECT_EQ(readTextFile(documents() / "xSQLite.db"), "shipped");

    writeTextFile(documents() / "xSQLite.db", "changed by the app");
    writeTextFile(documents() / "xSQLite.db-wal", "log of the app's file");
    // With overwrite false, the existing database and its -wal file are both kept.
    EXPECT_EQ(copyAsset("x.db", "xSQLite.db", false), "(success)");
    EXPECT_EQ(readTextFile(documents() / "xSQLite.db"), "changed by the app");
    EXPECT_TRUE(fs::exists(documents() / "xSQLite.db-wal"));

    EXPECT_EQ(copyAsset("x.db", "xSQLite.db", true), "(success)");
    EXPECT_EQ(readTextFile(documents() / "xSQLite.db"), "shipped");
    // Overwriting replaces the database and removes the app's -wal, because x.db has no companions
    // in the assets folder yet.
    EXPECT_EQ(treeOf(documents()), std::vector<std::string>{"xSQLite.db"});
}

// A shipped database's log and index, beside it in the assets folder or in
// the archive, arrive under the target's names; with overwrite false they
// never join a file that is kept.
TEST_F(ArchiveTest, ShippedCompanionsTravelWithTheirDatabase) {
    const std::vector<std::string> companions = {"-shm", "-wal"};
    writeTextFile(assets() / "x.db", "shipped x");
    writeZip(assets() / "z.zip", {zipFile("z.db-wal", "log of z"), zipFile("z.db", "shipped z"),
                                  zipFile("z.db-shm", "index of z"), zipFile("other-wal", "no database's")});
    const struct {
        const char* name;
        std::function<std::string(bool)> copy;
    } ways[] = {
        {"x", [&](bool overwrite) { return copyAsset("x.db", "xSQLite.db", overwrite); }},
        {"z", [&](bool overwrite) { return unzip("z.zip", overwrite); }},
    };
    // Companions for x.db are written only now, beside it in the assets folder, so both ways below
    // ship a -shm and a -wal.
    for (const auto& suffix : companions) writeTextFile(assets() / ("x.db" + suffix), "companion " + suffix);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path target = documents() / (std::string(way.name) + "SQLite.db");
        writeTextFile(target, "the app's");
        // A -journal file that belongs to the app's file is left in place to see what each call
        // does to it.
        writeTextFile(target.string() + "-journal", "journal of the app's");
        EXPECT_EQ(way.copy(false), "(success)");
        EXPECT_EQ(readTextFile(target), "the app's");
        // With overwrite false, the kept database gains no shipped companion.
        EXPECT_FALSE(fs::exists(target.string() + "-wal"));

        EXPECT_EQ(way.copy(true), "(success)");
        EXPECT_EQ(readTextFile(target), "shipped " + std::string(way.name));
        // Overwriting removes the app's journal and brings the shipped -shm and -wal under the
        // target's name.
        EXPECT_FALSE(fs::exists(target.string() + "-journal"));
        for (const auto& suffix : companions) EXPECT_TRUE(fs::exists(target.string() + suffix)) << suffix;
    }
    EXPECT_EQ(readTextFile(documents() / "zSQLite.db-wal"), "log of z");
    // other-wal is not named after a database in the archive, so it is unpacked as an ordinary
    // file under its own name.
    EXPECT_EQ(treeOf(documents()), (std::vector<std::string>{"other-wal", "xSQLite.db", "xSQLite.db-shm",
                                                             "xSQLite.db-wal", "zSQLite.db", "zSQLite.db-shm",
                                                             "zSQLite.db-wal"}));
}

TEST_F(ArchiveTest, CopyFailuresCarryTheirTexts) {
    writeTextFile(assets() / "x.db", "shipped");
    // A missing asset, an asset path with parent steps and a target path with parent steps all
    // fail with the same text.
    EXPECT_EQ(copyAsset("missing.db", "missingSQLite.db", true), "Error: copyFile Failed");
    EXPECT_EQ(copyAsset("../../x.db", "xSQLite.db", true), "Error: copyFile Failed");
    EXPECT_EQ(copyAsset("x.db", "../xSQLite.db", true), "Error: copyFile Failed");
    EXPECT_EQ(copyAsset("x.db", "xSQLite.db", true, "Nowhere"),
              "Error: getFolderUrl Failed getFolderURL command failed : Folder 'Nowhere' not allowed");
    // With no current container, the assets path cannot be found.
    AppContainer::setCurrent(nullptr);
    EXPECT_EQ(copyAsset("x.db", "xSQLite.db", true), "Error: getAssetsDatabasesPath Failed");
}

TEST_F(ArchiveTest, UnpacksEveryEntryWithDatabaseNamesSuffixed) {
    writeZip(assets() / "z.zip", {zipFile("a.db", "database a"), zipFile("readme.txt", "read me"), zipFolder("empty/"),
                                  zipFile("sub/c.db", "database c"), zipFile("x.db.db", "double"),
                                  zipFile("ySQLite.db", "kept name"), zipSymlink("link.db", "/etc/passwd")});
    EXPECT_EQ(unzip("z.zip", true), "(success)");
    // Entries named x.db become xSQLite.db. Only the last ".db" is changed, so x.db.db becomes
    // x.dbSQLite.db. ySQLite.db and readme.txt keep their names, folders (the empty one included)
    // are created, and the link entry produces nothing.
    EXPECT_EQ(treeOf(documents()), (std::vector<std::string>{"aSQLite.db", "empty/", "readme.txt", "sub/",
                                                             "sub/cSQLite.db", "x.dbSQLite.db", "ySQLite.db"}));
    EXPECT_EQ(readTextFile(documents() / "sub" / "cSQLite.db"), "database c");
    // The archive stays in the assets folder after unpacking.
    EXPECT_TRUE(fs::exists(assets() / "z.zip"));
}

TEST_F(ArchiveTest, OverwriteFalseKeepsExistingFilesAndExtractsTheRest) {
    writeZip(assets() / "z.zip", {zipFile("a.db", "shipped a"), zipFile("notes.txt", "notes")});
    writeTextFile(documents() / "aSQLite.db", "the app's a");
    // Overwrite false applies file by file: the existing aSQLite.db is kept, while notes.txt is
    // still extracted.
    EXPECT_EQ(unzip("z.zip", false), "(success)");
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), "the app's a");
    EXPECT_EQ(readTextFile(documents() / "notes.txt"), "notes");

    EXPECT_EQ(unzip("z.zip", true), "(success)");
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), "shipped a");
}

TEST_F(ArchiveTest, BadCrcLeavesTheExistingFile) {
    writeZip(assets() / "bad.zip", {zipFile("a.db", "bytes that get spoiled")});
    spoilStoredBytes(assets() / "bad.zip", "bytes that get spoiled");
    writeTextFile(documents() / "aSQLite.db", "the app's a");
    // The CRC failure leaves the existing file unchanged and leaves no partial file in the folder.
    EXPECT_EQ(unzip("bad.zip", true), "Error: Extracting a.db from archive failed CRC error");
    EXPECT_EQ(readTextFile(documents() / "aSQLite.db"), "the app's a");
    EXPECT_EQ(treeOf(documents()), std::vector<std::string>{"aSQLite.db"});
}

TEST_F(ArchiveTest, EntriesLeavingTheFolderOrNamedAsTheProgramsOwnRefuseTheWholeArchive) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../evil.db", "Error: Extracting ../evil.db from archive failed (the entry would leave the database folder)"},
        {"/abs.db", "Error: Extracting /abs.db from archive failed (the entry would leave the database folder)"},
        {"sub/../../evil.db",
         "Error: Extracting sub/../../evil.db from archive failed (the entry would leave the database folder)"},
        // Names the start-up sweep acts on.
        {".pellora.x.ready-Ab12Cd",
         "Error: Extracting .pellora.x.ready-Ab12Cd from archive failed (the name is kept for the program's own files)"},
        {"sub/.pellora.xSQLite.db.part-Ab12Cd/a.db",
         "Error: Extracting sub/.pellora.xSQLite.db.part-Ab12Cd/a.db from archive failed (the name is kept for the "
         "program's own files)"},
    };
    for (const auto& [entry, message] : cases) {
        // good.db comes before the bad entry, and the tree must stay empty. The whole archive is
        // therefore refused before anything is written.
        writeZip(assets() / "evil.zip", {zipFile("good.db", "good"), zipFile(entry, "evil")});
        EXPECT_EQ(unzip("evil.zip", true), message);
        EXPECT_TRUE(treeOf(documents()).empty()) << entry;
    }
    // No entry escaped into the home folder, either under its own name or with the database
    // suffix.
    EXPECT_FALSE(fs::exists(container->homeFolder() / "evil.db"));
    EXPECT_FALSE(fs::exists(container->homeFolder() / "evilSQLite.db"));
}

TEST_F(ArchiveTest, LinksAreNeitherCreatedNorFollowed) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, documents() / "linked");
    // a.db is a link entry. linked/b.db would be written through documents()/linked, which is a
    // link to outside.
    writeZip(assets() / "links.zip", {zipSymlink("a.db", "/etc/passwd"), zipFile("linked/b.db", "through a link")});
    EXPECT_EQ(unzip("links.zip", true),
              "Error: Extracting linked/b.db from archive failed 'linked' is not a folder");
    // symlink_status is used so that a link, even a dangling one, would be seen if one had been
    // created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents() / "aSQLite.db")));
    // The refused entry wrote nothing through the link.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ArchiveTest, OpeningAndLocationFailures) {
    writeTextFile(assets() / "junk.zip", "no archive here");
    const auto fileUrl = "file://" + (assets() / "junk.zip").string();
    // A file that is not an archive and an absent file both fail with the archive's file URL in
    // the message.
    EXPECT_EQ(unzip("junk.zip", true), "Error: Read Archive: " + fileUrl + " failed");
    EXPECT_EQ(unzip("absent.zip", true), "Error: Read Archive: file://" + (assets() / "absent.zip").string() + " failed");
    writeZip(assets() / "z.zip", {zipFile("a.db", "a")});
    EXPECT_EQ(unzip("z.zip", true, "Nowhere"),
              "Error: getFolderUrl Failed getFolderURL command failed : Folder 'Nowhere' not allowed");
}

}  // namespace
