// JSON validation and import, synchronisation-table methods, export checks
// and upgrade statements.
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/values/BridgeJson.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/UtilsJsonEncryption.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;
using nlohmann::json;
namespace fs = std::filesystem;

// A description of one table "item" with two rows.
json description(const std::string& database, std::int64_t version, const std::string& mode = "full") {
    // Builds one description whose rows in "values" are positional and follow the schema's column
    // order: id, name, last_modified, sql_deleted. Importing it as given reports 2 changes, one
    // per row. A row with a fifth value, as the overwrite tests use, no longer fits the four
    // columns and makes the import fail. "encrypted" is always false here; the encryption tests
    // set it afterwards.
    return {{"database", database},
            {"version", version},
            {"encrypted", false},
            {"mode", mode},
            {"tables",
             {{{"name", "item"},
               {"schema",
                {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                 {{"column", "name"}, {"value", "TEXT"}},
                 {{"column", "last_modified"}, {"value", "INTEGER"}},
                 {{"column", "sql_deleted"}, {"value", "BOOLEAN DEFAULT 0"}}}},
               {"values", {{1, "apple", 1700000000, 0}, {2, "pear", 1700000000, 0}}}}}}};
}

// Each test starts from a plugin made with default settings in SetUp. The helpers wrap the
// plugin's methods: `importing` and `outcome` return the refusal text, or "resolved" on success,
// while `imported` and `resolved` return the data of a call that succeeded.
class PluginJsonTest : public PluginFixture {
protected:
    // The base fixture's SetUp runs before makePlugin, so the plugin is made on a prepared
    // fixture. Tests that need other settings call makePlugin again, which replaces this plugin.
    void SetUp() override {
        PluginFixture::SetUp();
        makePlugin();
    }

    // The description is dumped to compact text because importFromJson takes it as a string under
    // "jsonstring", not as an object.
    std::string importing(const json& text) { return outcome("importFromJson", {{"jsonstring", text.dump()}}); }

    BridgeObject imported(const json& text) { return resolved("importFromJson", {{"jsonstring", text.dump()}}); }

    // Runs the statement through the plugin's "query" method with no bound values. The first array
    // element holds the column names and is dropped, so tests compare data rows only. An empty
    // answer skips the erase.
    BridgeArray rowsOf(const std::string& database, const std::string& statement) {
        auto data = resolved("query", {{"database", database}, {"statement", statement}, {"values", BridgeArray{}}});
        BridgeArray rows = *data.at("values").getArray();
        if (!rows.empty()) rows.erase(rows.begin());  // the column names
        return rows;
    }

    // Names in the database folder that are not the plugin's own databases.
    std::vector<std::string> strayFiles() const {
        // Only regular files whose names do not end in "SQLite.db" are counted. So "shopSQLite.db"
        // is ignored, but a working copy or journal such as "shopSQLite.db-journal" is reported. A
        // folder such as "dir" is not counted.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents())) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with("SQLite.db") && entry.is_regular_file()) names.push_back(name);
        }
        return names;
    }

    // rfind from position 0 can only match at index 0, so this is a prefix test. An empty prefix
    // is always true.
    static bool beginsWith(const std::string& message, const std::string& prefix) {
        return message.rfind(prefix, 0) == 0;
    }
};

// Each case leaves out or mistypes one option, and the expected text shows which check fires
// first. A non-string "jsonstring" (1) counts as missing, just like an empty one. The database is
// checked before the export mode. "Full" fails because the mode comparison is case-sensitive. An
// upgrade list with a non-object element is refused as if no statement were given.
TEST_F(PluginJsonTest, MissingOptionsRejectInTheirOrder) {
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"isJsonValid", {}, "IsJsonValid: Must provide a Stringify Json Object"},
        {"isJsonValid", {{"jsonstring", ""}}, "IsJsonValid: Must provide a Stringify Json Object"},
        {"importFromJson", {{"jsonstring", 1}}, "ImportFromJson: Must provide a Stringify Json Object"},
        {"importFromJson", {{"jsonstring", ""}}, "ImportFromJson: Must provide a Stringify Json Object"},
        {"exportToJson", {{"jsonexportmode", "full"}}, "ExportToJson: Must provide a database name"},
        {"exportToJson", {{"database", "a"}}, "ExportToJson: Must provide an export mode"},
        {"exportToJson", {{"database", "a"}, {"jsonexportmode", ""}}, "ExportToJson: Must provide an export mode"},
        {"exportToJson", {{"database", "a"}, {"jsonexportmode", "Full"}},
         "ExportToJson : Json export mode should be 'full' or 'partial'"},
        {"deleteExportedRows", {}, "DeleteExportedRows: Must provide a database name"},
        {"createSyncTable", {}, "createSyncTable: Must provide a database name"},
        {"setSyncDate", {{"syncdate", "x"}}, "setSyncDate: Must provide a database name"},
        {"setSyncDate", {{"database", "a"}}, "setSyncDate: Must provide a synchronization date"},
        {"getSyncDate", {}, "getSyncDate: Must provide a database name"},
        {"addUpgradeStatement", {{"upgrade", BridgeArray{}}}, "deleteDatabase: Must provide a database name"},
        {"addUpgradeStatement", {{"database", "a"}}, "Must provide an upgrade statement"},
        {"addUpgradeStatement", {{"database", "a"}, {"upgrade", BridgeArray{BridgeObject{}, "x"}}},
         "Must provide an upgrade statement"},
    };
    // The method name is streamed with each failure, so a failing row can be told apart from
    // others with the same message.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
}

// A text is valid only if it decodes as exactly one description object. Whitespace alone and a
// cut-off text are corrupt data. An array of descriptions, or a bare string, is a type mismatch.
// Two objects joined by a comma are corrupt because content follows the first. A missing
// "database" key, or "version" given as text, names the key in the refusal. Only the prefix is
// compared, since the rest of each refusal holds parser detail.
TEST_F(PluginJsonTest, ValidityIsDecodingOneDescription) {
    EXPECT_EQ(resolved("isJsonValid", {{"jsonstring", description("shop", 1).dump()}}),
              (BridgeObject{{"result", true}}));
    struct Case {
        std::string text;
        const char* prefix;
    } cases[] = {
        {"   ", "isJsonValid: dataCorrupted("},
        {"{\"database\": ", "isJsonValid: dataCorrupted("},
        {json::array({description("shop", 1)}).dump(), "isJsonValid: typeMismatch("},
        {description("shop", 1).dump() + "," + description("other", 1).dump(), "isJsonValid: dataCorrupted("},
        {"\"text\"", "isJsonValid: typeMismatch("},
        {json{{"expData", "abc"}}.dump(), "isJsonValid: keyNotFound(key \"database\""},
        {json{{"database", "shop"}, {"version", "1"}}.dump(), "isJsonValid: typeMismatch(key \"version\""},
    };
    // The text and the full refusal are streamed so a wrong prefix shows what was actually
    // returned.
    for (const auto& c : cases) {
        const std::string refused = outcome("isJsonValid", {{"jsonstring", c.text}});
        EXPECT_TRUE(beginsWith(refused, c.prefix)) << c.text << " -> " << refused;
    }
}

// importFromJson reports plain-description faults as "Stringify Json Object not Valid" plus the
// decoder's kind. An object whose only key is "expData" is taken as an encrypted envelope, so a
// numeric "expData" fails as "Encrypted Json Object not Valid typeMismatch" instead.
TEST_F(PluginJsonTest, TextsThatAreNotOneDescriptionAreNotImported) {
    struct Case {
        std::string text;
        const char* prefix;
    } cases[] = {
        {"  ", "importFromJson: Stringify Json Object not Valid dataCorrupted("},
        {json::array({description("shop", 1)}).dump(), "importFromJson: Stringify Json Object not Valid typeMismatch("},
        {description("shop", 1).dump() + "," + description("other", 1).dump(),
         "importFromJson: Stringify Json Object not Valid dataCorrupted("},
        {json{{"database", "shop"}}.dump(), "importFromJson: Stringify Json Object not Valid keyNotFound("},
        {json{{"expData", 5}}.dump(), "importFromJson: Encrypted Json Object not Valid typeMismatch("},
    };
    for (const auto& c : cases) {
        const std::string refused = outcome("importFromJson", {{"jsonstring", c.text}});
        EXPECT_TRUE(beginsWith(refused, c.prefix)) << c.text << " -> " << refused;
    }
    // A refused text must not leave a database file behind, so the documents folder stays empty.
    EXPECT_TRUE(fs::is_empty(documents())) << "nothing was created";
}

// A description holds passwords and app data: a text that does not parse is
// refused naming the place and the fault, never what was read there.
TEST_F(PluginJsonTest, AnUnparsableDescriptionIsRefusedByItsPlaceAndFaultAlone) {
    // Puts the password text into the name column of the first row. Its position and that of the
    // first timestamp, found in the dumped text, are the anchors the faulty variants below are cut
    // from.
    json holdingAPassword = description("shop", 1);
    holdingAPassword["tables"][0]["values"][0][1] = "Hunter2-Correct-Horse";
    const std::string whole = holdingAPassword.dump();
    const std::size_t password = whole.find("Hunter2");
    const std::size_t number = whole.find("1700000000");
    // Each variant copies the whole text before replacing, so every case starts from the unchanged
    // description.
    const auto replaced = [&](std::size_t at, std::size_t length, const std::string& by) {
        return std::string(whole).replace(at, length, by);
    };
    // On one line the column is the byte, counted from 1.
    const auto at = [](std::size_t byte, const std::string& fault) {
        // find gives a 0-based index, while the parser counts bytes from 1. A fault at index i is
        // therefore reported as byte i+1. For example, the control character placed at index
        // password+7 is reported at byte password+8.
        const std::string place = std::to_string(byte);
        return "dataCorrupted(The given data was not valid JSON. Parse error at byte " + place + ", line 1, column " +
               place + ": " + fault + ")";
    };
    // The refusals are traced from the anchors. Cutting at password+21 drops the closing quote of
    // the 21-character value, so the end of input comes at byte password+22. Replacing the 23
    // characters from password-1, that is both quotes and the value, with an unquoted word fails
    // at its first byte, password. In "1700.x" the 'x' sits at index number+5. "17e999" is refused
    // only after its whole token, at number+6. In the nested case the control character is the
    // 22nd byte.
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;  // after the method's prefix
    } cases[] = {
        {"cut inside a value", whole.substr(0, password + 21),
         at(password + 22, "syntax error while parsing value - invalid string: missing closing quote")},
        {"raw control character", replaced(password + 7, 1, "\x01"),
         at(password + 8, "syntax error while parsing value - invalid string: control character U+0001 (SOH) must "
                          "be escaped to \\u0001")},
        {"bad literal", replaced(password - 1, 23, "Hunter2"),
         at(password, "syntax error while parsing value - invalid literal")},
        {"bad number", replaced(number, 10, "1700.x"),
         at(number + 6, "syntax error while parsing value - invalid number; expected digit after '.'")},
        {"number out of range", replaced(number, 10, "17e999"), at(number + 6, "a number is out of range")},
        {"unexpected end", whole.substr(0, password - 1),
         at(password, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal")},
        // The fault before too deep a nesting is the one a reader meets first.
        {"raw control character before too deep a nesting",
         "{\"database\": \"Hunter2\x01\", \"tables\": " + std::string(100, '[') + std::string(100, ']') + "}",
         at(22, "syntax error while parsing value - invalid string: control character U+0001 (SOH) must be "
                "escaped to \\u0001")},
    };
    // Both methods must give the same refusal after their own prefix. The method name is the
    // prefix up to its colon: "isJsonValid" or "importFromJson".
    for (const auto& c : cases) {
        for (const std::string prefix : {"isJsonValid: ", "importFromJson: Stringify Json Object not Valid "}) {
            const std::string method = prefix.substr(0, prefix.find(':'));
            const std::string refused = outcome(method, {{"jsonstring", c.text}});
            EXPECT_EQ(refused, prefix + c.refusal) << c.name;
            // Whatever the fault, the refusal never contains the password text.
            EXPECT_EQ(refused.find("Hunter2"), std::string::npos) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_empty(documents())) << "nothing was created";
}

// Covers version checks on full imports against an existing database, and shows that a partial
// import skips that check.
TEST_F(PluginJsonTest, AFullImportComparesVersionsOnADatabaseWithTables) {
    // The ".db" ending is dropped from the name. The file becomes shopSQLite.db, and later calls
    // naming "shop" reach the same database.
    EXPECT_EQ(imported(description("shop.db", 2)), (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    EXPECT_TRUE(fs::exists(documents() / "shopSQLite.db"));
    // Importing the same version again reports 0 changes. A lower version is refused, with the
    // import's message wrapped in "failed(message: ...)".
    EXPECT_EQ(imported(description("shop", 2)), (BridgeObject{{"changes", BridgeObject{{"changes", 0}}}}))
        << "the same version imports nothing";
    EXPECT_EQ(importing(description("shop", 1)),
              "importFromJson: failed(message: \"ImportFromJson: Cannot import a version lower than 2\")");

    // A full import of version 3 holding only plum reports 1 change. The rows checked below show
    // it replaced apple and pear rather than adding to them.
    json changed = description("shop", 3);
    changed["tables"][0]["values"] = {{3, "plum", 1700000001, 0}};
    EXPECT_EQ(imported(changed), (BridgeObject{{"changes", BridgeObject{{"changes", 1}}}}));
    // A partial import with version 1 passes even though the database is at version 3, and adds
    // fig.
    json partial = description("shop", 1, "partial");
    partial["tables"][0]["values"] = {{4, "fig", 1700000002, 0}};
    EXPECT_EQ(imported(partial), (BridgeObject{{"changes", BridgeObject{{"changes", 1}}}})) << "no version check";

    // The full import of version 3 replaced the schema and rows; the partial one added to them.
    openDatabase("shop");
    EXPECT_EQ(rowsOf("shop", "SELECT name FROM item ORDER BY id;"),
              (BridgeArray{BridgeObject{{"name", "plum"}}, BridgeObject{{"name", "fig"}}}));
    // The version read back is 1, the version of the last import, even though that import was
    // partial.
    EXPECT_EQ(resolved("getVersion", {{"database", "shop"}}), (BridgeObject{{"version", 1}}));
    // The only key is the one openDatabase registered, so the imports themselves left no
    // connection in the registry.
    EXPECT_TRUE(manager()->registryKeys() == std::vector<std::string>{"RW_shop"}) << "the import registers nothing";
}

// Only an object made of the "expData" key alone is read as an envelope. The same word inside row
// values leaves the text a plain description, and both rows still import.
TEST_F(PluginJsonTest, APlainDescriptionMentioningExpDataImportsNormally) {
    json text = description("notes", 1);
    text["tables"][0]["values"] = {{1, "expData", 1700000000, 0}};
    EXPECT_EQ(imported(text), (BridgeObject{{"changes", BridgeObject{{"changes", 1}}}}));
}

// The envelope is built by encrypting the plain description with the passphrase stored for the
// account. Replacing that passphrase afterwards makes the same envelope undecryptable.
TEST_F(PluginJsonTest, AnEncryptedDescriptionImportsWithTheStoredPassphrase) {
    // The account begins with the keychain prefix "app" given to makePlugin below. The passphrase
    // is stored under it before the plugin is made.
    const std::string account = "app_PelloraSQLitePlugin";
    UtilsSecret::setPassphrase(account, "stored");
    makePlugin({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
    json plain = description("vault", 1);
    plain["encrypted"] = true;
    const std::string expData = UtilsJson::encryptDictionaryToBase64(*fromJson(plain).getObject(), account);

    // A decrypted envelope imports like the plain description, with 2 rows, and the resulting
    // database is reported as encrypted.
    EXPECT_EQ(imported(json{{"expData", expData}}), (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    EXPECT_EQ(resolved("isDatabaseEncrypted", {{"database", "vault"}}), (BridgeObject{{"result", true}}));

    UtilsSecret::setPassphrase(account, "another");
    const std::string refused = importing(json{{"expData", expData}});
    EXPECT_TRUE(beginsWith(refused, "importFromJson: Encrypted Json Object not Valid decryptBase64ToDictionary("))
        << refused;
    // Text that is not base64 is also refused under the envelope prefix. Only the prefix is
    // checked, because the detail depends on where decoding stops.
    EXPECT_TRUE(beginsWith(importing(json{{"expData", "not base64 at all"}}),
                           "importFromJson: Encrypted Json Object not Valid "));
}

// Names may reach subfolders of the database folder but not leave it.
TEST_F(PluginJsonTest, TheDescriptionsNameStaysInsideTheDatabaseFolder) {
    // The subfolder is created first, because the import puts its file into an existing folder.
    // With a folder in the name, the ".db" ending is kept: "dir/shop.db" becomes
    // "dir/shop.dbSQLite.db".
    fs::create_directories(documents() / "dir");
    EXPECT_EQ(imported(description("dir/shop.db", 1)), (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    EXPECT_TRUE(fs::exists(documents() / "dir" / "shop.dbSQLite.db"));
    // A parent step, an absolute path and a path that climbs out through the subfolder are each
    // refused. The refusal quotes the name with "SQLite.db" appended.
    for (const char* name : {"../escape", "/tmp/escape", "dir/../../escape"}) {
        const std::string refused = importing(description(name, 1));
        EXPECT_EQ(refused, std::string("importFromJson: Database name ") + name +
                               "SQLite.db is not inside the database folder");
    }
    EXPECT_FALSE(fs::exists(container->homeFolder() / "escapeSQLite.db"));
}

// An overwrite is refused while a connection is open on the database. A failing overwrite leaves
// neither its working file nor any change. A succeeding one replaces the whole file.
TEST_F(PluginJsonTest, AnOverwritingImportReplacesTheFileOnlyWhenItSucceeds) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    openDatabase("shop");
    json overwrite = description("shop", 1);
    overwrite["overwrite"] = true;
    overwrite["tables"][0]["values"] = {{7, "kiwi", 1700000000, 0}};
    // The refusal comes before any change, so the two original rows are still readable through the
    // open connection.
    EXPECT_EQ(importing(overwrite), "importFromJson: Cannot overwrite shop: a connection to it is open");
    EXPECT_EQ(rowsOf("shop", "SELECT id FROM item ORDER BY id;"), (BridgeArray{BridgeObject{{"id", 1}},
                                                                              BridgeObject{{"id", 2}}}));
    ASSERT_EQ(outcome("close", {{"database", "shop"}}), "resolved");

    // The row has five values for four columns, so the import fails partway. strayFiles then shows
    // the working copy was removed.
    json failing = overwrite;
    failing["tables"][0]["values"] = {{1, "a", 1, 0, "one too many"}};
    EXPECT_TRUE(beginsWith(importing(failing), "importFromJson: ")) << "a failed import";
    EXPECT_TRUE(strayFiles().empty()) << "no temporary file is left";

    // Only id 7 remains after the overwrite, so the old rows were replaced, not merged. The
    // database is reopened first because the earlier close left no open connection.
    EXPECT_EQ(imported(overwrite), (BridgeObject{{"changes", BridgeObject{{"changes", 1}}}}));
    EXPECT_TRUE(strayFiles().empty());
    ASSERT_EQ(outcome("open", {{"database", "shop"}}), "resolved");
    EXPECT_EQ(rowsOf("shop", "SELECT id FROM item;"), (BridgeArray{BridgeObject{{"id", 7}}}));
}

// With no connection open, a failing overwrite keeps the old file with its two rows.
TEST_F(PluginJsonTest, AFailedOverwriteLeavesTheOldDatabase) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    json failing = description("shop", 1);
    failing["overwrite"] = true;
    failing["tables"][0]["values"] = {{1, "a", 1, 0, "one too many"}};
    // The import's own failure arrives as its message, not wrapped in a text form.
    const std::string refused = importing(failing);
    EXPECT_TRUE(beginsWith(refused, "importFromJson: ")) << refused;
    // The failure is passed through as its own text, with no "(message: " wrapper of the kind used
    // for version refusals.
    EXPECT_EQ(refused.find("(message: "), std::string::npos) << refused;
    openDatabase("shop");
    EXPECT_EQ(rowsOf("shop", "SELECT id FROM item ORDER BY id;").size(), 2u);
}

// The name an import into a new database was to take is taken while it
// runs: by a connection that made the file and is still open on it, or made
// it and closed it again. The import fails, and that database is untouched.
TEST_F(PluginJsonTest, AnImportIntoANewNameFailsWhenTheNameIsTakenMeanwhile) {
    // The same race is run twice, once with the taking connection left open and once with it
    // closed again before the import continues.
    for (const bool stillOpen : {true, false}) {
        SCOPED_TRACE(stillOpen ? "open" : "closed");
        bool taken = false;
        auto& center = NotificationCenter::defaultCenter();
        // Progress is posted on the importing thread, between the import's steps.
        const auto takeTheName = [&](const Notification&) {
            // std::exchange sets the flag and returns its old value, so only the first progress
            // notification takes the name and later ones return at once.
            if (std::exchange(taken, true)) return;
            // Opening "shop" creates its file, and the table "mine" with one row marks it as the
            // connection's database rather than the import's.
            openDatabase("shop");
            resolved("execute",
                     {{"database", "shop"}, {"statements", "CREATE TABLE mine(a);INSERT INTO mine VALUES (1);"}});
            if (!stillOpen) {
                ASSERT_EQ(outcome("close", {{"database", "shop"}}), "resolved");
            }
        };
        // The token removes the observer when reset or destroyed. Delivery on the posting thread
        // runs the handler during the import, before the import's next step.
        ObserverToken meanwhile(
            center, center.addObserver("importJsonProgress", NotificationCenter::Delivery::postingThread, takeTheName));
        EXPECT_EQ(importing(description("shop", 1)),
                  "importFromJson: Cannot import shop: a database of that name was made meanwhile");
        // The observer is removed before the checks. Each loop pass adds its own observer with a
        // fresh flag.
        meanwhile.reset();
        EXPECT_TRUE(taken);
        EXPECT_TRUE(strayFiles().empty()) << "the working file goes";
        if (!stillOpen) {
            ASSERT_EQ(outcome("open", {{"database", "shop"}}), "resolved");
        }
        // The database still holds only the connection's table with its row. No "item" table from
        // the import is listed.
        EXPECT_EQ(rowsOf("shop", "SELECT a FROM mine;"), (BridgeArray{BridgeObject{{"a", 1}}}));
        EXPECT_EQ(resolved("getTableList", {{"database", "shop"}}).at("values"), BridgeValue(BridgeArray{"mine"}));
        // Closing and deleting the file lets the second pass start with no "shop" at all.
        ASSERT_EQ(outcome("closeConnection", {{"database", "shop"}}), "resolved");
        fs::remove(documents() / "shopSQLite.db");
    }
}

TEST_F(PluginJsonTest, ImportProgressReachesTheWebApplication) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    std::size_t progress = 0;
    // Every import progress event must carry a string "progress" beginning with "Import: ", and at
    // least one must arrive.
    for (const auto& event : events()) {
        if (event.name != "sqliteImportProgressEvent") continue;
        ++progress;
        const BridgeValue* text = findValue(event.data, "progress");
        ASSERT_TRUE(text && text->isString());
        EXPECT_TRUE(beginsWith(*text->getString(), "Import: ")) << *text->getString();
    }
    EXPECT_GT(progress, 0u);
}

// The expected texts show the order of checks. First a read-write connection must exist. Then a
// "readonly" option is refused for writing methods. Then the connection must be opened.
TEST_F(PluginJsonTest, SynchronisationMethodsCheckTheirConnectionInOrder) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    // With only a read-only connection, methods needing the read-write one report it as not
    // available. deleteExportedRows reports under the "exportToJson: " prefix.
    ASSERT_EQ(outcome("createConnection", {{"database", "shop"}, {"readonly", true}}), "resolved");
    for (const char* method : {"createSyncTable", "deleteExportedRows"}) {
        EXPECT_EQ(outcome(method, {{"database", "shop"}, {"readonly", true}}),
                  std::string(method == std::string("createSyncTable") ? "createSyncTable: " : "exportToJson: ") +
                      "Connection to shop not available");
    }
    // A read-write connection now exists but is never opened. The read-only refusals therefore
    // come before the open check, and "shop.db" reaches the same connection as "shop". An unknown
    // name fails at the first check.
    ASSERT_EQ(outcome("createConnection", {{"database", "shop"}}), "resolved");
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"createSyncTable", {{"database", "shop"}, {"readonly", true}}, "createSyncTable: not allowed in read-only mode"},
        {"setSyncDate", {{"database", "shop"}, {"syncdate", "x"}, {"readonly", true}},
         "setSyncDate: not allowed in read-only mode"},
        {"deleteExportedRows", {{"database", "shop"}, {"readonly", true}}, "exportToJson: not allowed in read-only mode"},
        {"createSyncTable", {{"database", "shop.db"}}, "createSyncTable: Database shop not opened"},
        {"getSyncDate", {{"database", "shop"}, {"readonly", true}}, "getSyncDate: Database shop not opened"},
        {"exportToJson", {{"database", "shop"}, {"jsonexportmode", "full"}}, "exportToJson: Database shop not opened"},
        {"exportToJson", {{"database", "other"}, {"jsonexportmode", "partial"}},
         "exportToJson: Connection to other not available"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
}

TEST_F(PluginJsonTest, SyncTableAndDateOnAnOpenConnection) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    openDatabase("shop");
    // "shop.db" resolves to the same open database. The first create reports 1 change; a second
    // one reports 0 and keeps the table.
    EXPECT_EQ(resolved("createSyncTable", {{"database", "shop.db"}}),
              (BridgeObject{{"changes", BridgeObject{{"changes", 1}}}}));
    EXPECT_EQ(resolved("createSyncTable", {{"database", "shop"}}),
              (BridgeObject{{"changes", BridgeObject{{"changes", 0}}}}))
        << "an existing table is kept";
    // The date text is stored in sync_table as an integer count of seconds, as the expected
    // 1709287200 shows. Text that does not parse as a date is refused.
    EXPECT_EQ(outcome("setSyncDate", {{"database", "shop"}, {"syncdate", "2024-03-01T10:00:00.000Z"}}), "resolved");
    EXPECT_EQ(rowsOf("shop", "SELECT sync_date FROM sync_table WHERE id = 1;"),
              (BridgeArray{BridgeObject{{"sync_date", 1709287200}}}));
    EXPECT_EQ(outcome("setSyncDate", {{"database", "shop"}, {"syncdate", "yesterday"}}), "setSyncDate: wrong syncDate");
}

TEST_F(PluginJsonTest, ExportAnswersADescriptionAndRefusesAnEmptyOne) {
    ASSERT_EQ(imported(description("shop", 2)).at("changes"), (BridgeObject{{"changes", 2}}));
    openDatabase("shop");
    // The export names the database "shop" without the ".db" given in the call, with mode "full"
    // and the one table.
    auto exported = resolved("exportToJson", {{"database", "shop.db"}, {"jsonexportmode", "full"}});
    const BridgeObject& object = *exported.at("export").getObject();
    EXPECT_EQ(object.at("database"), BridgeValue("shop"));
    EXPECT_EQ(object.at("mode"), BridgeValue("full"));
    EXPECT_EQ(object.at("tables").getArray()->size(), 1u);
    // Only the number of keys is bounded, from 5 to 7, so the test does not depend on which
    // optional keys are present.
    EXPECT_GE(object.size(), 5u);
    EXPECT_LE(object.size(), 7u);
    bool exportProgress = false;
    for (const auto& event : events()) exportProgress |= event.name == "sqliteExportProgressEvent";
    EXPECT_TRUE(exportProgress);

    // A database with no tables fails a full export with a wrapped message. A partial export fails
    // earlier, because there is no sync_table.
    openDatabase("empty");
    EXPECT_EQ(outcome("exportToJson", {{"database", "empty"}, {"jsonexportmode", "full"}}),
              "exportToJson: failed(message: \"return Object is empty No data to synchronize\")");
    EXPECT_EQ(outcome("exportToJson", {{"database", "empty"}, {"jsonexportmode", "partial"}}),
              "exportToJson: No sync_table available");
}

// Round trip: an encrypted export yields an envelope with one "expData" string. After the database
// is deleted, importing that envelope rebuilds the same two rows in a new file.
TEST_F(PluginJsonTest, AnEncryptedExportImportsBackIntoANewFile) {
    UtilsSecret::setPassphrase("app_PelloraSQLitePlugin", "stored");
    makePlugin({{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}});
    json plain = description("vault", 1);
    plain["encrypted"] = true;
    ASSERT_EQ(imported(plain).at("changes"), (BridgeObject{{"changes", 2}}));
    // The connection is made with encryption and mode "secret" so the imported encrypted file can
    // be opened.
    ASSERT_EQ(outcome("createConnection", {{"database", "vault"}, {"encrypted", true}, {"mode", "secret"}}), "resolved");
    ASSERT_EQ(outcome("open", {{"database", "vault"}}), "resolved");

    auto exported = resolved("exportToJson", {{"database", "vault"}, {"jsonexportmode", "full"}, {"encrypted", true}});
    const BridgeObject& envelope = *exported.at("export").getObject();
    ASSERT_EQ(envelope.size(), 1u);
    ASSERT_TRUE(envelope.at("expData").isString());

    ASSERT_EQ(outcome("deleteDatabase", {{"database", "vault"}}), "resolved");
    ASSERT_FALSE(fs::exists(documents() / "vaultSQLite.db"));
    EXPECT_EQ(imported(json{{"expData", *envelope.at("expData").getString()}}),
              (BridgeObject{{"changes", BridgeObject{{"changes", 2}}}}));
    ASSERT_EQ(outcome("open", {{"database", "vault"}}), "resolved");
    EXPECT_EQ(rowsOf("vault", "SELECT name FROM item ORDER BY id;"),
              (BridgeArray{BridgeObject{{"name", "apple"}}, BridgeObject{{"name", "pear"}}}));
}

TEST_F(PluginJsonTest, SyncDateIsReadBackAndAMissingOneIsRefused) {
    ASSERT_EQ(imported(description("shop", 1)).at("changes"), (BridgeObject{{"changes", 2}}));
    openDatabase("shop");
    // Before createSyncTable there is no table to read a date from.
    EXPECT_EQ(outcome("getSyncDate", {{"database", "shop"}}), "getSyncDate: No sync_table available");
    ASSERT_EQ(outcome("createSyncTable", {{"database", "shop"}}), "resolved");
    ASSERT_EQ(outcome("setSyncDate", {{"database", "shop"}, {"syncdate", "2024-03-01T10:00:00.000Z"}}), "resolved");
    EXPECT_EQ(resolved("getSyncDate", {{"database", "shop"}}), (BridgeObject{{"syncDate", 1709287200}}));
    // A stored date of 0 is read as no date. getSyncDate fails with a wrapped message, and
    // deleteExportedRows reports that no last export date is available.
    ASSERT_EQ(outcome("execute", {{"database", "shop"}, {"statements", "UPDATE sync_table SET sync_date = 0;"}}),
              "resolved");
    EXPECT_EQ(outcome("getSyncDate", {{"database", "shop"}}),
              "getSyncDate: failed(message: \"return no sync date\")");
    EXPECT_EQ(outcome("deleteExportedRows", {{"database", "shop"}}), "exportToJson: No last exported date available");
}

TEST_F(PluginJsonTest, UpgradeStatementsKeepTheLastEntryOfEachVersion) {
    // Builds one upgrade entry. The version is a BridgeValue so the refusal cases can pass a
    // string or a fraction instead of an integer.
    auto entry = [](BridgeValue version, const char* statement) {
        return BridgeObject{{"toVersion", std::move(version)}, {"statements", BridgeArray{statement}}};
    };
    // Within one list, the later entry for version 2 wins. A second call adds version 3 and keeps
    // version 2, so entries accumulate by version across calls.
    EXPECT_EQ(outcome("addUpgradeStatement",
                      {{"database", "shop"}, {"upgrade", BridgeArray{entry(2, "first"), entry(2, "second")}}}),
              "resolved");
    EXPECT_EQ(outcome("addUpgradeStatement", {{"database", "shop"}, {"upgrade", BridgeArray{entry(3, "third")}}}),
              "resolved");
    const UpgradeEntries expected{{2, entry(2, "second")}, {3, entry(3, "third")}};
    EXPECT_EQ(plugin->versionUpgradesFor("shop"), expected);

    struct Case {
        BridgeArray upgrade;
        const char* message;
    } refused[] = {
        {{entry(4, "x"), entry("5", "y")}, "addUpgradeStatement: toVersion key must be an Int"},
        {{entry(4.5, "x")}, "addUpgradeStatement: toVersion key must be an Int"},
        {{entry(4, "x"), BridgeObject{{"toVersion", 6}}}, "addUpgradeStatement: upgrade must have keys in {toVersion,statements}"},
        {{BridgeObject{{"statements", BridgeArray{}}}}, "addUpgradeStatement: upgrade must have keys in {toVersion,statements}"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(outcome("addUpgradeStatement", {{"database", "shop"}, {"upgrade", c.upgrade}}), c.message);
    }
    EXPECT_EQ(plugin->versionUpgradesFor("shop"), expected) << "a refused list stores nothing";
    // An empty list resolves and changes nothing.
    EXPECT_EQ(outcome("addUpgradeStatement", {{"database", "shop"}, {"upgrade", BridgeArray{}}}), "resolved");
    EXPECT_EQ(plugin->versionUpgradesFor("shop"), expected);

    // The plugin is remade with false as makePlugin's second argument. Made that way, even the
    // empty list is refused.
    makePlugin({}, false);
    EXPECT_EQ(outcome("addUpgradeStatement", {{"database", "shop"}, {"upgrade", BridgeArray{}}}),
              "addUpgradeStatement: Error in returned upgVersionDict");
}

}  // namespace
