// Round trips between the import and the export: a description survives
// import and export unchanged, a partial export carries a database's changes
// to a copy, and an encrypted export imports again with the stored passphrase.
#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/values/BridgeJson.h"
#include "plugins/sqlite/DatabaseExport.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/ExportToJson.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/JsonSQLite.h"
#include "plugins/sqlite/json/UtilsJsonEncryption.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

namespace {

using nlohmann::json;

// Each case below feeds this description through the import. Its texts include a comma and quotes
// in "Ann, \"A\"", an apostrophe in "O'Neil" and a comma inside the quoted default 'n/a, none'.
// The photo blob is written as the byte array [1, 2, 255], and there are null cells. Every row
// carries last_modified 1000, which is below the dates 1500 and 2000 that the tests pass to the
// export.
const json shop = json::parse(R"json({
  "database": "shop", "version": 3, "encrypted": false, "mode": "full",
  "tables": [
    {"name": "users",
     "schema": [
       {"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
       {"column": "email", "value": "TEXT UNIQUE NOT NULL"},
       {"column": "name", "value": "TEXT DEFAULT 'n/a, none'"},
       {"column": "score", "value": "REAL"},
       {"column": "photo", "value": "BLOB"},
       {"column": "sql_deleted", "value": "BOOLEAN DEFAULT 0 CHECK (sql_deleted IN (0, 1))"},
       {"column": "last_modified", "value": "INTEGER DEFAULT (strftime('%s', 'now'))"}],
     "indexes": [{"name": "index_user_lower_name", "value": "lower(name)"},
                 {"name": "index_user_email_score", "value": "email, score", "mode": "UNIQUE"}],
     "values": [[1, "a@x", "Ann, \"A\"", 1.5, [1, 2, 255], 0, 1000],
                [2, "b@x", "O'Neil", null, null, 0, 1000],
                [3, "c@x", "Cy", 2.0, null, 0, 1000]]},
    {"name": "orders",
     "schema": [
       {"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
       {"column": "user_id", "value": "INTEGER"},
       {"column": "amount", "value": "REAL"},
       {"column": "sql_deleted", "value": "INTEGER DEFAULT 0"},
       {"column": "last_modified", "value": "INTEGER"},
       {"foreignkey": "user_id", "value": "REFERENCES users(id) ON DELETE CASCADE"},
       {"constraint": "CUN_user_amount", "value": "UNIQUE (user_id, amount)"}],
     "triggers": [{"name": "orders_no_negative", "timeevent": "BEFORE INSERT",
                   "condition": "WHEN NEW.amount < 0",
                   "logic": "BEGIN SELECT RAISE(ABORT, 'negative amount'); END"}],
     "values": [[1, 1, 5.5, 0, 1000], [2, 3, 10.0, 0, 1000]]}
  ],
  "views": [{"name": "user_totals",
             "value": "SELECT users.id, SUM(orders.amount) AS total FROM users JOIN orders ON orders.user_id = users.id GROUP BY users.id"}]
})json");

// Each database opened by a test is kept in databases_ until the fixture is destroyed. Because
// they are held by unique_ptr, the references that makeDatabase hands out stay valid even when the
// vector grows.
class RoundTripTest : public engine_test::DeviceFixture {
protected:
    // Opens or creates name + "SQLite.db" under root with the engine directly and marks it open by
    // hand. A non-empty passphrase makes the file encrypted and selects mode "secret"; an empty
    // one selects "no-encryption". With "shop" and "s3cret", for example, the path is
    // root/shopSQLite.db, opened with that passphrase.
    Database& makeDatabase(const std::string& name, const std::string& passphrase = "") {
        const std::string path = (root / (name + "SQLite.db")).string();
        const bool encrypted = !passphrase.empty();
        auto db = std::make_unique<Database>(DatabaseOptions{.dbName = name + "SQLite.db",
                                                             .dbVersion = 3,
                                                             .encrypted = encrypted,
                                                             .isEncryption = encrypted,
                                                             .mode = encrypted ? "secret" : "no-encryption",
                                                             .databaseLocation = root.string(),
                                                             .account = account,
                                                             .path = path});
        db->mDb = UtilsSQLCipher::openOrCreateDatabase(path, passphrase, false);
        // The handle was assigned directly rather than through an open call, so the open flag has
        // to be set here for the import and export to accept the database.
        db->isOpen = true;
        databases_.push_back(std::move(db));
        return *databases_.back();
    }

    // The description is parsed from JSON text and passed as the first ImportData argument, with
    // an empty second one. The encrypted test does the reverse and passes a decrypted dictionary
    // as the second argument.
    static void importText(Database& db, const std::string& text) {
        ImportFromJson::importFromJson(db, ImportData(JsonDescription::readJsonSQLiteArray(text), {}));
    }

    // A failing ASSERT here returns only from this helper, so the calling test keeps running after
    // the failure is reported.
    static void exec(Database& db, const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db.mDb.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.mDb.get());
    }

    // Rows come back as BridgeArray values, so the contents of two databases can be compared with
    // a single EXPECT_EQ.
    static std::vector<BridgeArray> rows(Database& db, const std::string& sql) {
        return ImportSql::queryRows(db.mDb.get(), sql, {});
    }

    // Serialises an export to JSON text, both to feed it back through importText and to compare
    // two exports as whole strings.
    static std::string text(const BridgeObject& object) { return toJson(BridgeValue(object)).dump(); }

    // The account under which UtilsSecret keeps the passphrase that encrypted exports use.
    const std::string account = "shop_PelloraSQLitePlugin";

private:
    std::vector<std::unique_ptr<Database>> databases_;
};

TEST_F(RoundTripTest, AFullExportImportsIntoAFreshDatabaseAndExportsTheSame) {
    Database& source = makeDatabase("shop");
    importText(source, shop.dump());
    // The last argument, 2000, is the export date. The partial test below shows that this date is
    // stored as the last export date.
    const BridgeObject first = ExportToJson::exportDatabase(source, "full", false, 2000);
    ASSERT_FALSE(first.empty());

    const BridgeArray& tables = *first.at("tables").getArray();
    ASSERT_EQ(tables.size(), 2u);
    // The export must reproduce the imported schema, index and value texts exactly, including the
    // quoted default and the blob written as the bytes [1, 2, 255].
    EXPECT_EQ(*tables[0].find("schema"), fromJson(shop["tables"][0]["schema"]));
    EXPECT_EQ(*tables[0].find("indexes"), fromJson(shop["tables"][0]["indexes"]));
    EXPECT_EQ(*tables[0].find("values"), fromJson(shop["tables"][0]["values"]));
    EXPECT_EQ(*tables[1].find("schema"), fromJson(shop["tables"][1]["schema"]));
    EXPECT_EQ(first.at("views"), fromJson(shop["views"]));

    Database& copy = makeDatabase("copy");
    importText(copy, text(first));
    BridgeObject second = ExportToJson::exportDatabase(copy, "full", false, 2000);
    // The copy's export names database "copy" rather than "shop". Taking the name from the first
    // export means any other difference fails the whole-text comparison.
    second["database"] = first.at("database");
    EXPECT_EQ(text(second), text(first));
}

TEST_F(RoundTripTest, APartialExportCarriesChangesAndSoftDeletesToACopy) {
    Database& source = makeDatabase("shop");
    importText(source, shop.dump());
    Database& copy = makeDatabase("copy");
    // The copy starts from a full export of the source, so afterwards the two hold the same rows.
    importText(copy, text(ExportToJson::exportDatabase(source, "full", false, 1500)));

    // sync_table's date 1500 marks the point from which the partial export looks for changes.
    // After it, user 1 is changed at 1600, user 2 is soft-deleted at 1700 and user 4 is inserted
    // at 1800, while every orders row stays at 1000.
    exec(source, "CREATE TABLE sync_table (id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);"
                 "INSERT INTO sync_table VALUES (1, 1500);"
                 "UPDATE users SET name = 'Ann B', last_modified = 1600 WHERE id = 1;"
                 "UPDATE users SET sql_deleted = 1, last_modified = 1700 WHERE id = 2;"
                 "INSERT INTO users VALUES (4, 'd@x', 'Di', NULL, NULL, 0, 1800);");
    const BridgeObject partial = ExportToJson::exportDatabase(source, "partial", false, 2000);
    const BridgeArray& tables = *partial.at("tables").getArray();
    ASSERT_EQ(tables.size(), 1u) << "orders did not change";
    // The three users rows touched after 1500 are the three values expected here. Rows still at
    // 1000, and the orders table as a whole, stay out of the partial export.
    EXPECT_EQ(tables[0].find("values")->getArray()->size(), 3u);

    // The copy's import removes the rows that the source keeps soft-deleted.
    importText(copy, text(partial));
    const std::string users = "SELECT id, email, name, score, photo, sql_deleted, last_modified FROM users";
    // The copy holds ids 1, 3 and 4, while the source still keeps id 2 flagged as deleted.
    // Filtering the source on sql_deleted = 0 makes the two sides comparable.
    EXPECT_EQ(rows(copy, users + " ORDER BY id;"), rows(source, users + " WHERE sql_deleted = 0 ORDER BY id;"));
    EXPECT_EQ(rows(copy, "SELECT id FROM users ORDER BY id;"), (std::vector<BridgeArray>{{1}, {3}, {4}}));
    // The date passed to the partial export, not the sync date 1500, becomes the last export date.
    EXPECT_EQ(ExportToJson::getLastExportDate(source), 2000);

    // The rows that the source only flagged as deleted are now removed from it for real, which
    // leaves it with the same ids as the copy.
    ExportToJson::delExportedRows(source);
    EXPECT_EQ(rows(source, "SELECT id FROM users ORDER BY id;"), (std::vector<BridgeArray>{{1}, {3}, {4}}));
}

TEST_F(RoundTripTest, AnEncryptedExportImportsWithTheStoredPassphrase) {
    // The passphrase has to be stored under the fixture's account before the encrypted export. The
    // last test shows the failure when none is found there.
    UtilsSecret::setPassphrase(account, "s3cret");
    Database& source = makeDatabase("shop", "s3cret");
    importText(source, shop.dump());
    // An encrypted export returns an object whose only member is expData.
    const BridgeObject envelope = ExportToJson::exportDatabase(source, "full", true, 2000);
    ASSERT_EQ(envelope.size(), 1u);
    const std::string* expData = envelope.at("expData").getString();
    ASSERT_NE(expData, nullptr);
    // Not the description in the clear, nor merely encoded (the Base64 text itself may hold any three letters).
    const auto sealed = base64Decode(*expData);
    // Decoding must succeed, so expData is valid Base64 text.
    ASSERT_TRUE(sealed);
    EXPECT_EQ(std::string(sealed->begin(), sealed->end()).find("\"Ann\""), std::string::npos);

    // Decrypting with the same account recovers the description. It also carries overwrite and
    // encrypted, both set to true.
    const BridgeObject decrypted = UtilsJson::decryptBase64ToDictionary(*expData, account);
    EXPECT_EQ(decrypted.at("overwrite"), BridgeValue(true));
    EXPECT_EQ(decrypted.at("encrypted"), BridgeValue(true));

    Database& copy = makeDatabase("copy");
    // The decrypted dictionary is imported as the second ImportData argument. The copy itself has
    // no passphrase and is not encrypted.
    ImportFromJson::importFromJson(copy, ImportData({}, decrypted));
    const BridgeObject plain = ExportToJson::exportDatabase(copy, "full", false, 2000);
    // Only tables and views are compared, because the decrypted object also holds flags and a
    // database name that a plain export of the copy does not.
    EXPECT_EQ(plain.at("tables"), decrypted.at("tables"));
    EXPECT_EQ(plain.at("views"), decrypted.at("views"));
}

TEST_F(RoundTripTest, AnEncryptedExportFailsWhenThePassphraseIsGone) {
    // This test stores no passphrase under the account. The expected failure text confirms that
    // none is found.
    Database& source = makeDatabase("shop", "s3cret");
    importText(source, shop.dump());
    // The sync table gives the export somewhere to keep its date, so the -1 checked at the end
    // reflects the failed encryption rather than a missing table.
    exec(source, "CREATE TABLE sync_table (id INTEGER PRIMARY KEY NOT NULL, sync_date INTEGER);");
    try {
        ExportToJson::exportDatabase(source, "full", true, 2000);
        // This is reached only when the export returns without throwing.
        FAIL() << "no failure";
    } catch (const UtilsJsonError& error) {
        EXPECT_TRUE(error.is(UtilsJsonError::Case::encryptDictionaryToBase64));
        EXPECT_EQ(error.message(), "No passphrase stored");
    }
    EXPECT_EQ(ExportToJson::getLastExportDate(source), -1) << "a failed encryption stores no export date";
}

}  // namespace
