// Importing descriptions: full and partial imports, atomicity on failure,
// hostile description text, cells and progress texts.
#include <gtest/gtest.h>

#include "ImportTestSupport.h"

using nlohmann::json;

namespace {

// Baseline full description for most tests: two tables with indexes, a user trigger, a foreign key
// given as a separate schema entry, three rows each and a view joining them.
json shopDescription() {
    // In orders, [1, 2, 3] and [] are byte arrays stored as blobs, and a null note stays NULL.
    return json::parse(R"json({
      "database": "shop", "version": 2, "encrypted": false, "mode": "full",
      "tables": [
        {"name": "users",
         "schema": [
           {"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
           {"column": "email", "value": "TEXT UNIQUE NOT NULL"},
           {"column": "name", "value": "TEXT"},
           {"column": "score", "value": "REAL"},
           {"column": "sql_deleted", "value": "BOOLEAN DEFAULT 0 CHECK (sql_deleted IN (0, 1))"},
           {"column": "last_modified", "value": "INTEGER DEFAULT (strftime('%s', 'now'))"}],
         "indexes": [{"name": "index_user_on_name", "value": "name"}],
         "values": [[1, "a@x", "Ann", 1.5, 0, 1000],
                    [2, "b@x", "Bob", 2.0, 0, 1000],
                    [3, "c@x", "Cy", null, 0, 1000]]},
        {"name": "orders",
         "schema": [
           {"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
           {"column": "user_id", "value": "INTEGER"},
           {"column": "amount", "value": "REAL"},
           {"column": "note", "value": "BLOB"},
           {"column": "sql_deleted", "value": "INTEGER DEFAULT 0"},
           {"column": "last_modified", "value": "INTEGER"},
           {"foreignkey": "user_id", "value": "REFERENCES users(id) ON DELETE CASCADE"}],
         "indexes": [{"name": "index_orders_user", "value": "user_id, id", "mode": "unique"}],
         "triggers": [{"name": "orders_no_negative", "timeevent": "BEFORE INSERT ON",
                       "condition": "WHEN NEW.amount < 0",
                       "logic": "BEGIN SELECT RAISE(ABORT, 'negative amount'); END"}],
         "values": [[1, 1, 5.5, [1, 2, 3], 0, 1000],
                    [2, 1, 5, [], 0, 1000],
                    [3, 2, 10, null, 0, 1000]]}
      ],
      "views": [{"name": "user_totals",
                 "value": "SELECT users.id, users.name, SUM(orders.amount) AS total FROM users JOIN orders ON orders.user_id = users.id GROUP BY users.id"}]
    })json");
}

// Partial description against shopDescription's rows, keyed by each row's first column; the test
// using it traces the resulting counts.
json partialUpdate() {
    // Version 3 replaces the stored user_version once the import succeeds.
    return json::parse(R"json({
      "database": "shop", "version": 3, "encrypted": false, "mode": "partial",
      "tables": [
        {"name": "users",
         "values": [[1, "a@x", "Ann B", 1.5, 0, 2000],
                    [2, "b@x", "Bob", 2.0, 0, 1000],
                    [3, "c@x", "Cy", null, 1, 1000],
                    [4, "d@x", "Di", null, 0, 2000],
                    [5, "e@x", "Ed", null, 1, 2000]]},
        {"name": "orders",
         "values": [[1, 1, 7, [1, 2, 3], 0, 1000],
                    [2, 1, 5, [], 0, 1000]]}
      ]
    })json");
}

// Adds the connection-state check every import must pass to the shared import fixture.
class ImportFromJsonTest : public ImportDatabaseTest {
protected:
    // After any import, successful or not: no transaction flagged on the wrapper, the connection
    // back in autocommit and foreign keys on.
    void expectCleanConnection() {
        EXPECT_FALSE(db().isAvailableTransaction);
        EXPECT_TRUE(sqlite3_get_autocommit(db().mDb.get()));
        EXPECT_EQ(scalar("PRAGMA foreign_keys;"), 1);
    }
};

TEST_F(ImportFromJsonTest, FullImportCreatesSchemaRowsAndViews) {
    // 6 is the three users plus the three orders; the schema statements count zero, as the first
    // progress text shows.
    EXPECT_EQ(import(shopDescription().dump()), 6);

    EXPECT_EQ(scalar("PRAGMA user_version;"), 2);
    EXPECT_EQ(rows("SELECT id, email, name, score FROM users ORDER BY id;"),
              (std::vector<BridgeArray>{{1, "a@x", "Ann", 1.5}, {2, "b@x", "Bob", 2.0}, {3, "c@x", "Cy", nullptr}}));
    // The stored 5 reads back as 5.0, and the empty array becomes a zero-length blob rather than
    // NULL, as the typeof check below confirms.
    EXPECT_EQ(rows("SELECT id, amount, note FROM orders ORDER BY id;"),
              (std::vector<BridgeArray>{{1, 5.5, BridgeArray{1, 2, 3}}, {2, 5.0, BridgeArray{}}, {3, 10.0, nullptr}}));
    EXPECT_EQ(rows("SELECT typeof(note) FROM orders WHERE id = 2;"), (std::vector<BridgeArray>{{"blob"}}));
    EXPECT_TRUE(hasObject("index", "index_user_on_name"));
    EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name='index_orders_user';"),
              (std::vector<BridgeArray>{{"CREATE UNIQUE INDEX index_orders_user ON orders (user_id, id)"}}));
    EXPECT_TRUE(hasObject("trigger", "orders_no_negative"));
    // Both tables have id, last_modified and sql_deleted, so each gets the automatic last-modified
    // trigger.
    EXPECT_TRUE(hasObject("trigger", "users_trigger_last_modified"));
    EXPECT_TRUE(hasObject("trigger", "orders_trigger_last_modified"));
    // User 3 has no orders, so the inner join leaves it out; user 1 totals 5.5 + 5 = 10.5.
    EXPECT_EQ(rows("SELECT id, total FROM user_totals ORDER BY id;"),
              (std::vector<BridgeArray>{{1, 10.5}, {2, 10.0}}));
    expectCleanConnection();

    // One text for the schema, one per table with its position out of the total, then the final
    // count.
    EXPECT_EQ(progress_, (std::vector<std::string>{
                             "Import: Schema creation completed changes: 0",
                             "Import: Table users data creation completed 1/2 ...",
                             "Import: Table orders data creation completed 2/2 ...",
                             "Import: Tables data creation completed changes: 6",
                         }));
}

TEST_F(ImportFromJsonTest, FullImportReplacesEverythingButTheSyncTableAndWorkTables) {
    // sync_table and _TEMP_work must survive the replacement; old_stuff gets 2000 blobs of 200
    // bytes so its drop frees many pages.
    exec("CREATE TABLE sync_table (id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);"
         "INSERT INTO sync_table (sync_date) VALUES (77);"
         "CREATE TABLE old_stuff (x);"
         "CREATE TABLE syncXtable (x);"
         "CREATE TABLE _TEMP_work (x);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
         " INSERT INTO old_stuff SELECT randomblob(200) FROM n;"
         "CREATE VIEW old_view AS SELECT x FROM old_stuff;");
    import(shopDescription().dump());
    // The pages of the dropped table were reclaimed after the commit.
    EXPECT_EQ(scalar("PRAGMA freelist_count;"), 0);
    EXPECT_FALSE(hasObject("table", "old_stuff"));
    // A name differing from sync_table in one character is dropped like any other table.
    EXPECT_FALSE(hasObject("table", "syncXtable"));  // only the synchronisation table itself stays
    EXPECT_TRUE(hasObject("table", "_TEMP_work"));
    EXPECT_FALSE(hasObject("view", "old_view"));
    // The kept sync_table still holds its row with the stored value.
    EXPECT_EQ(scalar("SELECT sync_date FROM sync_table WHERE id = 1;"), 77);
}

TEST_F(ImportFromJsonTest, PartialImportInsertsUpdatesAndDeletesByKey) {
    import(shopDescription().dump());
    // Cleared so that the check below holds only this import's texts.
    progress_.clear();

    // Updates: user 1 (name) and order 1 (stored 5.5, incoming 7). Equal rows
    // (2.0 against 2, 5.0 against 5, empty blob) are left alone. User 3 is
    // marked deleted; users 4 and 5 are new (5 arrives already marked).
    EXPECT_EQ(import(partialUpdate().dump()), 5);

    // The 5 traced: user 1 updated, user 3 deleted, users 4 and 5 inserted, order 1 updated.
    EXPECT_EQ(rows("SELECT id, name, sql_deleted, last_modified FROM users ORDER BY id;"),
              (std::vector<BridgeArray>{{1, "Ann B", 0, 2000}, {2, "Bob", 0, 1000}, {4, "Di", 0, 2000},
                                        {5, "Ed", 1, 2000}}));
    // Order 3 is not in the description and stays: partial mode removes only rows it is sent as
    // deleted.
    EXPECT_EQ(rows("SELECT id, amount FROM orders ORDER BY id;"),
              (std::vector<BridgeArray>{{1, 7.0}, {2, 5.0}, {3, 10.0}}));
    // The partial description's version is written too.
    EXPECT_EQ(scalar("PRAGMA user_version;"), 3);
    expectCleanConnection();
    EXPECT_EQ(progress_, (std::vector<std::string>{
                             "Import: Schema creation completed changes: 0",
                             "Import: Table users data creation completed 1/2 ...",
                             "Import: Table orders data creation completed 2/2 ...",
                             "Import: Tables data creation completed changes: 5",
                         }));

    // The same partial description again changes nothing more than the
    // insert-or-delete churn of the rows marked deleted: user 3 (gone) is
    // inserted again, user 5 (stored) is deleted.
    EXPECT_EQ(import(partialUpdate().dump()), 2);
    // A second run swaps the two marked rows: user 3, gone, comes back as a tombstone, and stored
    // user 5 is deleted.
    EXPECT_EQ(rows("SELECT id, sql_deleted FROM users WHERE id IN (3, 5) ORDER BY id;"),
              (std::vector<BridgeArray>{{3, 1}}));

    // Rows equal to their stored copies write nothing.
    json again = partialUpdate();
    // Exactly the stored rows; order 1's 7.0 equals the stored 7, so neither row is written.
    again["tables"][0]["values"] = json::array({json::array({1, "a@x", "Ann B", 1.5, 0, 2000})});
    again["tables"][1]["values"] = json::array({json::array({1, 1, 7.0, json::array({1, 2, 3}), 0, 1000})});
    EXPECT_EQ(import(again.dump()), 0);
}

// A change to the full description and the failure it must cause.
struct FailingImport {
    std::string name;
    // Edits one element of a copy of shopDescription.
    std::function<void(json&)> change;
    ImportFromJsonError::Case errorCase;
    // A substring the error message must contain.
    std::string messagePart;
};

// Runs each FailingImport as its own test over the shared fixture.
class ImportFailureLeavesDatabase : public ImportFromJsonTest,
                                    public testing::WithParamInterface<FailingImport> {};

// The baseline is imported, then a table and a version the description lacks are added, so a full
// replacement that escaped the rollback would show.
TEST_P(ImportFailureLeavesDatabase, ExactlyAsItWas) {
    import(shopDescription().dump());
    exec("CREATE TABLE keep (x TEXT); INSERT INTO keep VALUES ('kept'); PRAGMA user_version = 5;");
    const auto before = snapshot();
    progress_.clear();

    json failing = shopDescription();
    // 9 differs from the stored 5, so a version written by the failing import would be a change.
    failing["version"] = 9;
    GetParam().change(failing);
    try {
        import(failing.dump());
        FAIL() << "import succeeded";
    } catch (const ImportFromJsonError& error) {
        EXPECT_EQ(error.errorCase(), GetParam().errorCase) << error.message();
        EXPECT_NE(error.message().find(GetParam().messagePart), std::string::npos) << error.message();
    }
    // The keep table, the version and the earlier tables must all match the state before the
    // import.
    EXPECT_EQ(snapshot(), before);
    expectCleanConnection();
    // The final completion text is never reported for a failed import.
    for (const auto& text : progress_) EXPECT_EQ(text.find("Tables data creation completed"), std::string::npos);
}

using Case = ImportFromJsonError::Case;
// Row indexes in messages are zero-based: values[1] is "row 1". Code 19 is SQLITE_CONSTRAINT, from
// row 1 reusing id 1. A version of 1 << 40 does not fit the 32-bit user_version. The extra value
// lands on users row 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFailureLeavesDatabase,
    testing::Values(
        FailingImport{"DuplicateKeyInTheMiddle",
                      [](json& d) { d["tables"][0]["values"][1][0] = 1; }, Case::createDatabaseData,
                      "Error: prepareSQL finalize failed rc: 19 message: UNIQUE constraint failed: users.id"},
        FailingImport{"TriggerRejectsARow",
                      [](json& d) { d["tables"][1]["values"][1][2] = -1; }, Case::createDatabaseData,
                      "negative amount"},
        FailingImport{"ObjectCell",
                      [](json& d) { d["tables"][1]["values"][1][3] = json::object({{"a", 1}}); },
                      Case::createDatabaseData, "Table \"orders\" row 1 column \"note\""},
        FailingImport{"FailingView",
                      [](json& d) { d["views"].push_back({{"name", "broken"}, {"value", "SELEC 1"}}); },
                      Case::createViews, "Error: execute failed rc: 1 message: near \"SELEC\": syntax error"},
        FailingImport{"ViewWithoutSelect",
                      [](json& d) { d["views"].push_back({{"name", "empty"}, {"value", ""}}); }, Case::createViews,
                      "no name and value"},
        FailingImport{"HostileColumnType",
                      [](json& d) { d["tables"][0]["schema"][1]["value"] = "INTEGER); DROP TABLE keep; --"; },
                      Case::createDatabaseSchema, "more than one statement"},
        FailingImport{"HostileTriggerLogic",
                      [](json& d) {
                          // Ends the trigger body and adds a second statement after it, which the
                          // single-statement rule rejects.
                          d["tables"][1]["triggers"][0]["logic"] = "BEGIN SELECT 1; END; DROP TABLE keep";
                      },
                      Case::createDatabaseSchema, "more than one statement"},
        FailingImport{"HostileView",
                      [](json& d) { d["views"][0]["value"] = "SELECT 1; DROP TABLE keep"; }, Case::createViews,
                      "more than one statement"},
        FailingImport{"TableNameNotAnIdentifier",
                      [](json& d) { d["tables"][1]["name"] = "orders (x); DROP TABLE keep; --"; },
                      Case::createDatabaseSchema, "Table \"orders (x); DROP TABLE keep; --\""},
        FailingImport{"ColumnNameNotAnIdentifier",
                      [](json& d) { d["tables"][0]["schema"][2]["column"] = "full name"; },
                      Case::createDatabaseSchema, "Table \"users\": column name \"full name\""},
        FailingImport{"NameStartingWithADigit", [](json& d) { d["tables"][0]["name"] = "1users"; },
                      Case::createDatabaseSchema, "Table \"1users\""},
        FailingImport{"BadSchemaStatement",
                      [](json& d) { d["tables"][1]["schema"][2]["value"] = "REAL REFERENCES ("; },
                      Case::createDatabaseSchema, "importFromJson:  Error: execute failed rc: 1 message: "},
        FailingImport{"VersionOutOfRange", [](json& d) { d["version"] = 1LL << 40; }, Case::createDatabaseSchema,
                      "out of range"},
        FailingImport{"RowWithMoreValuesThanColumns",
                      [](json& d) { d["tables"][0]["values"][2].push_back("extra"); }, Case::createDatabaseData,
                      "more values than the table has columns"}),
    [](const testing::TestParamInfo<FailingImport>& info) { return info.param.name; });

// query_only makes the first write, the version, fail; the message carries an empty engine detail.
TEST_F(ImportFromJsonTest, AVersionThatCannotBeSetFailsWithTheEngineWording) {
    exec("PRAGMA query_only = ON;");
    try {
        import(shopDescription().dump());
        FAIL() << "import succeeded";
    } catch (const ImportFromJsonError& error) {
        EXPECT_EQ(error.errorCase(), ImportFromJsonError::Case::createDatabaseSchema);
        EXPECT_EQ(error.message(), "importFromJson:  Error Set Version: ");
    }
    // Writes are allowed again before the checks.
    exec("PRAGMA query_only = OFF;");
    // Neither the version nor any table of the description was written.
    EXPECT_EQ(scalar("PRAGMA user_version;"), 0);
    EXPECT_FALSE(hasObject("table", "users"));
    expectCleanConnection();
}

// Called directly in partial mode, the look-up of stored row 1 in a missing table fails, and the
// message keeps the reader's wording.
TEST_F(ImportFromJsonTest, StoredRowReadFailuresCarryTheReadersWording) {
    try {
        ImportFromJson::createRowStatement(db(), {{"pos", 0}, {"mode", "partial"}, {"tableName", "nowhere"}}, {1, "b"},
                                           {"id", "name"});
        FAIL();
    } catch (const ImportFromJsonError& error) {
        EXPECT_EQ(error.message(),
                  "isIdExists: Failed in selectSQL : Error: querySQL prepare failed rc: 1 message: no such table: "
                  "nowhere");
    }
}

// Each case breaks the partial description after earlier rows were written, which must be undone.
TEST_F(ImportFromJsonTest, PartialFailuresRollBackEarlierRows) {
    import(shopDescription().dump());
    const auto before = snapshot();
    struct Case {
        std::function<void(json&)> change;
        std::string messagePart;
    };
    // The first case cuts users row 1 to five values against six columns; the second appends a
    // table with rows but no schema, after users and orders were written.
    const std::vector<Case> cases = {
        {[](json& d) { d["tables"][0]["values"][1] = json::array({2, "b@x", "Bob", 2.0, 0}); },
         "CheckValues Both arrays not the same length"},
        {[](json& d) { d["tables"].push_back({{"name", "ghost"}, {"values", json::array({json::array({1})})}}); },
         "createTableData: Table ghost does not exist"},
    };
    // Each case is checked against the same snapshot taken after the full import.
    for (const auto& c : cases) {
        json failing = partialUpdate();
        c.change(failing);
        try {
            import(failing.dump());
            ADD_FAILURE() << "import succeeded for " << c.messagePart;
        } catch (const ImportFromJsonError& error) {
            EXPECT_EQ(error.errorCase(), ImportFromJsonError::Case::createDatabaseData);
            EXPECT_NE(error.message().find(c.messagePart), std::string::npos) << error.message();
        }
        EXPECT_EQ(snapshot(), before) << c.messagePart;
        expectCleanConnection();
    }
}

// label is the first column and id, the primary key, the second, so keying follows column order,
// not the key.
TEST_F(ImportFromJsonTest, PartialRowsAreKeyedByTheFirstColumnAndTablesWithoutRowsAreNotLookedUp) {
    exec("CREATE TABLE tags (label TEXT NOT NULL, id INTEGER PRIMARY KEY, uses INTEGER);"
         "INSERT INTO tags VALUES ('red', 1, 5);");
    // "red" is found by its label and updated although its id (the primary
    // key) changes; "ghost" has neither schema nor rows and is never asked for.
    EXPECT_EQ(import(R"json({"database": "d", "version": 1, "encrypted": false, "mode": "partial",
        "tables": [{"name": "tags", "values": [["red", 7, 6], ["blue", 2, 1]]}, {"name": "ghost"}]})json"),
              2);
    // red now has id 7 and uses 6, blue is new: 2 changes.
    EXPECT_EQ(rows("SELECT label, id, uses FROM tags ORDER BY id;"),
              (std::vector<BridgeArray>{{"blue", 2, 1}, {"red", 7, 6}}));
    // A table entry with neither schema nor rows creates nothing.
    EXPECT_FALSE(hasObject("table", "ghost"));
    expectCleanConnection();
}

TEST_F(ImportFromJsonTest, HostileTextCannotAddStatements) {
    // Stands for data a dropped statement would destroy.
    exec("CREATE TABLE keep (x TEXT); INSERT INTO keep VALUES ('kept');");
    // Each text would make a valid statement list if statements were run as
    // a script; with nothing else failing, only the single-statement rule
    // stops it.
    const std::vector<std::string> descriptions = {
        R"json({"database": "d", "version": 1, "encrypted": false, "mode": "partial", "tables": [{"name": "extra",
            "schema": [{"column": "a", "value": "INTEGER); DROP TABLE keep; --"}]}]})json",
        R"json({"database": "d", "version": 1, "encrypted": false, "mode": "partial", "tables": [{"name": "extra",
            "schema": [{"column": "a", "value": "INTEGER"}],
            "indexes": [{"name": "ix", "value": "a); DROP TABLE keep; --"}]}]})json",
        R"json({"database": "d", "version": 1, "encrypted": false, "mode": "partial", "tables": [{"name": "extra",
            "schema": [{"column": "a", "value": "INTEGER"}],
            "triggers": [{"name": "tr", "timeevent": "AFTER INSERT", "logic": "BEGIN SELECT 1; END; DROP TABLE keep"}]}]})json",
        R"json({"database": "d", "version": 1, "encrypted": false, "mode": "partial", "tables": [],
            "views": [{"name": "v", "value": "SELECT 1; DROP TABLE keep"}]})json",
    };
    // Each text on its own: keep must stay intact, and extra must be absent even where its CREATE
    // TABLE was valid, since the failure undoes it.
    for (const auto& text : descriptions) {
        try {
            import(text);
            ADD_FAILURE() << "imported: " << text;
        } catch (const ImportFromJsonError& error) {
            EXPECT_NE(error.message().find("more than one statement"), std::string::npos) << error.message();
        }
        EXPECT_EQ(rows("SELECT x FROM keep;"), (std::vector<BridgeArray>{{"kept"}}));
        EXPECT_FALSE(hasObject("table", "extra"));
    }
}

TEST_F(ImportFromJsonTest, ForeignKeysAreOffDuringTheImportAndOnAfterIt) {
    // Orders come first and reference users that are not written yet.
    json description = shopDescription();
    // Swapped so that orders are inserted before the users they reference.
    std::swap(description["tables"][0], description["tables"][1]);
    import(description.dump());
    // All three orders were written although their users did not exist yet.
    EXPECT_EQ(scalar("SELECT count(*) FROM orders;"), 3);
    expectCleanConnection();
    // After the import foreign keys are enforced again: user 99 does not exist, so this insert
    // fails.
    EXPECT_NE(sqlite3_exec(db().mDb.get(), "INSERT INTO orders (id, user_id) VALUES (9, 99);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
}

TEST_F(ImportFromJsonTest, DecryptedDictionaryImportsLikeADescription) {
    // Builds ImportData directly from Bridge values, without JSON text, as a decrypted dictionary
    // arrives.
    auto rawDescription = [](BridgeArray rows) {
        BridgeArray schema = {BridgeObject{{"column", "id"}, {"value", "INTEGER PRIMARY KEY"}},
                              BridgeObject{{"column", "flag"}, {"value", "INTEGER"}},
                              BridgeObject{{"column", "data"}, {"value", "BLOB"}}};
        return ImportData({}, {{"database", "d"}, {"version", 4}, {"encrypted", true}, {"mode", "full"},
                               {"tables", BridgeArray{BridgeObject{{"name", "t"}, {"schema", schema},
                                                                   {"values", std::move(rows)}}}}});
    };
    // true and false store as 1 and 0, and a Bridge array of numbers becomes a blob.
    EXPECT_EQ(ImportFromJson::importFromJson(db(), rawDescription({BridgeArray{1, true, BridgeArray{1, 2}},
                                                                   BridgeArray{2, false, nullptr}})),
              2);
    EXPECT_EQ(rows("SELECT id, flag, data FROM t ORDER BY id;"),
              (std::vector<BridgeArray>{{1, 1, BridgeArray{1, 2}}, {2, 0, nullptr}}));
    EXPECT_EQ(scalar("PRAGMA user_version;"), 4);

    const auto before = snapshot();
    try {
        // Row 1 holds an array inside the byte array; row 0 (id 3), written before it, must be
        // undone.
        ImportFromJson::importFromJson(db(), rawDescription({BridgeArray{3, 1, nullptr},
                                                             BridgeArray{4, 1, BridgeArray{BridgeArray{1}}}}));
        FAIL();
    } catch (const ImportFromJsonError& error) {
        EXPECT_EQ(error.message(),
                  "Table \"t\" row 1 column \"data\": value is not a text, number, byte array or null");
    }
    // The failed second full import leaves the first import's rows and version.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportFromJsonTest, BooleansAndNegativeKeysImport) {
    import(R"json({"database": "d", "version": 1, "encrypted": false, "mode": "full",
        "tables": [{"name": "flags",
                    "schema": [{"column": "id", "value": "INTEGER PRIMARY KEY"}, {"column": "flag", "value": "INTEGER"}],
                    "values": [[-5, true], [-6, false], [-7, null]]}]})json");
    // Negative keys, booleans as 1 and 0, and null are kept.
    EXPECT_EQ(rows("SELECT id, flag FROM flags ORDER BY id DESC;"),
              (std::vector<BridgeArray>{{-5, 1}, {-6, 0}, {-7, nullptr}}));
}

// The key column is uid, not id, so the automatic trigger is not created.
TEST_F(ImportFromJsonTest, LastModifiedTriggerNeedsAnIdColumn) {
    import(R"json({"database": "d", "version": 1, "encrypted": false, "mode": "full",
        "tables": [{"name": "things",
                    "schema": [{"column": "uid", "value": "INTEGER PRIMARY KEY"},
                               {"column": "last_modified", "value": "INTEGER"},
                               {"column": "sql_deleted", "value": "INTEGER"}],
                    "values": [[1, 10, 0]]}]})json");
    // Without the trigger the update below runs without error.
    EXPECT_FALSE(hasObject("trigger", "things_trigger_last_modified"));
    // Updating the row still works (a trigger naming a missing id would fail it).
    exec("UPDATE things SET last_modified = 5 WHERE uid = 1;");
}

TEST_F(ImportFromJsonTest, LastModifiedTriggerKeepsTheDateFromGoingBack) {
    import(shopDescription().dump());
    // 10 is below the stored 1000, so the trigger fires and replaces the stamp with the current
    // time.
    exec("UPDATE users SET last_modified = 10 WHERE id = 1;");
    EXPECT_GT(scalar("SELECT last_modified FROM users WHERE id = 1;"), 1000000000);
}

TEST_F(ImportFromJsonTest, ViewsOnlyImportAndEmptyDescription) {
    // An empty description returns 0 and writes nothing.
    EXPECT_EQ(ImportFromJson::importFromJson(db(), ImportData({}, {})), 0);
    // Views without tables: the view is created, the count is 0 and no progress texts are
    // reported.
    ImportData viewsOnly({}, {{"views", BridgeArray{BridgeObject{{"name", "one"}, {"value", "SELECT 1 AS x"}}}}});
    EXPECT_EQ(ImportFromJson::importFromJson(db(), viewsOnly), 0);
    EXPECT_EQ(rows("SELECT x FROM one;"), (std::vector<BridgeArray>{{1}}));
    EXPECT_TRUE(progress_.empty());
    expectCleanConnection();
}

TEST_F(ImportFromJsonTest, AnOpenTransactionIsRefusedUntouched) {
    import(shopDescription().dump());
    // A real transaction opened and flagged on the wrapper; the import must refuse it.
    exec("BEGIN TRANSACTION;");
    db().isAvailableTransaction = true;
    EXPECT_THROW(import(shopDescription().dump()), ImportFromJsonError);
    // The import neither committed nor rolled back the caller's transaction.
    EXPECT_FALSE(sqlite3_get_autocommit(db().mDb.get()));
    exec("ROLLBACK;");
}

TEST_F(ImportFromJsonTest, AClosedConnectionFailsBeforeAnyChange) {
    // With the wrapper marked closed, enabling foreign keys, the import's first step, fails before
    // any schema change.
    db().isOpen = false;
    try {
        import(shopDescription().dump());
        FAIL();
    } catch (const UtilsSQLCipherError& error) {
        EXPECT_EQ(error.errorCase(), UtilsSQLCipherError::Case::setForeignKeyConstraintsEnabled);
        EXPECT_NE(error.message().find("Database not opened"), std::string::npos);
    }
    // Reopened so the check and teardown use the connection again.
    db().isOpen = true;
    EXPECT_FALSE(hasObject("table", "users"));
}

TEST(ImportStatements, TableIndexAndTriggerTexts) {
    // Plain columns, a foreign key given by its third field and a raw constraint object.
    std::vector<ImportColumn> columns = {
        ImportColumn({JsonColumn{"id", "INTEGER PRIMARY KEY NOT NULL", std::nullopt, std::nullopt}}, {}),
        ImportColumn({JsonColumn{"name", "TEXT", std::nullopt, std::nullopt}}, {}),
        ImportColumn({JsonColumn{std::nullopt, "REFERENCES users(id) ON DELETE CASCADE", "uid", std::nullopt}}, {}),
        ImportColumn({}, {{"constraint", "c1"}, {"value", "UNIQUE (name)"}}),
    };
    // Column definitions are joined by commas without spaces; without the trigger columns only the
    // table statement is produced.
    EXPECT_EQ(ImportFromJson::createTableStatements(columns, "t"),
              (std::vector<std::string>{"CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY NOT NULL,name TEXT,"
                                        "FOREIGN KEY (uid) REFERENCES users(id) ON DELETE CASCADE,"
                                        "CONSTRAINT c1 UNIQUE (name));"}));

    // The automatic trigger needs last_modified, sql_deleted and id, exactly spelled.
    auto column = [](const char* name) { return ImportColumn({JsonColumn{name, "INTEGER", {}, {}}}, {}); };
    // The trigger is appended after the CREATE TABLE statement, so back() reads it.
    EXPECT_EQ(ImportFromJson::createTableStatements({column("id"), column("last_modified"), column("sql_deleted")}, "t")
                  .back(),
              "CREATE TRIGGER IF NOT EXISTS t_trigger_last_modified AFTER UPDATE ON t FOR EACH ROW WHEN "
              "NEW.last_modified < OLD.last_modified BEGIN UPDATE t SET last_modified = (strftime('%s','now')) "
              "WHERE id=OLD.id; END;");
    // Each set lacks one of the three names in exact spelling, so only the table statement comes
    // back.
    for (const auto& set : std::vector<std::vector<ImportColumn>>{
             {column("id"), column("Last_Modified"), column("sql_deleted")},
             {column("id"), column("last_modified")},
             {column("uid"), column("last_modified"), column("sql_deleted")}})
        EXPECT_EQ(ImportFromJson::createTableStatements(set, "t").size(), 1u);

    auto index = [](const char* mode) { return ImportIndex({JsonIndex{"ix", "a, b", std::string(mode)}}, {}); };
    // mode is compared with "unique" without letter case; an empty or other mode gives a plain
    // index.
    EXPECT_EQ(ImportFromJson::createIndexStatements({index("unique"), index("Unique"), index(""), index("other")}, "t"),
              (std::vector<std::string>{"CREATE UNIQUE INDEX IF NOT EXISTS ix ON t (a, b);",
                                        "CREATE UNIQUE INDEX IF NOT EXISTS ix ON t (a, b);",
                                        "CREATE INDEX IF NOT EXISTS ix ON t (a, b);",
                                        "CREATE INDEX IF NOT EXISTS ix ON t (a, b);"}));

    // Builds a trigger named tr with a fixed body.
    auto trigger = [](const char* timeevent, std::optional<std::string> condition) {
        return ImportTrigger({JsonTrigger{"tr", timeevent, condition, "BEGIN SELECT 1; END"}}, {});
    };
    // A trailing ON is dropped and re-added with the table, whatever its case, keeping the rest as
    // given; "AFTER UPDATE" gets it too, and no condition leaves two spaces before the body.
    EXPECT_EQ(ImportFromJson::createTriggerStatements(
                  {trigger("AFTER UPDATE ON", "WHEN 1"), trigger("before insert on", {}), trigger("AFTER UPDATE", {})},
                  "t"),
              (std::vector<std::string>{"CREATE TRIGGER IF NOT EXISTS tr AFTER UPDATE ON t WHEN 1 BEGIN SELECT 1; END;",
                                        "CREATE TRIGGER IF NOT EXISTS tr before insert ON t  BEGIN SELECT 1; END;",
                                        "CREATE TRIGGER IF NOT EXISTS tr AFTER UPDATE ON t  BEGIN SELECT 1; END;"}));
}

TEST_F(ImportFromJsonTest, RowStatementContextAndKeys) {
    // One stored row with id 1, live, for partial-mode look-ups.
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, sql_deleted INTEGER); INSERT INTO t VALUES (1, 'a', 0);");
    const std::vector<std::string> names = {"id", "name", "sql_deleted"};
    struct Case {
        BridgeObject context;
        ImportRow row;
        std::string expected;  // statement, or the failure message
    };
    // Missing or non-string context fields fail; full mode always inserts; in partial mode the
    // unknown id 2 is inserted even though marked, the stored live id 1 is updated keyed by id,
    // and a marked one deleted; a key of 1.0 is not found; an empty row or one shorter than the
    // names has no value.
    const std::vector<Case> cases = {
        {{{"mode", "full"}, {"tableName", "t"}}, {1}, "createRowStatement: data is missing pos"},
        {{{"pos", 0}, {"mode", 1}, {"tableName", "t"}}, {1}, "createRowStatement: data is missing mode"},
        {{{"pos", 0}, {"mode", "full"}}, {1}, "createRowStatement: data is missing tableName"},
        {{{"pos", 0}, {"mode", "full"}, {"tableName", "t"}}, {1, "a", 0},
         "INSERT INTO \"t\" (\"id\",\"name\",\"sql_deleted\") VALUES (?,?,?);"},
        {{{"pos", 0}, {"mode", "partial"}, {"tableName", "t"}}, {2, "b", 1},
         "INSERT INTO \"t\" (\"id\",\"name\",\"sql_deleted\") VALUES (?,?,?);"},
        {{{"pos", 0}, {"mode", "partial"}, {"tableName", "t"}}, {1, "b", 0},
         "UPDATE \"t\" SET \"id\" = ?,\"name\" = ?,\"sql_deleted\" = ? WHERE \"id\" = ?;"},
        {{{"pos", 0}, {"mode", "partial"}, {"tableName", "t"}}, {1, "b", 1}, "DELETE FROM \"t\" WHERE \"id\" = ?;"},
        {{{"pos", 0}, {"mode", "partial"}, {"tableName", "t"}}, {1.0, "b", 1},
         "importFromJson: Table t values row[0]does not exist"},
        {{{"pos", 3}, {"mode", "partial"}, {"tableName", "t"}}, {}, "createRowStatement: Table t row 3 has no value"},
        {{{"pos", 0}, {"mode", "partial"}, {"tableName", "t"}}, {1, "b"},
         "createRowStatement: Table t row 0 has no value for sql_deleted"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            // names gives the column order the statement uses.
            outcome = ImportFromJson::createRowStatement(db(), c.context, c.row, names);
        } catch (const ImportFromJsonError& error) {
            // Every failure here shares one error case, including the look-up for the key 1.0.
            EXPECT_EQ(error.errorCase(), ImportFromJsonError::Case::createRowStatement);
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

}  // namespace
