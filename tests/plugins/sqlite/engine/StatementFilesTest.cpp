// Removal and restoration of database files and their backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

namespace {

using engine_test::readTextFile;
using engine_test::writeTextFile;

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const UtilsSQLCipherError& error) {
        return std::string(error.caseName()) + ": " + error.message();
    }
    return "<no failure>";
}

class DatabaseFilesTest : public engine_test::DeviceFixture {
protected:
    std::filesystem::path file() const { return documents() / "mySQLite.db"; }
    std::filesystem::path backup() const { return documents() / "backup-mySQLite.db"; }
};

TEST_F(DatabaseFilesTest, RestoreReplacesTheFileByItsBackup) {
    writeTextFile(file(), "current");
    writeTextFile(documents() / "mySQLite.db-journal", "the journal of the current contents");
    writeTextFile(backup(), "saved");
    UtilsSQLCipher::restoreDB("Documents", "mySQLite.db");
    EXPECT_EQ(readTextFile(file()), "saved");
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_FALSE(std::filesystem::exists(documents() / "mySQLite.db-journal")) << "it would be rolled back onto the backup";
}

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

TEST_F(DatabaseFilesTest, NamesStayInsideTheFolder) {
    writeTextFile(root / "outside.db", "keep");
    EXPECT_EQ(failureOf([] { UtilsSQLCipher::deleteDB("Documents", "../outside.db"); }),
              "deleteDB: Error: deleteDB: ../outside.db is not a file name");
    EXPECT_TRUE(std::filesystem::exists(root / "outside.db"));
}

}  // namespace
