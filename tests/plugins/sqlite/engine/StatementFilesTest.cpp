// Removal and restoration of database files and their backups.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"
#include "tests/plugins/sqlite/engine/StatementTestSupport.h"

namespace {

using engine_test::readTextFile;
using engine_test::writeTextFile;
using statement_test::failureOf;

// Fixture on a device container. file() and backup() are the paths that restoreDB, deleteDB and
// deleteBackupDB reach from the "Documents" location and the plain name "mySQLite.db". The backup
// is the same name with a "backup-" prefix.
class DatabaseFilesTest : public engine_test::DeviceFixture {
protected:
    std::filesystem::path file() const { return documents() / "mySQLite.db"; }
    std::filesystem::path backup() const { return documents() / "backup-mySQLite.db"; }
};

// The backup's contents go into the file itself: a connection open on it
// reads them, and is not left on a file that is gone.
TEST_F(DatabaseFilesTest, RestorePutsTheBackupsContentsIntoTheFile) {
    // Both files start as the same made database. The read at the first check gives 42, so that is
    // the value in t before the backup is changed.
    engine_test::makeDatabaseFile(file(), "");
    engine_test::makeDatabaseFile(backup(), "");
    {
        // The inner scope closes this handle before the restore, so the backup that gets copied
        // already holds the value 7.
        SqliteHandle saved = UtilsSQLCipher::openOrCreateDatabase(backup().string(), "", false);
        ASSERT_EQ(sqlite3_exec(saved.get(), "UPDATE t SET a = 7;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // This reader stays open across the restore. valueRead prepares a new statement on each call,
    // so it reads whatever the file holds at that moment. It returns -1 when preparing fails or no
    // row comes back.
    SqliteHandle reader = UtilsSQLCipher::openOrCreateDatabase(file().string(), "", true);
    const auto valueRead = [&] {
        SqliteStatement statement;
        if (statement.prepare(reader.get(), "SELECT a FROM t;") != SQLITE_OK) return -1;
        return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int(statement.get(), 0) : -1;
    };
    EXPECT_EQ(valueRead(), 42);
    // The file's inode is recorded here. An equal inode after the restore shows the contents were
    // written into the same file, not swapped in under its name.
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);

    UtilsSQLCipher::restoreDB("Documents", "mySQLite.db");

    EXPECT_EQ(valueRead(), 7);
    struct stat after {};
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The reader is closed before the folder is listed. Afterwards only the database file is left,
    // so the restore also removes the backup.
    reader.reset();
    EXPECT_EQ(engine_test::entriesOf(documents()), std::vector<std::string>{"mySQLite.db"});
}

// Each missing file is named in its own failure, and the file that does exist is left as it was.
TEST_F(DatabaseFilesTest, RestoreNeedsBothFilesAndLeavesTheFileOtherwise) {
    writeTextFile(file(), "current");
    EXPECT_EQ(failureOf([] { UtilsSQLCipher::restoreDB("Documents", "mySQLite.db"); }),
              "restoreDB: Error: restoreDB: backup-mySQLite.db does not exist");
    EXPECT_EQ(readTextFile(file()), "current");
    std::filesystem::remove(file());
    writeTextFile(backup(), "saved");
    EXPECT_EQ(failureOf([] { UtilsSQLCipher::restoreDB("Documents", "mySQLite.db"); }),
              "restoreDB: Error: restoreDB: mySQLite.db does not exist");
    EXPECT_TRUE(std::filesystem::exists(backup()));
}

// deleteBackupDB fails on a missing backup, but deleteDB does not fail on a missing database file.
TEST_F(DatabaseFilesTest, DeleteBackupAndDelete) {
    EXPECT_EQ(failureOf([] { UtilsSQLCipher::deleteBackupDB("Documents", "mySQLite.db"); }),
              "deleteBackupDB: Error: deleteBackupDB: backup-mySQLite.db does not exist");
    writeTextFile(backup(), "saved");
    UtilsSQLCipher::deleteBackupDB("Documents", "mySQLite.db");
    EXPECT_FALSE(std::filesystem::exists(backup()));

    UtilsSQLCipher::deleteDB("Documents", "mySQLite.db");  // a missing file is no failure
    writeTextFile(file(), "current");
    UtilsSQLCipher::deleteDB("Documents", "mySQLite.db");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// A name with path parts is refused before anything is touched, so the file one folder up
// survives.
TEST_F(DatabaseFilesTest, NamesStayInsideTheFolder) {
    writeTextFile(root / "outside.db", "keep");
    EXPECT_EQ(failureOf([] { UtilsSQLCipher::deleteDB("Documents", "../outside.db"); }),
              "deleteDB: Error: deleteDB: ../outside.db is not a file name");
    EXPECT_TRUE(std::filesystem::exists(root / "outside.db"));
}

}  // namespace
