#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"

#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;
using namespace engine_test;
using Kind = DatabaseFileTransfer::Kind;

namespace {

// The value of t.a, when the file opens as a whole database.
std::optional<std::string> valueIn(const fs::path& database) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return std::nullopt;
    }
    SqliteHandle db(raw);
    std::string value;
    std::string check;
    const auto collect = [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
    };
    if (sqlite3_exec(db.get(), "PRAGMA integrity_check;", collect, &check, nullptr) != SQLITE_OK || check != "ok")
        return std::nullopt;
    if (sqlite3_exec(db.get(), "SELECT a FROM t;", collect, &value, nullptr) != SQLITE_OK) return std::nullopt;
    return value;
}

struct TransferCase {
    const char* name;
    Kind kind;
    bool hotJournal;   // the source stopped mid-transaction
    bool oldTarget;    // another database, with its log and index, stands at the target
};

class DatabaseFileTransferTest : public DeviceFixture, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(DatabaseFileTransferTest, TheDatabaseArrivesWithItsCompanionsAndNoneOfTheOldOnes) {
    const TransferCase c = GetParam();
    const fs::path from = container->libraryFolder() / "old.db";
    const fs::path to = documents() / "oldSQLite.db";
    if (c.hotJournal) {
        makeDatabaseWithHotJournal(from, "");
    } else {
        makeDatabaseFile(from, "");
    }
    const std::string journal = c.hotJournal ? readTextFile(from.string() + "-journal") : "";
    if (c.oldTarget) {
        writeTextFile(to, "an older database");
        writeTextFile(to.string() + "-wal", "the older database's log");
        writeTextFile(to.string() + "-shm", "its index");
    }

    DatabaseFileTransfer::transfer(from, to, c.kind);

    EXPECT_FALSE(fs::exists(to.string() + "-wal"));
    EXPECT_FALSE(fs::exists(to.string() + "-shm"));
    EXPECT_EQ(fs::exists(to.string() + "-journal"), c.hotJournal);
    const bool sourceStays = c.kind == Kind::copy;
    EXPECT_EQ(fs::exists(from), sourceStays);
    EXPECT_EQ(fs::exists(from.string() + "-journal"), sourceStays && c.hotJournal);
    if (c.hotJournal) {
        EXPECT_EQ(readTextFile(to.string() + "-journal"), journal);
    }
    // Opened, the journal rolls the unfinished transaction back: the committed row is what is read.
    EXPECT_EQ(valueIn(to), "42");
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseFileTransferTest,
                         ::testing::Values(TransferCase{"MoveWithJournal", Kind::move, true, false},
                                           TransferCase{"MoveWithJournalOverAnother", Kind::move, true, true},
                                           TransferCase{"CopyWithJournalOverAnother", Kind::copy, true, true},
                                           TransferCase{"MoveAloneOverAnother", Kind::move, false, true},
                                           TransferCase{"CopyAlone", Kind::copy, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class DatabaseFileTransferFailureTest : public DeviceFixture {};

TEST_F(DatabaseFileTransferFailureTest, AFailedTransferLeavesTheSourceWhole) {
    const fs::path from = container->libraryFolder() / "old.db";
    makeDatabaseWithHotJournal(from, "");
    // The target's folder does not exist: the database cannot arrive.
    const fs::path to = documents() / "missing" / "oldSQLite.db";
    try {
        DatabaseFileTransfer::transfer(from, to, Kind::move);
        ADD_FAILURE() << "the transfer succeeded";
    } catch (const UtilsFileError& error) {
        EXPECT_EQ(error.errorCase(), UtilsFileError::Case::moveFileFailed);
    }
    EXPECT_TRUE(fs::exists(from));
    EXPECT_TRUE(fs::exists(from.string() + "-journal"));
    EXPECT_EQ(valueIn(from), "42");
}

}  // namespace
