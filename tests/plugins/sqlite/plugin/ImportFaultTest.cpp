// An overwriting import on a failing file system: the new database is built
// beside the old one, so whatever call fails, the old one stays, openable
// with its passphrase, and nothing is left beside it.
#include <cerrno>
#include <ostream>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

// Pairs the fault to inject with the name that the instantiation's name generator turns into the
// test's suffix.
struct FaultCase {
    const char* name;
    FileFault fault;
};

// Lets gtest print a failing case by its name instead of by its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ImportFaultTest : public plugin_test::PluginFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Everything here runs on the ordinary file system: the plugin is configured for encryption,
    // the passphrase is stored, and the "old" shop is imported. Only the later overwriting import
    // meets the injected fault.
    void SetUp() override {
        PluginFixture::SetUp();
        makePlugin({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
        ASSERT_EQ(outcome("setEncryptionSecret", {{"passphrase", "shop secret"}}), "resolved");
        ASSERT_EQ(outcome("importFromJson", {{"jsonstring", plugin_test::shopDescription("old")}}), "resolved");
        // The fault-injecting file system is current only while `installed` lives.
        files = std::make_shared<FaultInjectingFileSystem>();
        installed = std::make_unique<ScopedCurrentFileSystem>(files);
    }

    void TearDown() override {
        // Dropped before the base TearDown, so the fixture's cleanup runs on the ordinary file
        // system.
        installed.reset();
        PluginFixture::TearDown();
    }

    std::shared_ptr<FaultInjectingFileSystem> files;
    std::unique_ptr<ScopedCurrentFileSystem> installed;
};

TEST_P(ImportFaultTest, TheOldDatabaseStaysWithItsRowsAndPassphrase) {
    // A byte-for-byte snapshot of the old database, to be compared after the failed import.
    const std::string before = engine_test::readTextFile(documents() / "shopSQLite.db");
    files->inject(GetParam().fault);
    // Any answer other than "resolved" passes, because each fault may surface with a different
    // message.
    EXPECT_NE(outcome("importFromJson", {{"jsonstring", plugin_test::shopDescription("new")}}), "resolved");
    // Cleared so the checks below, which read and reopen the file, are not failed by the same
    // fault.
    files->clearFaults();

    EXPECT_EQ(engine_test::readTextFile(documents() / "shopSQLite.db"), before);
    // The database must be the only entry: no temporary copy, journal or other leftover may
    // remain.
    EXPECT_EQ(engine_test::entriesOf(documents()), std::vector<std::string>{"shopSQLite.db"});
    // Opening encrypted in "secret" mode uses the stored passphrase, so this proves the old file
    // is still keyed with "shop secret".
    ASSERT_EQ(outcome("createConnection", {{"database", "shop"}, {"encrypted", true}, {"mode", "secret"}}),
              "resolved");
    ASSERT_EQ(outcome("open", {{"database", "shop"}}), "resolved");
    auto rows = resolved("query", {{"database", "shop"}, {"statement", "SELECT name FROM item;"},
                                   {"values", BridgeArray{}}});
    // The first element carries the column names under "ios_columns" and each row follows, so a
    // single "old" row means the old contents survived untouched.
    EXPECT_EQ(rows.at("values"), BridgeValue(BridgeArray{BridgeObject{{"ios_columns", BridgeArray{"name"}}},
                                                         BridgeObject{{"name", "old"}}}));
}

// The first two faults hit only ".part-" paths, the temporary new database, so the old file's own
// calls succeed. The rename fault hits every path. The remove fault hits only names that start
// with "shopSQLite.db-", such as its journal.
const FaultCase importFaults[] = {
    {"NoSpaceForTheNewDatabase", FileFault(FileOperation::open, ENOSPC).onPathsContaining(".part-")},
    {"SyncOfTheNewFileFails", FileFault(FileOperation::sync, EIO).onPathsContaining(".part-")},
    {"RenameIntoPlaceFails", FileFault(FileOperation::rename, EIO)},
    {"RemovingTheOldJournalFails", FileFault(FileOperation::remove, EIO).onPathsContaining("shopSQLite.db-")},
};

INSTANTIATE_TEST_SUITE_P(Faults, ImportFaultTest, ::testing::ValuesIn(importFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
