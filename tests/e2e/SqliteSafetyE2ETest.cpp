// The database plugin keeps its files safe over the transport: encrypted
// requests are encrypted or refused, files move and copy with their logs and
// journals, no file changes under another open connection, and a read-only
// connection never converts its file. Files are checked by their header and
// with the sqlcipher shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The 16 bytes an unencrypted SQLite file starts with, ending in a NUL. The explicit length keeps
// that NUL, which the C-string constructor alone would stop before.
const std::string plainHeader("SQLite format 3\0", 16);

// Puts the given database settings under the plugin name that every call in this file also
// prefixes, so a test only states the settings it changes.
json configuration(json databaseSettings) { return pluginConfiguration("PelloraSQLite", std::move(databaseSettings)); }

// These settings turn encryption on but store no key. Tests that create keyed files also store a
// passphrase after starting; see startEncrypted.
const json encryptionOn{{"iosIsEncryption", true}, {"iosKeychainPrefix", "aud"}};

// Only the first 16 bytes are compared. A keyed file's first page is ciphertext, so it fails the
// comparison. A file shorter than 16 bytes gives a shorter substring and fails too.
bool isPlainDatabase(const fs::path& file) { return fileContent(file).substr(0, 16) == plainHeader; }

// Each test runs the program on a device root made with this prefix. Helpers build files there
// with the sqlcipher shell before or between starts.
class SqliteSafetyE2E : public DeviceRootTest {
protected:
    SqliteSafetyE2E() : DeviceRootTest("pellora-safety-e2e-") {}

    // Several tests call this a second time to run the same device root under new settings, as the
    // encryption-off checks do after startEncrypted.
    ProgramHarness& start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = configuration(std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }

    // Encryption on, with the passphrase "k1" stored.
    ProgramHarness& startEncrypted() {
        // The passphrase is stored before any connection is created in "secret" mode. makeDatabase
        // with encrypted set and the shell reads keyed with "k1" both rely on it.
        auto& program = start(encryptionOn);
        ok("setEncryptionSecret", {{"passphrase", "k1"}});
        return program;
    }

    // Method names are prefixed with the plugin name here, so callers pass only the bare method,
    // as in ok("open", ...).
    json ok(const std::string& method, const json& params) { return resolved("PelloraSQLite." + method, params); }

    // Returns the rejection text. The tests compare it whole, so any change in a message's wording
    // fails them.
    std::string refused(const std::string& method, const json& params) {
        return rejection(program_->call("PelloraSQLite." + method, params));
    }

    // The values of column x of table t.
    json valuesOfT(const std::string& database, bool readOnly = false) {
        // The readonly flag chooses which of two connections with the same name runs the query.
        // Tests pass true to read through a read-only connection kept open beside a writable one.
        json rows = ok("query", {{"database", database},
                                 {"statement", "SELECT x FROM t;"},
                                 {"values", json::array()},
                                 {"readonly", readOnly}});
        json values = json::array();
        // Each row is an object keyed by column, and rows without x are skipped. The result is
        // just the x values in the order returned, e.g. ["committed", "new work"].
        for (const auto& row : rows["values"]) {
            if (row.contains("x")) values.push_back(row["x"]);
        }
        return values;
    }

    // A closed database with table t holding `value`; keyed with the stored passphrase when encrypted.
    void makeDatabase(const std::string& name, const std::string& value, bool encrypted = false) {
        json options{{"database", name}};
        // "secret" mode keys a new file with the stored passphrase, so this path needs
        // startEncrypted first.
        if (encrypted) options.update({{"encrypted", true}, {"mode", "secret"}});
        ok("createConnection", options);
        ok("open", {{"database", name}});
        ok("run", {{"database", name}, {"statement", "CREATE TABLE t(x);"}, {"values", json::array()}});
        // The one-element array binds the value to the single placeholder.
        ok("run", {{"database", name}, {"statement", "INSERT INTO t VALUES (?);"}, {"values", {value}}});
        // The database is closed so that later steps can open, convert, migrate or replace its
        // file without an open connection standing in the way.
        ok("closeConnection", {{"database", name}});
    }

    // What the sqlcipher shell prints for the statements on the file, keyed
    // first when a key is given; the shell must succeed unless told otherwise.
    std::string shell(const fs::path& file, const std::string& statements, const std::string& key = "",
                      bool mayFail = false) {
        const ProgramRun run = runSqlcipherShell(file, statements, key);
        // Both streams are joined because shell errors such as "no such table" go to standard
        // error, and callers search this text.
        const std::string output = run.standardOutput + run.standardError;
        // mayFail lets a caller expect an error, as the log-less copy check in
        // makeDatabaseWithRowInLog does.
        if (!mayFail) {
            EXPECT_EQ(run.exitCode, 0) << statements << ": " << output;
        }
        return output;
    }

    // A database whose committed row 'committed' is only in its write-ahead
    // log, as a program killed in WAL mode leaves it.
    void makeDatabaseWithRowInLog(const fs::path& file) {
        fs::create_directories(file.parent_path());
        // no_ckpt_on_close stops the shell from folding the log into the file on exit. WAL mode is
        // set before CREATE, so even the table exists only in the -wal file.
        shell(file, ".dbconfig no_ckpt_on_close on\nPRAGMA journal_mode=WAL;\n"
                    "CREATE TABLE t(x);\nINSERT INTO t VALUES('committed');");
        ASSERT_TRUE(fs::exists(file.string() + "-wal"));
        // Without its log the file holds no table yet.
        const fs::path alone = root_ / "alone.db";
        // Only the main file is copied. The read that follows then shows the table lives in the
        // log alone. Overwriting lets later calls reuse the same alone.db.
        fs::copy_file(file, alone, fs::copy_options::overwrite_existing);
        EXPECT_NE(shell(alone, "SELECT x FROM t;", "", true).find("no such table"), std::string::npos);
    }
};

TEST_F(SqliteSafetyE2E, AnEncryptedExportOrImportIsEncryptedOrRefusedNamingWhy) {
    startEncrypted();
    makeDatabase("pp", "secret");
    makeDatabase("ee", "secret", true);
    ok("createConnection", {{"database", "pp"}});
    ok("open", {{"database", "pp"}});
    ok("createConnection", {{"database", "ee"}, {"encrypted", true}, {"mode", "secret"}});
    ok("open", {{"database", "ee"}});
    // These header checks confirm that pp is plain and ee is keyed before any export is tried.
    EXPECT_TRUE(isPlainDatabase(documents() / "ppSQLite.db"));
    EXPECT_FALSE(isPlainDatabase(documents() / "eeSQLite.db"));

    struct Case {
        const char* database;
        bool encrypted;
        // An encrypted export of the plain pp is refused. A plain export of ee yields its rows
        // with encrypted true. An encrypted export of ee yields expData.
        const char* outcome;  // "plain", "expData" or the rejection
    } cases[] = {
        {"pp", true, "exportToJson: Encrypted export not possible: the database is not encrypted"},
        {"pp", false, "plain"},
        {"ee", true, "expData"},
        {"ee", false, "plain"},
    };
    for (const auto& c : cases) {
        const json params{{"database", c.database}, {"jsonexportmode", "full"}, {"encrypted", c.encrypted}};
        const json answer = program_->call("PelloraSQLite.exportToJson", params);
        const std::string outcome = std::string(c.outcome);
        if (outcome == "plain") {
            const json exported = answer["result"]["export"];
            EXPECT_EQ(exported["tables"][0]["values"], (json{{"secret"}})) << c.database;
            // The encrypted field follows the database, not the request: it is true only for ee,
            // even in a plain export.
            EXPECT_EQ(exported["encrypted"], std::string(c.database) == "ee") << c.database;
        } else if (outcome == "expData") {
            EXPECT_TRUE(answer["result"]["export"].contains("expData")) << answer.dump();
            // Searching the whole answer for "secret" shows the value appears nowhere in it, not
            // only outside expData.
            EXPECT_EQ(answer.dump().find("secret"), std::string::npos) << "no plaintext in " << answer.dump();
        } else {
            EXPECT_EQ(rejection(answer), outcome) << c.database;
        }
    }

    // With encryption off no connection is encrypted, so neither is any export,
    // and a description marked encrypted is not imported in plain text.
    start();
    // pp's file from the encrypted run is reopened plainly under settings without encryption.
    ok("createConnection", {{"database", "pp"}});
    ok("open", {{"database", "pp"}});
    EXPECT_EQ(refused("exportToJson", {{"database", "pp"}, {"jsonexportmode", "full"}, {"encrypted", true}}),
              "exportToJson: Encrypted export not possible: encryption is not enabled");
    const json marked{{"database", "a9"}, {"version", 1}, {"encrypted", true}, {"mode", "full"},
                      {"tables", {{{"name", "t"}, {"schema", {{{"column", "x"}, {"value", "TEXT"}}}},
                                   {"values", {{"secret"}}}}}}};
    EXPECT_EQ(refused("importFromJson", {{"jsonstring", marked.dump()}}),
              "importFromJson: Database cannot be encrypted as 'No Encryption' set in pellora.config");
    // The refused import leaves no file of a9 behind.
    EXPECT_FALSE(fs::exists(documents() / "a9SQLite.db"));
    EXPECT_EQ(ok("isJsonValid", {{"jsonstring", marked.dump()}}), (json{{"result", true}}));
}

TEST_F(SqliteSafetyE2E, AnEncryptedConnectionOpensOnlyInAModeThatUsesThePassphrase) {
    startEncrypted();
    makeDatabase("toEncrypt", "was plain");
    makeDatabase("toDecrypt", "was keyed", true);
    // Every refused mode, and the default, gets this same exact message. The case table compares
    // it whole.
    const std::string inMode = "CreateConnection: inMode must be in['encryption','secret','decryption']";

    struct Case {
        const char* database;
        const char* mode;  // nullptr: the default
        std::string refusal;
        bool encryptedAfter;
    } cases[] = {
        {"m", nullptr, inMode, false},
        {"m", "no-encryption", inMode, false},
        {"m", "newsecret", inMode, false},
        {"m", "wrongsecret", inMode, false},
        {"m", "secret", "", true},
        {"toEncrypt", "encryption", "", true},
        {"toDecrypt", "decryption", "", false},
    };
    for (const auto& c : cases) {
        json options{{"database", c.database}, {"encrypted", true}};
        // nullptr leaves mode out, so the plugin's default applies, and that is refused too.
        if (c.mode) options["mode"] = c.mode;
        const std::string row = std::string(c.database) + " " + (c.mode ? c.mode : "default");
        if (!c.refusal.empty()) {
            EXPECT_EQ(refused("createConnection", options), c.refusal) << row;
            // A refused creation leaves no file, so nothing half-made remains under the database's
            // name.
            EXPECT_FALSE(fs::exists(documents() / (std::string(c.database) + "SQLite.db"))) << row;
            continue;
        }
        ok("createConnection", options);
        ok("open", {{"database", c.database}});
        ok("run", {{"database", c.database},
                   {"statement", "CREATE TABLE IF NOT EXISTS t(x);"},
                   {"values", json::array()}});
        ok("run", {{"database", c.database}, {"statement", "INSERT INTO t VALUES ('confidential');"},
                   {"values", json::array()}});
        ok("closeConnection", {{"database", c.database}});
        const fs::path file = documents() / (std::string(c.database) + "SQLite.db");
        // Four separate views must agree: the plugin's answer, the header, a search of the raw
        // bytes for the inserted text, and the shell reading with key "k1" only when the file
        // should be keyed.
        EXPECT_EQ(ok("isDatabaseEncrypted", {{"database", c.database}})["result"], c.encryptedAfter) << row;
        EXPECT_EQ(isPlainDatabase(file), !c.encryptedAfter) << row;
        EXPECT_EQ(fileContent(file).find("confidential") == std::string::npos, c.encryptedAfter) << row;
        const std::string read = shell(file, "SELECT x FROM t;", c.encryptedAfter ? "k1" : "");
        EXPECT_NE(read.find("confidential"), std::string::npos) << row << ": " << read;
    }

    // With encryption off the configuration is what refuses, whatever the mode.
    start();
    // With encryption off, this message comes even though no mode is given.
    EXPECT_EQ(refused("createConnection", {{"database", "m"}, {"encrypted", true}}),
              "CreateConnection: Database cannot be encrypted as 'No Encryption' set in pellora.config");
}

TEST_F(SqliteSafetyE2E, DatabasesMoveAndCopyWithTheRowsOfTheirLog) {
    const fs::path library = root_ / "device/home/Library";
    // x is made in Documents with its row only in the log before the program first starts.
    makeDatabaseWithRowInLog(documents() / "xSQLite.db");
    makeDatabaseWithRowInLog(library / "old/mv.db");
    makeDatabaseWithRowInLog(library / "old/cp.db");

    // At load: into the configured folder.
    start({{"iosDatabaseLocation", "Library/db"}});
    ok("createConnection", {{"database", "x"}});
    ok("open", {{"database", "x"}});
    EXPECT_EQ(valuesOfT("x"), (json{"committed"}));
    // None of x's three files may stay behind in Documents, not even the -shm index.
    for (const char* left : {"xSQLite.db", "xSQLite.db-wal", "xSQLite.db-shm"}) {
        EXPECT_FALSE(fs::exists(documents() / left)) << left;
    }

    // By the migrations, into the same folder.
    struct Case {
        const char* method;
        const char* source;
        bool sourceStays;
    } cases[] = {
        {"moveDatabasesAndAddSuffix", "mv.db", false},
        {"addSQLiteSuffix", "cp.db", true},
    };
    // The move leaves no source or log behind. The copy leaves both in Library/old. Either way the
    // target reads the logged row.
    for (const auto& c : cases) {
        ok(c.method, {{"folderPath", "Library/old"}, {"dbNameList", {c.source}}});
        // The database name is the file's stem, e.g. "mv.db" gives "mv".
        const std::string database = fs::path(c.source).stem().string();
        ok("createConnection", {{"database", database}});
        ok("open", {{"database", database}});
        EXPECT_EQ(valuesOfT(database), (json{"committed"})) << c.method;
        EXPECT_EQ(fs::exists(library / "old" / c.source), c.sourceStays) << c.method;
        EXPECT_EQ(fs::exists(library / "old" / (std::string(c.source) + "-wal")), c.sourceStays) << c.method;
    }

    // From the bundle: a shipped database beside its log and index, and the
    // same three files in an archive, shipped or downloaded; they arrive
    // under the target's names.
    const fs::path assets = root_ / "device/bundle/public/assets/databases";
    makeDatabaseWithRowInLog(assets / "aw.db");
    makeDatabaseWithRowInLog(root_ / "zipped/zw.db");
    std::vector<ZipFixtureEntry> entries;
    // The archive carries the main file with its log and index, so the row reaches the target only
    // if all three arrive together.
    for (const std::string name : {"zw.db", "zw.db-wal", "zw.db-shm"}) {
        entries.push_back(zipFile(name, fileContent(root_ / "zipped" / name)));
    }
    writeZip(assets / "pack.zip", entries);
    // overwrite replaces targets that already exist. The one call takes in both aw.db and pack.zip
    // from the assets folder.
    ok("copyFromAssets", {{"overwrite", true}});
    // Downloaded: such an archive over HTTP.
    makeDatabaseWithRowInLog(root_ / "served/hw.db");
    std::vector<ZipFixtureEntry> served;
    for (const std::string name : {"hw.db", "hw.db-wal", "hw.db-shm"}) {
        served.push_back(zipFile(name, fileContent(root_ / "served" / name)));
    }
    writeZip(root_ / "served.zip", served);
    LocalHttpServer server;
    server.route("/hw.zip", LocalHttpServer::ok(fileContent(root_ / "served.zip")));
    ok("getFromHTTPRequest", {{"url", server.url("/hw.zip")}});
    for (const char* database : {"aw", "zw", "hw"}) {
        ok("createConnection", {{"database", database}});
        ok("open", {{"database", database}});
        EXPECT_EQ(valuesOfT(database), (json{"committed"})) << database;
        ok("closeConnection", {{"database", database}});
    }
    // Every file in the configured folder must have "SQLite.db" in its name. Logs must therefore
    // arrive renamed, e.g. awSQLite.db-wal, and no file may keep a shipped name such as zw.db-wal.
    for (const auto& entry : fs::directory_iterator(library / "db")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind("SQLite.db"), std::string::npos) << name << " is no file of a database of the folder";
    }
}

// deleteOldDatabases removes a source, with its log and index, while its
// target is its unchanged copy. A copy used since keeps its new rows through
// repeated migrations, and a database the app made before migrating stays
// the app's; their sources stay, as the target may lack their rows.
TEST_F(SqliteSafetyE2E, MigrationsKeepNewRowsAndDeleteOnlySourcesTheirTargetsHold) {
    const fs::path old = root_ / "device/home/Library/old";
    for (const char* name : {"m1.db", "m2.db", "m3.db"}) makeDatabaseWithRowInLog(old / name);
    start();
    const auto migration = [](const std::string& name) {
        return json{{"folderPath", "Library/old"}, {"dbNameList", {name + ".db"}}};
    };
    // Counts which of the main file, -wal and -shm exist, 0 to 3. Each bool adds 0 or 1.
    const auto sourceFiles = [&](const std::string& name) {
        int present = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) present += fs::exists(old / (name + ".db" + suffix));
        return present;
    };

    // Copied and its source deleted at once.
    ok("addSQLiteSuffix", migration("m1"));
    EXPECT_EQ(ok("deleteOldDatabases", migration("m1")), json::object());
    EXPECT_EQ(sourceFiles("m1"), 0);
    ok("createConnection", {{"database", "m1"}});
    ok("open", {{"database", "m1"}});
    EXPECT_EQ(valuesOfT("m1"), (json{"committed"}));
    ok("closeConnection", {{"database", "m1"}});

    // Copied, then written.
    ok("addSQLiteSuffix", migration("m2"));
    ok("createConnection", {{"database", "m2"}});
    ok("open", {{"database", "m2"}});
    ok("run", {{"database", "m2"}, {"statement", "INSERT INTO t VALUES ('new work');"}, {"values", json::array()}});
    ok("closeConnection", {{"database", "m2"}});
    // Each repeated migration still answers an empty object. None overwrites m2's target, and none
    // deletes its source, which lacks "new work".
    for (const char* repeated : {"addSQLiteSuffix", "moveDatabasesAndAddSuffix", "deleteOldDatabases"}) {
        EXPECT_EQ(ok(repeated, migration("m2")), json::object()) << repeated;
    }
    EXPECT_GT(sourceFiles("m2"), 0);
    ok("createConnection", {{"database", "m2"}});
    ok("open", {{"database", "m2"}});
    EXPECT_EQ(valuesOfT("m2"), (json{"committed", "new work"}));
    ok("closeConnection", {{"database", "m2"}});

    // Made by the app before it migrates.
    ok("addUpgradeStatement",
       {{"database", "m3"}, {"upgrade", {{{"toVersion", 2}, {"statements", {"CREATE TABLE IF NOT EXISTS t(x)"}}}}}});
    ok("createConnection", {{"database", "m3"}, {"version", 2}});
    ok("open", {{"database", "m3"}});
    ok("closeConnection", {{"database", "m3"}});
    // The copy keeps the app's m3, and the delete leaves the source. The shell read shows the
    // source still holds its logged row.
    EXPECT_EQ(ok("addSQLiteSuffix", migration("m3")), json::object());
    EXPECT_EQ(ok("deleteOldDatabases", migration("m3")), json::object());
    EXPECT_GT(sourceFiles("m3"), 0);
    EXPECT_NE(shell(old / "m3.db", "SELECT x FROM t;").find("committed"), std::string::npos);
}

TEST_F(SqliteSafetyE2E, AReplacedDatabaseLosesTheLogOfTheFileBeforeIt) {
    // The log of another database, left beside the files about to be replaced.
    makeDatabaseWithRowInLog(root_ / "other/stale.db");
    // The log of a different database, used as stale content beside each target.
    const std::string staleLog = fileContent(root_ / "other/stale.db-wal");
    const fs::path assets = root_ / "device/bundle/public/assets/databases";
    fs::create_directories(assets);
    shell(assets / "shipped.db", "CREATE TABLE t(x); INSERT INTO t VALUES('shipped');");
    shell(root_ / "remote.db", "CREATE TABLE t(x); INSERT INTO t VALUES('downloaded');");
    LocalHttpServer server;
    server.route("/files/remote.db", LocalHttpServer::ok(fileContent(root_ / "remote.db")));
    auto& program = start();

    struct Case {
        const char* database;
        const char* method;
        json params;
        const char* value;
    } cases[] = {
        {"shipped", "copyFromAssets", {{"overwrite", true}}, "shipped"},
        {"remote", "getFromHTTPRequest", {{"url", server.url("/files/remote.db")}}, "downloaded"},
    };
    for (const auto& c : cases) {
        const fs::path file = documents() / (std::string(c.database) + "SQLite.db");
        fs::create_directories(documents());
        // An older file with a foreign log and index is laid beside each target before it is
        // replaced.
        std::ofstream(file) << "an older file";
        std::ofstream(file.string() + "-wal") << staleLog;
        std::ofstream(file.string() + "-shm") << "its index";
        EXPECT_EQ(program.call("PelloraSQLite." + std::string(c.method), c.params)["result"], json::object());
        EXPECT_FALSE(fs::exists(file.string() + "-wal")) << c.method;
        EXPECT_FALSE(fs::exists(file.string() + "-shm")) << c.method;
        ok("createConnection", {{"database", c.database}});
        ok("open", {{"database", c.database}});
        EXPECT_EQ(valuesOfT(c.database), (json{c.value})) << c.method;
    }
}

TEST_F(SqliteSafetyE2E, NoFileIsReplacedOrRemovedUnderAnotherOpenConnection) {
    const fs::path assets = root_ / "device/bundle/public/assets/databases";
    fs::create_directories(assets);
    shell(assets / "as.db", "CREATE TABLE t(x); INSERT INTO t VALUES('shipped');");
    LocalHttpServer server;
    server.route("/files/dl.db", LocalHttpServer::ok(fileContent(assets / "as.db")));
    startEncrypted();
    // Without overwrite, this copies as.db into Documents, giving the "as" database its shipped
    // row.
    ok("copyFromAssets", json::object());
    // mg is opened, never written: an empty target, which a migration replaces.
    for (const char* name : {"st", "dl", "tw"}) makeDatabase(name, std::string("own ") + name);
    const fs::path old = root_ / "device/home/Library/old";
    fs::create_directories(old);
    shell(old / "mg.db", "CREATE TABLE t(x);");
    shell(old / "nc.db", "CREATE TABLE t(x); INSERT INTO t VALUES('own nc');");
    ok("addSQLiteSuffix", {{"folderPath", "Library/old"}, {"dbNameList", {"nc.db"}}});
    // The path a non-conformant connection uses to reach the source nc.db in place, not its copy.
    const std::string ncPath = ok("getNCDatabasePath", {{"path", "Library/old"}, {"database", "nc.db"}})["path"];

    // The other connection each row keeps open, as {database, read-only}.
    struct Case {
        std::string other;
        bool readOnly;
        std::string method;
        json params;
        std::string refusal;
        json values;  // what the other connection still reads; null: its file is still empty
    } cases[] = {
        {"st", true, "deleteDatabase", {{"database", "st"}},
         "deleteDatabase: Cannot delete st: a connection to it is open", {"own st"}},
        {"dl", false, "getFromHTTPRequest", {{"url", server.url("/files/dl.db")}},
         "Download from HTTP failed: Cannot overwrite dl: a connection to it is open", {"own dl"}},
        {"as", false, "copyFromAssets", {{"overwrite", true}},
         "copyFromAssets: Cannot overwrite as: a connection to it is open", {"shipped", "in a transaction"}},
        {"tw", true, "open", {{"database", "tw"}}, "Open: Cannot encrypt tw: a connection to it is open", {"own tw"}},
        {"mg", false, "moveDatabasesAndAddSuffix", {{"folderPath", "Library/old"}, {"dbNameList", {"mg.db"}}},
         "moveDatabasesAndAddSuffix: moveDatabasesAndAddSuffix: Cannot overwrite mg: a connection to it is open",
         nullptr},
        {ncPath, true, "deleteOldDatabases", {{"folderPath", "Library/old"}, {"dbNameList", {"nc.db"}}},
         "DeleteOldDatabases: deleteOldDatabases: Cannot delete nc.db: a connection to it is open", {"own nc"}},
    };
    for (const auto& c : cases) {
        // nc's connection is made and closed by path through the NC methods. The others use
        // database names.
        const bool nonConformant = c.other == ncPath;
        if (nonConformant) ok("createNCConnection", {{"databasePath", c.other}});
        else ok("createConnection", {{"database", c.other}, {"readonly", c.readOnly}});
        ok("open", {{"database", c.other}, {"readonly", c.readOnly}});
        if (c.other == "as") {
            // The copy must not part an open transaction from its journal.
            ok("beginTransaction", {{"database", "as"}});
            ok("run", {{"database", "as"}, {"statement", "INSERT INTO t VALUES ('in a transaction');"},
                       {"values", json::array()}, {"transaction", false}});
        }
        // The request comes from a second, writable connection while the read-only one stays open.
        // For tw it asks to encrypt on open; for st it asks to delete.
        if (c.method == "open") {
            ok("createConnection", {{"database", "tw"}, {"encrypted", true}, {"mode", "encryption"}});
        } else if (c.method == "deleteDatabase") {
            ok("createConnection", {{"database", "st"}});
        }

        EXPECT_EQ(refused(c.method, c.params), c.refusal) << c.method;

        if (c.other == "as") ok("commitTransaction", {{"database", "as"}});
        // mg's target was opened but never written. Size 0 shows the migration did not replace it.
        if (c.values.is_null()) {
            EXPECT_EQ(fs::file_size(documents() / (c.other + "SQLite.db")), 0u) << c.method;
        } else {
            EXPECT_EQ(valuesOfT(c.other, c.readOnly), c.values) << c.method;
        }
        if (nonConformant) ok("closeNCConnection", {{"databasePath", c.other}});
        else ok("closeConnection", {{"database", c.other}, {"readonly", c.readOnly}});
    }
    // After the refusals, tw is still plain and both sources remain.
    EXPECT_TRUE(isPlainDatabase(documents() / "twSQLite.db"));
    EXPECT_TRUE(fs::exists(old / "mg.db"));
    EXPECT_TRUE(fs::exists(old / "nc.db"));

    // Once the other connection is gone the same requests go through.
    ok("deleteDatabase", {{"database", "st"}});
    EXPECT_FALSE(fs::exists(documents() / "stSQLite.db"));
    // The tw connection created in the loop in "encryption" mode now opens and converts the file.
    ok("open", {{"database", "tw"}});
    EXPECT_FALSE(isPlainDatabase(documents() / "twSQLite.db"));
}

// A failed upgrade, and the put-back of an interrupted one at open, write the
// old contents into the file itself: a read-only connection open on it reads
// them, and the later writes, from the same file.
TEST_F(SqliteSafetyE2E, AnUpgradeIsUndoneInTheFileThatOpenConnectionsRead) {
    start();
    makeDatabase("u", "v1");
    const fs::path file = documents() / "uSQLite.db";
    const auto inode = [&] {
        struct stat status {};
        // Yields 0 when stat fails, so a missing file never matches a real inode.
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    // A file replaced by another, e.g. through a rename, would get a new inode. An equal inode
    // later means the file was written in place.
    const auto identity = inode();
    ok("createConnection", {{"database", "u"}, {"readonly", true}});
    // This read-only connection stays open through the failed upgrade and the restore.
    ok("open", {{"database", "u"}, {"readonly", true}});

    // Version 2 is done in the file when version 3 fails.
    ok("addUpgradeStatement", {{"database", "u"},
                               {"upgrade", {{{"toVersion", 2}, {"statements", {"INSERT INTO t VALUES ('v2')"}}},
                                            {{"toVersion", 3}, {"statements", {"ALTER TABLE nope ADD COLUMN y"}}}}}});
    // The writable connection asks for version 3 at open, so both upgrade steps run. The second
    // fails on a table that does not exist.
    ok("createConnection", {{"database", "u"}, {"version", 3}});
    EXPECT_EQ(refused("open", {{"database", "u"}}),
              "Open: Failed OnUpgrade Error: onUpgrade executeStatementProcess: Failed in executeSQL :  Error: execute "
              "failed rc: 1 message: no such table: nope");
    // v2's insert is gone too: the whole upgrade is undone, not just its failed step.
    EXPECT_EQ(valuesOfT("u", true), (json{"v1"}));
    EXPECT_EQ(ok("getVersion", {{"database", "u"}, {"readonly", true}}), (json{{"version", 0}}));
    EXPECT_EQ(inode(), identity);
    EXPECT_FALSE(fs::exists(documents() / "backup-uSQLite.db"));

    // A backup left by a crash goes back into the same file when the database opens.
    shell(documents() / "backup-uSQLite.db", "CREATE TABLE t(x); INSERT INTO t VALUES('from the backup');");
    // Closes the writable connection whose open failed, so it can be created and opened again.
    ok("closeConnection", {{"database", "u"}});
    ok("createConnection", {{"database", "u"}});
    ok("open", {{"database", "u"}});
    // The restore happens at open. The read-only connection, still open from before, sees the
    // backup's contents.
    EXPECT_EQ(valuesOfT("u", true), (json{"from the backup"}));
    EXPECT_FALSE(fs::exists(documents() / "backup-uSQLite.db"));

    ok("run", {{"database", "u"}, {"statement", "INSERT INTO t VALUES ('later');"}, {"values", json::array()}});
    // A later write through the writable connection is visible to the read-only one, and the inode
    // stays the same.
    EXPECT_EQ(valuesOfT("u", true), (json{"from the backup", "later"}));
    EXPECT_EQ(inode(), identity);
}

TEST_F(SqliteSafetyE2E, AReadOnlyConnectionNeverConvertsItsFile) {
    startEncrypted();
    makeDatabase("plainRo", "plain");
    makeDatabase("keyedRo", "keyed", true);

    struct Case {
        const char* database;
        const char* mode;
        // Each refusal names the conversion asked for, whichever way the file is keyed now.
        const char* refusal;
    } cases[] = {
        {"plainRo", "encryption", "Open: Failed in encryption: a read-only connection does not convert its file"},
        {"plainRo", "decryption", "Open: Failed in decryption: a read-only connection does not convert its file"},
        {"keyedRo", "decryption", "Open: Failed in decryption: a read-only connection does not convert its file"},
        {"keyedRo", "encryption", "Open: Failed in encryption: a read-only connection does not convert its file"},
    };
    for (const auto& c : cases) {
        const fs::path file = documents() / (std::string(c.database) + "SQLite.db");
        const std::string before = fileContent(file);
        ok("createConnection", {{"database", c.database}, {"readonly", true}, {"encrypted", true}, {"mode", c.mode}});
        EXPECT_EQ(refused("open", {{"database", c.database}, {"readonly", true}}), c.refusal) << c.mode;
        // The file's bytes must be the same as before the refused open, so nothing was converted,
        // even in part.
        EXPECT_EQ(fileContent(file), before) << c.database << " " << c.mode;
        ok("closeConnection", {{"database", c.database}, {"readonly", true}});
    }
    // Read-only, the encrypted file opens with the passphrase as it is.
    ok("createConnection", {{"database", "keyedRo"}, {"readonly", true}, {"encrypted", true}, {"mode", "secret"}});
    ok("open", {{"database", "keyedRo"}, {"readonly", true}});
    EXPECT_EQ(valuesOfT("keyedRo", true), (json{"keyed"}));
}

}  // namespace
