// Power cuts in the middle of the plugin's changes of whole database files:
// the machine stops at a chosen call of the file system (the keychain's file
// included), the disk keeps only what had been made durable, and a new plugin
// instance on the same device finds every database whole, on the passphrase
// its keychain holds, either as before the interrupted call or as after it.
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/security/FileKeychain.h"
#include "plugins/sqlite/engine/secret/SecretChangeIntent.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string account = "app_PelloraSQLitePlugin";
const std::string oldKey = "old passphrase";
const std::string newKey = "new passphrase";
const std::string globalKey = "global passphrase";
const std::vector<std::string> threeFiles = {"aSQLite.db", "bSQLite.db", "cSQLite.db"};

enum class Found { before, after, neither };

std::ostream& operator<<(std::ostream& out, Found found) {
    return out << (found == Found::before ? "before" : found == Found::after ? "after" : "neither");
}

class CrashRecoveryTest;

// One of the plugin's operations, the state it starts from, and how a new
// plugin instance tells the whole state before it from the whole state after.
struct Scenario {
    std::function<void(CrashRecoveryTest&)> arrange;
    std::function<void(CrashRecoveryTest&)> act;
    std::function<Found(CrashRecoveryTest&)> found;
};

struct CrashPoint {
    const char* name;
    const Scenario* scenario;
    FileFault fault;  // the call at which the power goes
    Found expected;
    // Armed only once the operation has answered: the operation lists
    // folders itself (an open looks for unfinished replacements).
    bool onceAnswered = false;
};

void PrintTo(const CrashPoint& point, std::ostream* out) { *out << point.name; }

class CrashRecoveryTest : public plugin_test::PluginFixture, public ::testing::WithParamInterface<CrashPoint> {
public:
    // For the scenarios.
    using PluginFixture::documents;
    using PluginFixture::outcome;
    using PluginFixture::plugin;

    void SetUp() override {
        PluginFixture::SetUp();
        files = std::make_shared<FaultInjectingFileSystem>();
        installed = std::make_unique<ScopedCurrentFileSystem>(files);
        setCurrentKeychain(std::make_shared<FileKeychain>(root, files));
        makePlugin(settings);
    }

    void TearDown() override {
        plugin.reset();
        installed.reset();
        PluginFixture::TearDown();
    }

    // The machine starts again with what was durable; a new plugin loads.
    void restart() {
        plugin.reset();
        files->simulateCrash();
        files->clearFaults();
        setCurrentKeychain(std::make_shared<FileKeychain>(root, files));
        makePlugin(settings);
    }

    std::string stored() const { return UtilsSecret::getStoredPassphrase(account); }

    fs::path file(const std::string& name) const { return documents() / name; }

    bool opensWith(const std::string& name, const std::string& key) const {
        return UtilsSQLCipher::probeOpen(file(name).string(), key) == UtilsSQLCipher::ProbeOutcome::opened;
    }

    // The plugin's connection to the database, opened with the keychain's
    // passphrase when `encrypted`: the answer of `statement`'s first row, or the failure.
    std::string firstValueThroughThePlugin(const std::string& database, bool encrypted, const std::string& statement) {
        const std::string opened = [&] {
            const std::string created =
                outcome("createConnection", {{"database", database},
                                             {"encrypted", encrypted},
                                             {"mode", encrypted ? "secret" : "no-encryption"}});
            return created == "resolved" ? outcome("open", {{"database", database}}) : created;
        }();
        std::string value = opened;
        if (opened == "resolved") {
            auto answer = call("query", {{"database", database}, {"statement", statement}, {"values", BridgeArray{}}});
            const auto* rows = answer.data ? findValue(*answer.data, "values") : nullptr;
            value = answer.message;
            if (rows && rows->getArray()->size() == 2) {
                const BridgeValue& cell = rows->getArray()->at(1).getObject()->begin()->second;
                value = cell.isString() ? *cell.getString() : cell.isInt() ? std::to_string(*cell.getInt()) : "?";
            }
        }
        outcome("closeConnection", {{"database", database}});
        return value;
    }

    // Nothing but the databases is left in their folder, and no change is pending.
    void expectNoLeftovers(const std::vector<std::string>& databases) const {
        EXPECT_EQ(engine_test::entriesOf(documents()), databases);
        EXPECT_FALSE(SecretChangeIntentStore::load(account).has_value());
    }

    BridgeObject settings{{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}, {"iosGlobalSecret", globalKey}};
    std::shared_ptr<FaultInjectingFileSystem> files;
    std::unique_ptr<ScopedCurrentFileSystem> installed;
};

// Every file opens with the keychain's passphrase, which is `before` or
// `after` (nothing stored counts as the global passphrase).
Found filesAndKeychainAgree(CrashRecoveryTest& t, const std::string& before, const std::string& after) {
    const std::string key = t.stored().empty() ? globalKey : t.stored();
    for (const std::string& name : threeFiles) {
        if (!t.opensWith(name, key)) return Found::neither;
        if (key == globalKey) continue;  // the plugin opens only with a stored passphrase
        EXPECT_EQ(t.firstValueThroughThePlugin(name.substr(0, 1), true, "SELECT a FROM t;"), "42") << name;
    }
    t.expectNoLeftovers(threeFiles);
    return key == before ? Found::before : key == after ? Found::after : Found::neither;
}

const Scenario secretChange{
    [](CrashRecoveryTest& t) {
        ASSERT_EQ(t.outcome("setEncryptionSecret", {{"passphrase", oldKey}}), "resolved");
        for (const std::string& name : threeFiles) engine_test::makeDatabaseFile(t.file(name), oldKey);
    },
    [](CrashRecoveryTest& t) {
        t.outcome("changeEncryptionSecret", {{"passphrase", newKey}, {"oldpassphrase", oldKey}});
    },
    [](CrashRecoveryTest& t) { return filesAndKeychainAgree(t, oldKey, newKey); },
};

const Scenario firstSecret{
    [](CrashRecoveryTest& t) {
        for (const std::string& name : threeFiles) engine_test::makeDatabaseFile(t.file(name), globalKey);
    },
    [](CrashRecoveryTest& t) { t.outcome("setEncryptionSecret", {{"passphrase", newKey}}); },
    [](CrashRecoveryTest& t) { return filesAndKeychainAgree(t, globalKey, newKey); },
};

// "shop" at version 1, upgraded to 3 in the operation.
UpgradeEntries shopUpgrades(bool lastVersionFails) {
    const char* third = lastVersionFails ? "INSERT INTO nowhere VALUES (3);" : "CREATE TABLE v3(a);";
    return {{2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE v2(a);", "INSERT INTO v2 VALUES (2);"}}}},
            {3, BridgeObject{{"statements", BridgeArray{third}}}}};
}

void arrangeShopAtVersion1(CrashRecoveryTest& t) {
    ASSERT_EQ(t.outcome("setEncryptionSecret", {{"passphrase", oldKey}}), "resolved");
    engine_test::makeDatabaseFile(t.file("shopSQLite.db"), oldKey);
    ASSERT_EQ(t.outcome("createConnection", {{"database", "shop"}, {"encrypted", true}, {"mode", "secret"}}),
              "resolved");
    ASSERT_EQ(t.outcome("open", {{"database", "shop"}}), "resolved");
    ASSERT_EQ(t.outcome("execute", {{"database", "shop"}, {"statements", "PRAGMA user_version = 1;"}}), "resolved");
    ASSERT_EQ(t.outcome("closeConnection", {{"database", "shop"}}), "resolved");
}

void upgradeShop(CrashRecoveryTest& t, bool lastVersionFails) {
    t.plugin->addVersionUpgrades("shop", shopUpgrades(lastVersionFails));
    t.outcome("createConnection", {{"database", "shop"}, {"encrypted", true}, {"mode", "secret"}, {"version", 3}});
    t.outcome("open", {{"database", "shop"}});
}

// Opened without upgrade statements: version 1 without the tables of 2 and 3, or version 3 with them.
Found shopVersion(CrashRecoveryTest& t) {
    const std::string version = t.firstValueThroughThePlugin("shop", true, "PRAGMA user_version;");
    const std::string tables = t.firstValueThroughThePlugin(
        "shop", true, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name);");
    EXPECT_EQ(t.firstValueThroughThePlugin("shop", true, "SELECT a FROM t;"), "42");
    t.expectNoLeftovers({"shopSQLite.db"});
    if (version == "1" && tables == "t") return Found::before;
    if (version == "3" && tables == "t,v2,v3") return Found::after;
    ADD_FAILURE() << "version " << version << ", tables " << tables;
    return Found::neither;
}

const Scenario upgrade{arrangeShopAtVersion1, [](CrashRecoveryTest& t) { upgradeShop(t, false); }, shopVersion};
const Scenario upgradeFailingAtVersion3{arrangeShopAtVersion1, [](CrashRecoveryTest& t) { upgradeShop(t, true); },
                                        shopVersion};

const Scenario encryption{
    [](CrashRecoveryTest& t) {
        ASSERT_EQ(t.outcome("setEncryptionSecret", {{"passphrase", oldKey}}), "resolved");
        engine_test::makeDatabaseFile(t.file("shopSQLite.db"), "");
    },
    [](CrashRecoveryTest& t) {
        t.outcome("createConnection", {{"database", "shop"}, {"encrypted", true}, {"mode", "encryption"}});
        t.outcome("open", {{"database", "shop"}});
    },
    [](CrashRecoveryTest& t) {
        const bool encrypted = !t.opensWith("shopSQLite.db", "");
        EXPECT_EQ(t.firstValueThroughThePlugin("shop", encrypted, "SELECT a FROM t;"), "42");
        t.expectNoLeftovers({"shopSQLite.db"});
        return encrypted ? Found::after : Found::before;
    },
};

const Scenario overwritingImport{
    [](CrashRecoveryTest& t) {
        ASSERT_EQ(t.outcome("setEncryptionSecret", {{"passphrase", oldKey}}), "resolved");
        ASSERT_EQ(t.outcome("importFromJson", {{"jsonstring", plugin_test::shopDescription("old")}}), "resolved");
    },
    [](CrashRecoveryTest& t) {
        t.outcome("importFromJson", {{"jsonstring", plugin_test::shopDescription("new")}});
    },
    [](CrashRecoveryTest& t) {
        const std::string name = t.firstValueThroughThePlugin("shop", true, "SELECT name FROM item;");
        t.expectNoLeftovers({"shopSQLite.db"});
        return name == "old" ? Found::before : name == "new" ? Found::after : Found::neither;
    },
};

TEST_P(CrashRecoveryTest, ANewPluginFindsTheWholeStateBeforeOrAfter) {
    const CrashPoint& point = GetParam();
    point.scenario->arrange(*this);
    if (HasFatalFailure()) return;
    files->forgetUnsynced();

    if (!point.onceAnswered) files->inject(FileFault(point.fault).andPowerCut());
    point.scenario->act(*this);
    if (point.onceAnswered) {
        files->inject(FileFault(point.fault).andPowerCut());
        outcome("getDatabaseList");
    }
    ASSERT_TRUE(files->poweredOff()) << "the operation never reached the crash point";
    restart();

    EXPECT_EQ(point.scenario->found(*this), point.expected);
}

FileFault keychainRename(int nth) { return FileFault(FileOperation::rename, EIO, nth).onPathsContaining("system/keychain"); }
FileFault databaseRename(int nth) { return FileFault(FileOperation::rename, EIO, nth).onPathsContaining("SQLite.db"); }
FileFault workingCopy(const char* of) { return FileFault(FileOperation::open, EIO).onPathsContaining(of); }
// The first call made after the operation has answered (by getDatabaseList).
const FileFault afterTheAnswer(FileOperation::list, EIO);

const CrashPoint crashPoints[] = {
    // The change's keychain writes: its intent, the new passphrase, the intent's removal.
    {"ChangeWhileStoringItsIntent", &secretChange, keychainRename(1), Found::before},
    {"ChangeBeforeTheFirstFile", &secretChange, workingCopy("aSQLite.db.part-"), Found::before},
    {"ChangeWithOneOfThreeFilesDone", &secretChange, databaseRename(2), Found::before},
    {"ChangeWithTwoOfThreeFilesDone", &secretChange, databaseRename(3), Found::before},
    {"ChangeWithThreeOfThreeFilesDone", &secretChange, keychainRename(2), Found::before},
    {"ChangeWithTheNewPassphraseStored", &secretChange, keychainRename(3), Found::after},
    {"FirstSecretWhileStoringItsIntent", &firstSecret, keychainRename(1), Found::before},
    {"FirstSecretWithOneOfThreeFilesDone", &firstSecret, databaseRename(2), Found::before},
    {"FirstSecretWithThreeOfThreeFilesDone", &firstSecret, keychainRename(2), Found::before},
    {"FirstSecretWithThePassphraseStored", &firstSecret, keychainRename(3), Found::after},
    {"UpgradeWhileCreatingTheBackup", &upgrade, workingCopy(".backup-shopSQLite.db.part-"), Found::before},
    {"UpgradeWhileFlushingTheBackupCopy", &upgrade,
     FileFault(FileOperation::sync, EIO).onPathsContaining(".backup-shopSQLite.db.part-"), Found::before},
    {"UpgradeBeforeTheBackupIsInPlace", &upgrade, FileFault(FileOperation::rename, EIO).onPathsContaining("backup-"),
     Found::before},
    // Version 2 is committed in the file when version 3 fails; its contents
    // are written back into the file and the power goes as the backup, still
    // needed until then, is removed.
    {"UpgradeBetweenVersions", &upgradeFailingAtVersion3,
     FileFault(FileOperation::remove, EIO, 3).onPathsContaining("/backup-shopSQLite.db"), Found::before},
    // Every version is done; the third removal is the backup's (after the two
    // journal names cleared before it was put in place).
    {"UpgradeWhileRemovingTheBackup", &upgrade,
     FileFault(FileOperation::remove, EIO, 3).onPathsContaining("/backup-shopSQLite.db"), Found::before},
    {"UpgradeAfterTheOpenAnswered", &upgrade, afterTheAnswer, Found::after, true},
    {"EncryptionWhileCreatingTheEncryptedFile", &encryption, workingCopy("shopSQLite.db.part-"), Found::before},
    {"EncryptionBeforeTheEncryptedFileIsInPlace", &encryption, databaseRename(1), Found::before},
    {"EncryptionBeforeItsNameIsDurable", &encryption, FileFault(FileOperation::syncFolder, EIO), Found::before},
    {"EncryptionAfterTheOpenAnswered", &encryption, afterTheAnswer, Found::after, true},
    {"ImportWhileCreatingTheNewDatabase", &overwritingImport, workingCopy("shopSQLite.db.part-"), Found::before},
    {"ImportBeforeTheNewDatabaseIsInPlace", &overwritingImport, databaseRename(1), Found::before},
    {"ImportAfterItAnswered", &overwritingImport, afterTheAnswer, Found::after, true},
};

INSTANTIATE_TEST_SUITE_P(PowerCuts, CrashRecoveryTest, ::testing::ValuesIn(crashPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
