// A failing file system under the engine's changes of a whole database file
// (the upgrade's backup, the in-place encryption and decryption, the re-keys
// of a secret change): whatever call fails, the database is left as it was,
// openable with its old key, and nothing is left beside it.
#include <algorithm>
#include <cerrno>
#include <ostream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/sqlite/Database.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/secret/UtilsSecretManagement.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using engine_test::DeviceFixture;

const std::string prefix = "app";
// The account under which the passphrase is stored and looked up.
const std::string account = "app_PelloraSQLitePlugin";
const std::string oldKey = "old key";
const std::string newKey = "new key";

// name becomes the parameterized test's suffix and its printed form.
struct FaultCase {
    const char* name;
    FileFault fault;
};

// gtest calls PrintTo to show a parameter, so failures name the case instead of dumping the
// struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The calls of a staged change of a file: creating the working copy, writing
// and syncing it (a copy), putting it in place and making that durable.
std::vector<FaultCase> stagingFaults() {
    // Faults on open, write and sync are limited to paths containing ".part-", the working copy,
    // so the original file stays readable; rename and folder sync fail on any path.
    return {
        {"NoSpaceForTheWorkingCopy", FileFault(FileOperation::open, ENOSPC).onPathsContaining(".part-")},
        {"NoSpaceWhileCopying", FileFault(FileOperation::write, ENOSPC).onPathsContaining(".part-")},
        {"SyncOfTheCopyFails", FileFault(FileOperation::sync, EIO).onPathsContaining(".part-")},
        {"RenameIntoPlaceFails", FileFault(FileOperation::rename, EIO)},
        {"RenameIntoPlaceFindsNoSpace", FileFault(FileOperation::rename, ENOSPC)},
        {"FolderSyncAfterTheRenameFails", FileFault(FileOperation::syncFolder, EIO)},
    };
}

class FaultInjectionTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // Every file operation in the test goes through this injecting file system while installed
        // is alive.
        files = std::make_shared<FaultInjectingFileSystem>();
        installed = std::make_unique<ScopedCurrentFileSystem>(files);
    }

    void TearDown() override {
        // The scope is ended before the base teardown runs.
        installed.reset();
        DeviceFixture::TearDown();
    }

    fs::path file(const std::string& name) const { return documents() / name; }

    // The file's user version when it opens with the key, or -1.
    static std::int64_t versionWithKey(const fs::path& path, const std::string& key) {
        // Opening with a wrong key throws UtilsSQLCipherError or fails at prepare or step; each of
        // these reads as -1, which is how the tests tell which key opens a file.
        try {
            SqliteHandle handle = UtilsSQLCipher::openOrCreateDatabase(path.string(), key, true);
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(handle.get(), "PRAGMA user_version;", -1, &raw, nullptr) != SQLITE_OK) return -1;
            SqliteStatement statement(raw);
            return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
        } catch (const UtilsSQLCipherError&) {
            return -1;
        }
    }

    // The folder holds the database files and nothing else.
    void expectOnly(const std::vector<std::string>& names) const {
        // A leftover working copy or backup would show up as an extra entry.
        EXPECT_EQ(engine_test::entriesOf(documents()), names);
    }

    // Returns the error's text form, or "no failure" when the operation succeeds, which the tests
    // compare against.
    static std::string failureOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception& error) {
            return errorTextForm(error);
        }
        return "no failure";
    }

    std::shared_ptr<FaultInjectingFileSystem> files;
    std::unique_ptr<ScopedCurrentFileSystem> installed;
};

class StagedChangeFaultTest : public FaultInjectionTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    std::unique_ptr<Database> connection(const std::string& mode, int version,
                                         std::map<int, BridgeObject> upgrades = {}) {
        // Every connection is encrypted with isEncryption on and lives in Documents under the test
        // account; mode and upgrades choose which whole-file change the open performs.
        return std::make_unique<Database>(DatabaseOptions{.dbName = "testSQLite.db",
                                                          .dbVersion = version,
                                                          .encrypted = true,
                                                          .isEncryption = true,
                                                          .mode = mode,
                                                          .vUpgDict = std::move(upgrades),
                                                          .databaseLocation = "Documents",
                                                          .account = account,
                                                          .path = file("testSQLite.db").string()});
    }
};

// SQLite itself writes the upgrade's backup and the converted file: no copy
// to fail part-way.
using UpgradeBackupFaultTest = StagedChangeFaultTest;
using ConversionFaultTest = StagedChangeFaultTest;

TEST_P(UpgradeBackupFaultTest, AFailedBackupLeavesTheFileOnItsOldKeyAndVersion) {
    // The file starts at version 0 under the old key; asking for version 2 with an upgrade makes
    // the open back up and upgrade the file, and the injected fault breaks that.
    engine_test::makeDatabaseFile(file("testSQLite.db"), oldKey);
    UtilsSecret::setPassphrase(account, oldKey);
    const std::string before = engine_test::readTextFile(file("testSQLite.db"));
    auto db = connection("secret", 2, {{2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE v2(a);"}}}}});

    files->inject(GetParam().fault);
    EXPECT_NE(failureOf([&] { db->open(); }), "no failure");

    EXPECT_FALSE(db->isOpen);
    // The byte-for-byte comparison, the version read with the old key and the folder listing
    // together show that nothing changed or was left behind.
    EXPECT_EQ(engine_test::readTextFile(file("testSQLite.db")), before);
    EXPECT_EQ(versionWithKey(file("testSQLite.db"), oldKey), 0);
    expectOnly({"testSQLite.db"});
    files->clearFaults();
    db->open();
    EXPECT_EQ(UtilsSQLCipher::getVersion(*db), 2) << "the upgrade runs once the file system works again";
}

TEST_P(ConversionFaultTest, AFailedEncryptionOrDecryptionLeavesTheFileAsItWas) {
    UtilsSecret::setPassphrase(account, oldKey);
    // Encryption starts from a plain file (empty key) and decryption from one under the old key;
    // each round recreates the file so the first round's state cannot leak into the second.
    for (const auto& [mode, fileKey] :
         {std::pair<std::string, std::string>{"encryption", ""}, {"decryption", oldKey}}) {
        SCOPED_TRACE(mode);
        fs::remove(file("testSQLite.db"));
        engine_test::makeDatabaseFile(file("testSQLite.db"), fileKey);
        const std::string before = engine_test::readTextFile(file("testSQLite.db"));
        auto db = connection(mode, 1);

        files->inject(GetParam().fault);
        EXPECT_NE(failureOf([&] { db->open(); }), "no failure");
        // Faults are cleared at once so the checks and the next round's file creation are not hit
        // by them.
        files->clearFaults();

        EXPECT_FALSE(db->isOpen);
        EXPECT_EQ(engine_test::readTextFile(file("testSQLite.db")), before);
        EXPECT_EQ(versionWithKey(file("testSQLite.db"), fileKey), 0);
        expectOnly({"testSQLite.db"});
    }
}

TEST_P(StagedChangeFaultTest, AFailedSecretChangeLeavesEveryFileOnTheOldPassphrase) {
    for (const char* name : {"aSQLite.db", "bSQLite.db"}) engine_test::makeDatabaseFile(file(name), oldKey);
    UtilsSecret::setPassphrase(account, oldKey);

    // The second file's change fails, once the first is done.
    FileFault fault = GetParam().fault;
    // nth = 2 makes the second matching call fail, so one file's change has completed when the
    // failure comes.
    fault.nth = 2;
    files->inject(fault);
    const std::string failure = failureOf(
        [&] { UtilsSecret::changeEncryptionSecret(prefix, newKey, oldKey, "Documents", GlobalSQLite{}); });
    files->clearFaults();

    // Both files must still open with the old key and the stored passphrase must be unchanged, so
    // the completed first change has to be reverted.
    EXPECT_EQ(failure, R"(changePassword(message: "change password"))");
    EXPECT_EQ(UtilsSecret::getStoredPassphrase(account), oldKey);
    for (const char* name : {"aSQLite.db", "bSQLite.db"}) {
        EXPECT_EQ(versionWithKey(file(name), oldKey), 0) << name;
    }
    expectOnly({"aSQLite.db", "bSQLite.db"});
}

// Uses the case name as the test name suffix; names must therefore be unique identifiers.
std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; }

// Drops every case whose operation is listed, for suites where that call cannot fail part-way.
std::vector<FaultCase> without(std::vector<FaultCase> faults, std::initializer_list<FileOperation> operations) {
    std::erase_if(faults, [&](const FaultCase& c) {
        return std::find(operations.begin(), operations.end(), c.fault.operation) != operations.end();
    });
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, StagedChangeFaultTest, ::testing::ValuesIn(stagingFaults()), faultName);
INSTANTIATE_TEST_SUITE_P(Faults, UpgradeBackupFaultTest,
                         ::testing::ValuesIn(without(stagingFaults(), {FileOperation::write})), faultName);
// Once renamed into place, the converted file is the database (its old contents
// are gone): a failed folder sync after that fails the open but cannot undo it.
INSTANTIATE_TEST_SUITE_P(Faults, ConversionFaultTest,
                         ::testing::ValuesIn(without(stagingFaults(), {FileOperation::write,
                                                                       FileOperation::syncFolder})),
                         faultName);

// The re-key must replace the file through exactly one rename, keep the owner read/write and group
// read bits, and leave the old key unable to open it.
TEST_F(FaultInjectionTest, AReKeyPutsTheReKeyedCopyInPlaceAndKeepsThePermissions) {
    engine_test::makeDatabaseFile(file("aSQLite.db"), oldKey);
    fs::permissions(file("aSQLite.db"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    UtilsSQLCipher::changePassword(file("aSQLite.db").string(), oldKey, newKey);
    EXPECT_EQ(versionWithKey(file("aSQLite.db"), newKey), 0);
    EXPECT_EQ(versionWithKey(file("aSQLite.db"), oldKey), -1);
    EXPECT_EQ(fs::status(file("aSQLite.db")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(files->callCount(FileOperation::rename), 1);
    expectOnly({"aSQLite.db"});
}

}  // namespace
