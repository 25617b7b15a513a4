// The database plugin's status, secret, JSON, synchronisation and upgrade
// statement methods over the transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// "true", "false" or the rejection's message.
std::string answerOf(const json& answer) {
    // Without "result" the call was refused, so the refusal's own text comes back in place of a
    // boolean. A success holds the boolean one level down, under result.result. That is why the
    // cases below can mix "true" and "false" with error messages in one column.
    if (!answer.contains("result")) return rejection(answer);
    return answer["result"]["result"].get<bool>() ? "true" : "false";
}

// Every test hands its settings, such as iosIsEncryption and iosKeychainPrefix, to the plugin
// named PelloraSQLite through this wrapper.
json configuration(json databaseSettings) { return pluginConfiguration("PelloraSQLite", std::move(databaseSettings)); }

// The device root is shared by the runs of one test.
class SqliteMethodsE2E : public DeviceRootTest {
protected:
    // The prefix names the temporary device root. Its documents folder holds the database files,
    // named by the database followed by "SQLite.db", as the checks on keyedSQLite.db and
    // garbageSQLite.db show.
    SqliteMethodsE2E() : DeviceRootTest("pellora-sqlite-e2e-") {}

    // Starts a program on the shared root and returns it by reference. A later start in the same
    // test runs against the files that the earlier program left there.
    ProgramHarness& start(json databaseSettings) {
        ProgramHarness::Options options;
        options.configuration = configuration(std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }


    // A database with one table, closed again; keyed with the stored passphrase when encrypted.
    void makeDatabase(ProgramHarness& program, const std::string& name, bool encrypted) {
        json options{{"database", name}};
        // Mode "secret" makes the connection use the passphrase stored by setEncryptionSecret. The
        // tests store one before they make an encrypted database.
        if (encrypted) options.update({{"encrypted", true}, {"mode", "secret"}});
        // In a void helper an ASSERT failure only returns from the helper. The calling test goes
        // on and fails at its own later checks.
        ASSERT_EQ(program.call("PelloraSQLite.createConnection", options)["result"], json::object());
        ASSERT_EQ(program.call("PelloraSQLite.open", {{"database", name}})["result"], json::object());
        ASSERT_TRUE(program.call("PelloraSQLite.execute", {{"database", name}, {"statements", "CREATE TABLE t(a);"}})
                        .contains("result"));
        // Closing the connection leaves a closed file on disk, so the status checks later in the
        // test meet a database that is not open.
        ASSERT_EQ(program.call("PelloraSQLite.closeConnection", {{"database", name}})["result"], json::object());
    }
};

TEST_F(SqliteMethodsE2E, StatusByKindOfFile) {
    auto& program = start({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
    ASSERT_EQ(program.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "stored"}})["result"], json::object());
    makeDatabase(program, "plain", false);
    makeDatabase(program, "keyed", true);
    // The name follows the plugin's file pattern, so "garbage" names an existing file that holds
    // plain text rather than a database.
    std::ofstream(documents() / "garbageSQLite.db") << "not a database, only some text that is long enough";
    // Connections are made for all four names, including "missing", which has no file. "other" is
    // deliberately left without a connection, so isDBExists refuses it outright instead of
    // answering false.
    for (const char* name : {"plain", "keyed", "garbage", "missing"}) {
        program.call("PelloraSQLite.createConnection", {{"database", name}});
    }

    // Each text field is the answerOf result expected from the method of that name. The row
    // "keyed.db" shows that a trailing ".db" names the same database as "keyed".
    struct Case {
        const char* database;
        const char* isDatabase;
        const char* isDatabaseEncrypted;
        const char* isDBExists;
    } cases[] = {
        {"plain", "true", "false", "true"},
        {"keyed.db", "true", "true", "true"},
        {"missing", "false", "isDatabaseEncrypted: Database does not exist", "false"},
        {"garbage", "true", "isDatabaseEncrypted: Database unknown", "true"},
        {"other", "false", "isDatabaseEncrypted: Database does not exist", "isDBExists: Connection to other not available"},
    };
    // The database name is streamed into each failure message, so a failing row of the table can
    // be identified.
    for (const auto& c : cases) {
        const json database{{"database", c.database}};
        EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDatabase", database)), c.isDatabase) << c.database;
        EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDatabaseEncrypted", database)), c.isDatabaseEncrypted)
            << c.database;
        EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDBExists", database)), c.isDBExists) << c.database;
    }

    EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDBOpen", {{"database", "plain"}})), "false");
    // getVersion needs an open connection. The connection made above is only created, so this call
    // is refused, which matches isDBOpen answering false just before.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.getVersion", {{"database", "plain"}})),
              "GetVersion: Failed in getVersion database not opened");
    ASSERT_EQ(program.call("PelloraSQLite.open", {{"database", "plain"}})["result"], json::object());
    EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDBOpen", {{"database", "plain"}})), "true");
    // After open, getTableList answers the one table t that makeDatabase created.
    EXPECT_EQ(program.call("PelloraSQLite.getTableList", {{"database", "plain"}})["result"],
              (json{{"values", {"t"}}}));

    // With readonly set, the refusal comes before any attempt to open the file.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.deleteDatabase", {{"database", "keyed"}, {"readonly", true}})),
              "deleteDatabase: not allowed in read-only mode");
    // A closed encrypted file is opened as open would: only an encrypted connection can.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.deleteDatabase", {{"database", "keyed"}})),
              "deleteDatabase: Failed in openOrCreateDatabase Cannot open the DB");
    // The refused delete leaves the encrypted file in place.
    EXPECT_TRUE(fs::exists(documents() / "keyedSQLite.db"));
    program.call("PelloraSQLite.closeConnection", {{"database", "keyed"}});
    // The connection is made again as an encrypted one in mode "secret". deleteDatabase can then
    // open the file with the stored passphrase and remove it.
    program.call("PelloraSQLite.createConnection", {{"database", "keyed"}, {"encrypted", true}, {"mode", "secret"}});
    EXPECT_EQ(program.call("PelloraSQLite.deleteDatabase", {{"database", "keyed"}})["result"], json::object());
    EXPECT_FALSE(fs::exists(documents() / "keyedSQLite.db"));
}

TEST_F(SqliteMethodsE2E, WithEncryptionOffSecretsAndEncryptedFilesAreLeftAlone) {
    {
        // The block only limits the name first. The second start below uses the same device root,
        // so keyedSQLite.db is still there for it.
        auto& first = start({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
        ASSERT_EQ(first.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "global one"}})["result"],
                  json::object());
        makeDatabase(first, "keyed", true);
    }
    // Encryption is off here while a global secret is configured. Each secret method refuses with
    // a message that names pellora.config, so the configured secret goes unused.
    auto& program = start({{"iosIsEncryption", false}, {"iosGlobalSecret", "global one"}});
    EXPECT_EQ(answerOf(program.call("PelloraSQLite.isInConfigEncryption")), "false");
    EXPECT_EQ(rejection(program.call("PelloraSQLite.isSecretStored")),
              "IsSecretStored: No Encryption set in pellora.config");
    EXPECT_EQ(rejection(program.call("PelloraSQLite.checkEncryptionSecret", {{"passphrase", "global one"}})),
              "CheckEncryptionSecret: No Encryption set in pellora.config");

    // This connection is not marked encrypted. Deleting the encrypted file through it is refused,
    // and the file stays on disk.
    program.call("PelloraSQLite.createConnection", {{"database", "keyed"}});
    EXPECT_EQ(rejection(program.call("PelloraSQLite.deleteDatabase", {{"database", "keyed"}})),
              "deleteDatabase: failed(message: \"Cannot delete an Encrypted database with No Encryption set in "
              "pellora.config\")");
    EXPECT_TRUE(fs::exists(documents() / "keyedSQLite.db"));
}

TEST_F(SqliteMethodsE2E, SecretCheckEmptiesTheRegistryAndACancelledChangeIsAnsweredOnce) {
    // The biometric settings put changeEncryptionSecret behind the prompt that the sim/biometric
    // calls below answer.
    auto& program = start({{"iosIsEncryption", true},
                           {"iosKeychainPrefix", "app"},
                           {"iosBiometric", {{"biometricAuth", true}, {"biometricTitle", "Unlock"}}}});
    // A number in place of a text passphrase is refused.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", 42}})),
              "SetEncryptionSecret: Must provide a passphrase");
    ASSERT_EQ(program.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "first"}})["result"], json::object());
    // Each pass makes and opens connection a again. After checkEncryptionSecret, isDBOpen reports
    // the connection as not available. The check empties the connection registry whether or not
    // the passphrase matches, so the loop has to reopen the connection each time.
    for (const char* passphrase : {"first", "wrong"}) {
        program.call("PelloraSQLite.createConnection", {{"database", "a"}});
        program.call("PelloraSQLite.open", {{"database", "a"}});
        EXPECT_EQ(answerOf(program.call("PelloraSQLite.checkEncryptionSecret", {{"passphrase", passphrase}})),
                  std::string(passphrase) == "first" ? "true" : "false");
        EXPECT_EQ(answerOf(program.call("PelloraSQLite.isDBOpen", {{"database", "a"}})),
                  "isDBOpen: Connection to a not available");
    }

    // The prompt is primed with the answer -2. The change then reports this answer as a cancel.
    program.call("sim/biometric", {{"answer", -2}});
    EXPECT_EQ(rejection(program.call("PelloraSQLite.changeEncryptionSecret",
                                     {{"passphrase", "second"}, {"oldpassphrase", "first"}})),
              "ChangeEncryptionSecret: You pressed cancel.");
    // The old passphrase still checks true, so the cancelled change stored nothing.
    EXPECT_EQ(answerOf(program.call("PelloraSQLite.checkEncryptionSecret", {{"passphrase", "first"}})), "true");

    program.call("sim/biometric", {{"answer", "success"}});
    EXPECT_EQ(program.call("PelloraSQLite.changeEncryptionSecret", {{"passphrase", "second"}, {"oldpassphrase", "first"}})
                  ["result"],
              json::object());
    EXPECT_EQ(answerOf(program.call("PelloraSQLite.checkEncryptionSecret", {{"passphrase", "second"}})), "true");
    // No "Dropped a second answer" on standard error shows that the cancelled call was answered
    // only once.
    EXPECT_EQ(program.standardError().find("Dropped a second answer"), std::string::npos);
}

// The passphrase goes with a damaged keychain file; a secure-storage set keeps
// the file aside, and the passphrase the files use opens them again.
TEST_F(SqliteMethodsE2E, ADamagedKeychainRefusesTheSecretsUntilAStoreKeepsItAside) {
    // Both starts use the same settings, so the second program reads the same keychain prefix,
    // "vault".
    const json encryption{{"iosIsEncryption", true}, {"iosKeychainPrefix", "vault"}};
    {
        auto& first = start(encryption);
        ASSERT_EQ(first.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "master"}})["result"], json::object());
        makeDatabase(first, "vault", true);
    }
    // Stops the first program before its keychain items file is overwritten. The next start then
    // reads the damaged file.
    program_.reset();
    std::ofstream(root_ / "device/system/keychain/items", std::ios::binary | std::ios::trunc) << "not a keychain";

    auto& program = start(encryption);
    // Most secret methods share this text. isSecretStored instead reports the decoding error
    // itself.
    const std::string unreadable = "keychain could not be read";
    struct Case {
        const char* method;
        json params;
        std::string message;
    } cases[] = {
        {"isSecretStored", json::object(),
         "IsSecretStored: servicesError(message: \"Unable to decode the provided data.\")"},
        {"setEncryptionSecret", {{"passphrase", "master"}}, "SetEncryptionSecret: " + unreadable},
        {"checkEncryptionSecret", {{"passphrase", "master"}}, "CheckEncryptionSecret: " + unreadable},
        {"changeEncryptionSecret", {{"passphrase", "new"}, {"oldpassphrase", "master"}},
         "ChangeEncryptionSecret: " + unreadable},
        {"clearEncryptionSecret", json::object(), "ClearEncryptionSecret: " + unreadable},
    };
    // Each short method name is prefixed with "PelloraSQLite." and called with its parameters. The
    // method name is streamed into the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(rejection(program.call(std::string("PelloraSQLite.") + c.method, c.params)), c.message) << c.method;
    program.call("PelloraSQLite.createConnection", {{"database", "vault"}, {"encrypted", true}, {"mode", "secret"}});
    // Opening the encrypted database needs the stored passphrase, so open fails with the same
    // decoding error.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.open", {{"database", "vault"}})),
              "Open: servicesError(message: \"Unable to decode the provided data.\")");

    // A secure-storage set succeeds even with the damaged file. Afterwards items.damaged exists,
    // which shows the damaged file was moved aside.
    EXPECT_EQ(program.call("SecureStoragePlugin.set", {{"key", "reset"}, {"value", ""}})["result"]["value"], true);
    EXPECT_TRUE(fs::exists(root_ / "device/system/keychain/items.damaged"));
    // With the keychain usable again, a passphrase other than the one vault was made with is
    // refused, naming vaultSQLite.db. "master" is accepted, and the database then opens and shows
    // its table t.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "other"}})),
              "SetEncryptionSecret: State for: vaultSQLite.db not correct");
    EXPECT_EQ(program.call("PelloraSQLite.setEncryptionSecret", {{"passphrase", "master"}})["result"], json::object());
    program.call("PelloraSQLite.createConnection", {{"database", "vault"}, {"encrypted", true}, {"mode", "secret"}});
    ASSERT_EQ(program.call("PelloraSQLite.open", {{"database", "vault"}})["result"], json::object());
    EXPECT_EQ(program.call("PelloraSQLite.getTableList", {{"database", "vault"}})["result"], (json{{"values", {"t"}}}));
}

TEST_F(SqliteMethodsE2E, ImportVersionsProgressAndUpgradeStatements) {
    auto& program = start(json::object());
    // Version 2 with two rows of item. A first import therefore answers changes 2.
    const json description{{"database", "shop"},
                           {"version", 2},
                           {"encrypted", false},
                           {"mode", "full"},
                           {"tables",
                            {{{"name", "item"},
                              {"schema", {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                                          {{"column", "name"}, {"value", "TEXT"}}}},
                              {"values", {{1, "apple"}, {2, "pear"}}}}}}};
    // The listener is added before the import, so the import's progress event can be awaited
    // afterwards.
    program.call("PelloraSQLite.addListener", {{"eventName", "sqliteImportProgressEvent"}});
    EXPECT_EQ(program.call("PelloraSQLite.importFromJson", {{"jsonstring", description.dump()}})["result"],
              (json{{"changes", {{"changes", 2}}}}));
    auto progress = program.waitForEvent("PelloraSQLite", "sqliteImportProgressEvent");
    // rfind with position 0 is a prefix test: the progress text must begin with "Import: ".
    EXPECT_EQ(progress["data"]["progress"].get<std::string>().rfind("Import: ", 0), 0u) << progress;

    // Importing the same description again changes no row and answers changes 0.
    EXPECT_EQ(program.call("PelloraSQLite.importFromJson", {{"jsonstring", description.dump()}})["result"],
              (json{{"changes", {{"changes", 0}}}}));
    json older = description;
    older["version"] = 1;
    // The database is already at version 2, so a description at version 1 is refused.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.importFromJson", {{"jsonstring", older.dump()}})),
              "importFromJson: failed(message: \"ImportFromJson: Cannot import a version lower than 2\")");
    // A description wrapped in an array has the wrong type. answerOf therefore returns the
    // refusal, whose text begins with typeMismatch.
    EXPECT_EQ(answerOf(program.call("PelloraSQLite.isJsonValid", {{"jsonstring", "[" + description.dump() + "]"}}))
                  .rfind("isJsonValid: typeMismatch(", 0),
              0u);

    // Two entries for version 3: the second is the one that runs.
    const json upgrade = {{{"toVersion", 3}, {"statements", {"CREATE TABLE first(a);"}}},
                          {{"toVersion", 3}, {"statements", {"CREATE TABLE second(a);"}}}};
    EXPECT_EQ(program.call("PelloraSQLite.addUpgradeStatement", {{"database", "shop"}, {"upgrade", upgrade}})["result"],
              json::object());
    // The connection asks for version 3 while the file is at 2, so open applies the version-3
    // statements. The list then holds item and second, and not first.
    program.call("PelloraSQLite.createConnection", {{"database", "shop"}, {"version", 3}});
    ASSERT_EQ(program.call("PelloraSQLite.open", {{"database", "shop"}})["result"], json::object());
    auto tables = program.call("PelloraSQLite.getTableList", {{"database", "shop"}})["result"]["values"];
    // The order of getTableList is not part of the check, so the list is sorted before the
    // comparison.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (json{"item", "second"}));
    EXPECT_EQ(program.call("PelloraSQLite.getVersion", {{"database", "shop"}})["result"], (json{{"version", 3}}));
}

TEST_F(SqliteMethodsE2E, ExportAndSynchronisationDates) {
    auto& program = start(json::object());
    const json description{{"database", "shop"},
                           {"version", 1},
                           {"encrypted", false},
                           {"mode", "full"},
                           {"tables",
                            {{{"name", "item"},
                              {"schema", {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                                          {{"column", "name"}, {"value", "TEXT"}},
                                          {{"column", "last_modified"}, {"value", "INTEGER"}},
                                          {{"column", "sql_deleted"}, {"value", "BOOLEAN DEFAULT 0"}}}},
                              {"values", {{1, "apple", 1700000000, 0}}}}}}};
    // The imported row carries last_modified and sql_deleted, so the table has the columns the
    // synchronisation methods read.
    ASSERT_TRUE(program.call("PelloraSQLite.importFromJson", {{"jsonstring", description.dump()}}).contains("result"));
    program.call("PelloraSQLite.createConnection", {{"database", "shop"}});
    program.call("PelloraSQLite.open", {{"database", "shop"}});
    // "empty" is opened with no table in it. Its export below has nothing to return.
    program.call("PelloraSQLite.createConnection", {{"database", "empty"}});
    program.call("PelloraSQLite.open", {{"database", "empty"}});

    program.call("PelloraSQLite.addListener", {{"eventName", "sqliteExportProgressEvent"}});
    auto exported = program.call("PelloraSQLite.exportToJson", {{"database", "shop"}, {"jsonexportmode", "full"}});
    EXPECT_EQ(exported["result"]["export"]["database"], "shop") << exported;
    // A full export gives the row back exactly as it was imported, including its synchronisation
    // columns.
    EXPECT_EQ(exported["result"]["export"]["tables"][0]["values"], (json{{1, "apple", 1700000000, 0}}));
    EXPECT_EQ(program.waitForEvent("PelloraSQLite", "sqliteExportProgressEvent")["data"]["progress"]
                  .get<std::string>()
                  .rfind("Export ", 0),
              0u);
    // An export of a database without tables is refused rather than answered with an empty
    // description.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.exportToJson", {{"database", "empty"}, {"jsonexportmode", "full"}})),
              "exportToJson: failed(message: \"return Object is empty No data to synchronize\")");

    // createSyncTable answers one change.
    EXPECT_EQ(program.call("PelloraSQLite.createSyncTable", {{"database", "shop"}})["result"],
              (json{{"changes", {{"changes", 1}}}}));
    EXPECT_EQ(program.call("PelloraSQLite.setSyncDate", {{"database", "shop"}, {"syncdate", "2024-03-01T10:00:00.000Z"}})
                  ["result"],
              json::object());
    // "shop.db" names the same database as "shop". The date set above comes back as seconds since
    // 1970: 2024-03-01T10:00:00Z is 1709287200.
    EXPECT_EQ(program.call("PelloraSQLite.getSyncDate", {{"database", "shop.db"}})["result"],
              (json{{"syncDate", 1709287200}}));
    // With readonly set, setSyncDate is refused whatever the date.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.setSyncDate",
                                     {{"database", "shop"}, {"syncdate", "2024-03-01"}, {"readonly", true}})),
              "setSyncDate: not allowed in read-only mode");
}

}  // namespace
