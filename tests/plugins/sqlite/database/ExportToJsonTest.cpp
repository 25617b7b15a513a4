// Full and partial export, the synchronisation dates and the purge of
// exported soft-deleted rows.
#include <gtest/gtest.h>

#include "tests/plugins/sqlite/json/ImportTestSupport.h"
#include "plugins/sqlite/DatabaseExport.h"
#include "plugins/sqlite/json/ExportToJson.h"

namespace {

// Builds one schema entry as an object with the keys "column" and "value", the shape the export
// uses to describe a column.
BridgeObject col(const std::string& name, const std::string& value) { return {{"column", name}, {"value", value}}; }

// Makes the base fixture's connection a Database and records, in order, the text of every
// "exportJsonProgress" notification posted while a test runs.
class ExportToJsonTest : public ImportDatabaseTest {
protected:
    // The whole export runs on the connection object.
    std::unique_ptr<SqliteConnection> makeConnection(const std::filesystem::path& folder, const std::string& path) override {
        // The same options are used for every test, so each export result reports the connection's
        // fixed name and account.
        return std::make_unique<Database>(
            DatabaseOptions{.dbName = "testSQLite.db", .databaseLocation = folder.string(), .account = "test", .path = path});
    }
    // The downcast is valid only because makeConnection always creates a Database; changing that
    // override without changing this cast leaves undefined behaviour.
    Database& database() { return static_cast<Database&>(db()); }

    void SetUp() override {
        ImportDatabaseTest::SetUp();
        // Posting-thread delivery runs the callback during the export call itself, so exported_
        // already holds every progress text when exportDatabase returns.
        exportToken_ = ObserverToken(
            NotificationCenter::defaultCenter(),
            NotificationCenter::defaultCenter().addObserver(
                "exportJsonProgress", NotificationCenter::Delivery::postingThread, [this](const Notification& n) {
                    auto it = n.userInfo.find("progress");
                    exported_.push_back(it == n.userInfo.end() ? "<none>" : std::any_cast<std::string>(it->second));
                }));
    }
    void TearDown() override {
        // The observer captures this, so it is removed before the base teardown runs and before
        // the fixture is destroyed.
        exportToken_.reset();
        ImportDatabaseTest::TearDown();
    }

    // Row 1 holds the sync date that partial export compares against (1000 by default); passing ""
    // creates the table with no rows.
    void createSyncTable(const std::string& rows = "INSERT INTO sync_table VALUES (1, 1000);") {
        exec("CREATE TABLE sync_table (id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);" + rows);
    }

    // items: rows changed before, at and after the sync date 1000 (one soft-deleted).
    void createShop() {
        // With the sync date 1000, items row 1 (900) is older, row 2 (1000) sits exactly on it and
        // row 3 (1500) is newer and soft-deleted; archive (10) has nothing newer and fresh (1200)
        // does, while the view cheap must come out under "views" and not under "tables".
        exec("CREATE TABLE items (id INTEGER PRIMARY KEY NOT NULL, name TEXT DEFAULT 'a,b', price REAL,"
             " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
             "CREATE INDEX idx_items_name ON items (name);"
             "INSERT INTO items VALUES (1, 'old', 1.5, 0, 900), (2, 'same second', 2, 0, 1000),"
             " (3, 'deleted', NULL, 1, 1500);"
             "CREATE TABLE archive (id INTEGER PRIMARY KEY NOT NULL, sql_deleted INTEGER, last_modified INTEGER);"
             "INSERT INTO archive VALUES (1, 0, 10);"
             "CREATE TABLE fresh (id INTEGER PRIMARY KEY NOT NULL, sql_deleted INTEGER, last_modified INTEGER);"
             "INSERT INTO fresh VALUES (7, 0, 1200);"
             "CREATE VIEW cheap AS SELECT name FROM items WHERE price < 2;");
    }

    // Returns the message of the expected ExportToJsonError; any other exception type propagates
    // and fails the test through gtest, and a call that does not throw is recorded as a failure
    // and yields "".
    template <class F>
    static std::string failureOf(F&& f, ExportToJsonError::Case expected) {
        try {
            f();
        } catch (const ExportToJsonError& error) {
            EXPECT_EQ(error.caseName(), ExportToJsonError::nameOf(expected)) << error.message();
            return error.message();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    std::vector<std::string> exported_;

private:
    ObserverToken exportToken_;
};

// Columns are expected in declaration order with their full type text, so the comma inside the
// default 'a,b' must stay in the name column's value; each index is listed as its name and its
// column list.
const BridgeObject itemsDefinition{
    {"name", "items"},
    {"schema", BridgeArray{col("id", "INTEGER PRIMARY KEY NOT NULL"), col("name", "TEXT DEFAULT 'a,b'"),
                           col("price", "REAL"), col("sql_deleted", "INTEGER DEFAULT 0"),
                           col("last_modified", "INTEGER")}},
    {"indexes", BridgeArray{BridgeObject{{"name", "idx_items_name"}, {"value", "name"}}}}};

TEST_F(ExportToJsonTest, FullExportDescribesEveryTableWithItsProgressTexts) {
    createShop();
    BridgeObject items = itemsDefinition;
    items["values"] = BridgeArray{BridgeArray{1, "old", 1.5, 0, 900}, BridgeArray{2, "same second", 2.0, 0, 1000},
                                  BridgeArray{3, "deleted", nullptr, 1, 1500}};
    const BridgeObject archive{
        {"name", "archive"},
        {"schema", BridgeArray{col("id", "INTEGER PRIMARY KEY NOT NULL"), col("sql_deleted", "INTEGER"),
                               col("last_modified", "INTEGER")}},
        {"values", BridgeArray{BridgeArray{1, 0, 10}}}};
    // The last argument, 5000, is the export date stored on success, as the date test shows; no
    // sync_table exists here, so the full export must not need one.
    const BridgeObject result = ExportToJson::exportDatabase(database(), "full", false, 5000);
    // The six keys are database, version, encrypted, mode, tables and views.
    ASSERT_EQ(result.size(), 6u);
    EXPECT_EQ(result.at("database"), BridgeValue("test"));
    EXPECT_EQ(result.at("version"), BridgeValue(1));
    EXPECT_EQ(result.at("encrypted"), BridgeValue(false));
    EXPECT_EQ(result.at("mode"), BridgeValue("full"));
    const BridgeArray& tables = *result.at("tables").getArray();
    // Three tables in creation order (items, archive, fresh); only the first two are compared
    // field by field.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0], BridgeValue(items));
    EXPECT_EQ(tables[1], BridgeValue(archive));
    EXPECT_EQ(result.at("views"),
              BridgeValue(BridgeArray{BridgeObject{{"name", "cheap"}, {"value", "SELECT name FROM items WHERE price < 2"}}}));
    // The progress texts are pinned verbatim: two per table, each with its position out of the
    // table count, then one closing line.
    EXPECT_EQ(exported_, (std::vector<std::string>{
                             "Export Full: Table items schema exportcompleted 1/3 ...",
                             "Export Full: Table items data export completed 1/3 ...",
                             "Export Full: Table archive schema exportcompleted 2/3 ...",
                             "Export Full: Table archive data export completed 2/3 ...",
                             "Export Full: Table fresh schema exportcompleted 3/3 ...",
                             "Export Full: Table fresh data export completed 3/3 ...",
                             "Export Full: Table's export completed ",
                         }));
}

// Expected result: items lists only rows 2 and 3 (last_modified at or after 1000, the soft-deleted
// one included) and no schema, fresh comes with its schema, and archive is left out entirely. Its
// progress lines are missing while fresh keeps 3/3, so the counter counts every table and not only
// the exported ones.
TEST_F(ExportToJsonTest, PartialExportListsOnlyChangedAndSoftDeletedRows) {
    createSyncTable();
    createShop();
    const BridgeObject result = ExportToJson::exportDatabase(database(), "partial", false, 5000);
    EXPECT_EQ(result.at("mode"), BridgeValue("partial"));
    BridgeObject fresh{{"name", "fresh"},
                       {"schema", BridgeArray{col("id", "INTEGER PRIMARY KEY NOT NULL"), col("sql_deleted", "INTEGER"),
                                              col("last_modified", "INTEGER")}},
                       {"values", BridgeArray{BridgeArray{7, 0, 1200}}}};
    EXPECT_EQ(result.at("tables"),
              BridgeValue(BridgeArray{
                  BridgeObject{{"name", "items"},
                               {"values", BridgeArray{BridgeArray{2, "same second", 2.0, 0, 1000},
                                                      BridgeArray{3, "deleted", nullptr, 1, 1500}}}},
                  fresh}));
    EXPECT_EQ(exported_, (std::vector<std::string>{
                             "Export Partial: Table items schema exportcompleted 1/3 ...",
                             "Export Partial: Table items data export completed 1/3 ...",
                             "Export Partial: Table fresh schema exportcompleted 3/3 ...",
                             "Export Partial: Table fresh data export completed 3/3 ...",
                             "Export Partial: Table's export completed ",
                         }));
}

// Each step adds the next precondition. With no sync_table, creating the export object fails. A
// sync_date of 0 counts as no date. Once the date is set, a table without the sync columns makes
// the search for modified tables fail.
TEST_F(ExportToJsonTest, PartialExportNeedsTheSyncTableAndASyncDate) {
    createShop();
    EXPECT_EQ(failureOf([&] { ExportToJson::exportDatabase(database(), "partial", false, 5000); },
                        ExportToJsonError::Case::createExportObject),
              "No sync_table available");
    createSyncTable("INSERT INTO sync_table VALUES (1, 0);");
    EXPECT_EQ(failureOf([&] { ExportToJson::exportDatabase(database(), "partial", false, 5000); },
                        ExportToJsonError::Case::getPartialModeData),
              "Error did not find a sync_date");
    exec("UPDATE sync_table SET sync_date = 1000 WHERE id = 1; CREATE TABLE plain (a TEXT);");
    const std::string message = failureOf([&] { ExportToJson::exportDatabase(database(), "partial", false, 5000); },
                                          ExportToJsonError::Case::getPartialModeData);
    EXPECT_EQ(message.rfind("Error get modified tables failed : ", 0), 0u) << message;
    // -1 is what getLastExportDate reports when no export date is stored.
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), -1) << "a failed export stores no date";
}

// sync_table itself is never exported, so a database holding only it yields an empty object in
// both modes and stores no date; a real table is created before the unknown mode "half" is
// checked.
TEST_F(ExportToJsonTest, EmptyDatabasesAndUnknownModes) {
    createSyncTable();
    EXPECT_TRUE(ExportToJson::exportDatabase(database(), "full", false, 5000).empty());
    EXPECT_TRUE(ExportToJson::exportDatabase(database(), "partial", false, 5000).empty());
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), -1) << "nothing exported, no date";
    exec("CREATE TABLE t (a TEXT);");
    EXPECT_EQ(failureOf([&] { ExportToJson::exportDatabase(database(), "half", false, 5000); },
                        ExportToJsonError::Case::createExportObject),
              "expMode half not defined");
}

// sync1table differs from sync_table only where a LIKE pattern's '_' would match any character, so
// keeping it proves the exclusion matches the name exactly.
TEST_F(ExportToJsonTest, OnlyTheSyncTableItselfIsLeftOut) {
    createSyncTable();
    exec("CREATE TABLE sync1table (a TEXT); INSERT INTO sync1table VALUES ('kept');");
    const BridgeObject result = ExportToJson::exportDatabase(database(), "full", false, 5000);
    const BridgeArray& tables = *result.at("tables").getArray();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(*tables[0].find("name"), BridgeValue("sync1table"));
}

// A failure during the second export leaves the date stored by the first one (5000) untouched. A
// partial index is refused because the description has no field for its WHERE clause.
TEST_F(ExportToJsonTest, TheExportDateIsStoredOnlyAfterASuccessfulExport) {
    createSyncTable();
    createShop();
    ExportToJson::exportDatabase(database(), "full", false, 5000);
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), 5000);

    exec("CREATE INDEX idx_partial ON items (price) WHERE price > 0;");
    const std::string message = failureOf([&] { ExportToJson::exportDatabase(database(), "full", false, 6000); },
                                          ExportToJsonError::Case::createExportObject);
    EXPECT_EQ(message, "Error get tables 'Full' failed : Error index idx_partial is a partial index (WHERE price > 0), "
                       "which the description cannot hold");
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), 5000);
    // The sync date in row 1 stays 1000 through both exports.
    EXPECT_EQ(ExportToJson::getSyncDate(db()), 1000);
}

// encrypted=true asks for an encrypted export. The connection's isEncryption flag and the handle's
// encrypted flag are set per case, and each of the three combinations shown is refused with its
// own text.
TEST_F(ExportToJsonTest, AnEncryptedFormThatCannotBeHonouredFails) {
    createSyncTable();
    createShop();
    const struct {
        bool isEncryption;
        bool encrypted;
        const char* refusal;
    } cases[] = {
        {false, false, "Encrypted export not possible: encryption is not enabled"},
        {false, true, "Encrypted export not possible: encryption is not enabled"},
        {true, false, "Encrypted export not possible: the database is not encrypted"},
    };
    for (const auto& c : cases) {
        database().isEncryption = c.isEncryption;
        db().encrypted = c.encrypted;
        EXPECT_EQ(failureOf([&] { ExportToJson::exportDatabase(database(), "full", true, 5000); },
                            ExportToJsonError::Case::createExportObject),
                  c.refusal)
            << c.isEncryption << c.encrypted;
    }
    // No refused export stores a date.
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), -1);
}

// A full export works with no sync_table and must not create one to store its date.
TEST_F(ExportToJsonTest, FullExportWithoutSyncTableStoresNoDate) {
    createShop();
    EXPECT_FALSE(ExportToJson::exportDatabase(database(), "full", false, 5000).empty());
    EXPECT_FALSE(hasObject("table", "sync_table"));
}

// Row 1 holds the sync date and row 2 the last export date; with the table absent, the two calls
// fail with different texts.
TEST_F(ExportToJsonTest, SyncDatesLiveInRowsOneAndTwoByTheirIds) {
    const std::string noTable = failureOf([&] { ExportToJson::getSyncDate(db()); }, ExportToJsonError::Case::getSyncDate);
    EXPECT_EQ(noTable, "Error no sync_table available");
    EXPECT_EQ(failureOf([&] { ExportToJson::setLastExportDate(db(), 1); }, ExportToJsonError::Case::setLastExportDate),
              "No sync_table available");

    // With row 1 missing, getSyncDate yields -1. setLastExportDate creates only row 2 (2, 4000)
    // and must not fill row 1 with the export date.
    createSyncTable("");  // row 1 missing
    EXPECT_EQ(ExportToJson::getSyncDate(db()), -1);
    ExportToJson::setLastExportDate(db(), 4000);
    EXPECT_EQ(ExportToJson::getSyncDate(db()), -1) << "the export date must not become the sync date";
    EXPECT_EQ(ExportToJson::getLastExportDate(db()), 4000);
    EXPECT_EQ(rows("SELECT id, sync_date FROM sync_table ORDER BY id;"), (std::vector<BridgeArray>{{2, 4000}}));

    exec("INSERT INTO sync_table VALUES (1, 1000);");
    // With both rows present, setLastExportDate updates row 2 in place: it stays one row per id,
    // now (2, 4500), and row 1 keeps 1000.
    ExportToJson::setLastExportDate(db(), 4500);
    EXPECT_EQ(rows("SELECT id, sync_date FROM sync_table ORDER BY id;"),
              (std::vector<BridgeArray>{{1, 1000}, {2, 4500}}));
    EXPECT_EQ(ExportToJson::getSyncDate(db()), 1000);

    // A text value in sync_date is reported as a failure, not converted or treated as -1.
    exec("UPDATE sync_table SET sync_date = 'soon' WHERE id = 1;");
    EXPECT_EQ(failureOf([&] { ExportToJson::getSyncDate(db()); }, ExportToJsonError::Case::getSyncDate),
              "Error get sync date failed");
}

// first and second have the sync columns while notes has none; the purge must skip notes without
// failing. sync_table holds only row 1, so no export date is stored until a test sets one.
class DeleteExportedRowsTest : public ExportToJsonTest {
protected:
    void SetUp() override {
        ExportToJsonTest::SetUp();
        createSyncTable();
        // Root pages: first is visited last.
        exec("CREATE TABLE first (id INTEGER PRIMARY KEY, sql_deleted INTEGER, last_modified INTEGER);"
             "CREATE TABLE notes (msg TEXT);"
             "CREATE TABLE second (id INTEGER PRIMARY KEY, sql_deleted INTEGER, last_modified INTEGER);"
             "INSERT INTO first VALUES (1, 1, 100), (2, 0, 100), (3, 1, 5000);"
             "INSERT INTO notes VALUES ('no sync columns');"
             "INSERT INTO second VALUES (1, 1, 4999), (2, 1, 5000), (3, 0, 1), (4, 1, 6000);");
    }
};

// With export date 5000 only rows with sql_deleted = 1 and last_modified strictly below 5000 go:
// first loses 1 (100) but keeps 3 (5000); second loses 1 (4999) and keeps 2 (5000) and 4 (6000);
// live rows stay.
TEST_F(DeleteExportedRowsTest, RemovesRowsSoftDeletedBeforeTheLastExport) {
    EXPECT_EQ(failureOf([&] { ExportToJson::delExportedRows(db()); }, ExportToJsonError::Case::delExportedRows),
              "No last exported date available");
    ExportToJson::setLastExportDate(db(), 5000);
    ExportToJson::delExportedRows(db());
    EXPECT_EQ(rows("SELECT id FROM first ORDER BY id;"), (std::vector<BridgeArray>{{2}, {3}}));
    EXPECT_EQ(rows("SELECT id FROM second ORDER BY id;"), (std::vector<BridgeArray>{{2}, {3}, {4}}));
    EXPECT_EQ(scalar("SELECT count(*) FROM notes;"), 1);
    // Autocommit back on means the purge's own transaction was ended, not left open.
    EXPECT_TRUE(sqlite3_get_autocommit(db().mDb.get()));
}

// second is purged before first, so when the trigger aborts the delete on first, the earlier
// deletions in second must be rolled back too: its four rows remain.
TEST_F(DeleteExportedRowsTest, AFailureInALaterTableUndoesTheEarlierOnes) {
    ExportToJson::setLastExportDate(db(), 5000);
    exec("CREATE TRIGGER keep_first BEFORE DELETE ON first BEGIN SELECT RAISE(ABORT, 'first is kept'); END;");
    const std::string message =
        failureOf([&] { ExportToJson::delExportedRows(db()); }, ExportToJsonError::Case::delExportedRows);
    EXPECT_NE(message.find("first is kept"), std::string::npos) << message;
    EXPECT_EQ(scalar("SELECT count(*) FROM second;"), 4) << "second was purged before first failed";
    EXPECT_EQ(scalar("SELECT count(*) FROM first;"), 3);
    EXPECT_TRUE(sqlite3_get_autocommit(db().mDb.get()));
}

// Refuses reading the root pages of the catalogue, which only the table listing reads.
int refuseRootPages(void*, int action, const char* table, const char* column, const char*, const char*) {
    // Only a read of sqlite_master.rootpage is denied; null table or column names and every other
    // access pass. A denied read makes preparing that statement fail.
    const bool rootPage = action == SQLITE_READ && table != nullptr && column != nullptr &&
                          std::string(table) == "sqlite_master" && std::string(column) == "rootpage";
    return rootPage ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(DeleteExportedRowsTest, AFailedTableListingCarriesTheConnectionsPrefixes) {
    ExportToJson::setLastExportDate(db(), 5000);
    // The authorizer is installed only for the purge call and removed right after it, so the
    // statements that follow run unhindered.
    sqlite3_set_authorizer(db().mDb.get(), refuseRootPages, nullptr);
    const std::string message =
        failureOf([&] { ExportToJson::delExportedRows(db()); }, ExportToJsonError::Case::delExportedRows);
    sqlite3_set_authorizer(db().mDb.get(), nullptr, nullptr);
    // The purge's error keeps the messages of the calls it went through as prefixes, outermost
    // first.
    EXPECT_EQ(message.rfind("Failed in getTableNames : Failed in selectSQL : ", 0), 0u) << message;
    EXPECT_EQ(scalar("SELECT count(*) FROM second;"), 4);
}

// When the application already holds a transaction, the purge neither commits nor ends it:
// autocommit stays off, and the application's ROLLBACK restores all four rows of second.
TEST_F(DeleteExportedRowsTest, RunsInsideATransactionTheApplicationHolds) {
    ExportToJson::setLastExportDate(db(), 5000);
    exec("BEGIN;");
    ExportToJson::delExportedRows(db());
    EXPECT_FALSE(sqlite3_get_autocommit(db().mDb.get()));
    exec("ROLLBACK;");
    EXPECT_EQ(scalar("SELECT count(*) FROM second;"), 4);
}

}  // namespace
