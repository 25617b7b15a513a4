// The connection object: open in its modes, upgrades behind a backup,
// statements in transactions, synchronisation dates, import and deletion.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/values/BridgeJson.h"
#include "plugins/sqlite/Database.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/JsonSQLite.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

namespace {

using engine_test::DeviceFixture;

// The parameters a test varies when it builds a Database. The defaults describe an unencrypted,
// read-write, version-1 file named testSQLite.db in the documents folder, with no upgrade steps.
struct Options {
    std::string name = "testSQLite.db";
    int version = 1;
    bool encrypted = false;
    bool isEncryption = false;
    std::string mode = "no-encryption";
    // Upgrade steps keyed by the version they lead to. In these tests each step is an object whose
    // "statements" array holds the SQL to run.
    std::map<int, BridgeObject> upgrades;
    bool readOnly = false;
    bool ncDB = false;
    // When unset, make() derives the file path from documents() and name. The non-conformant case
    // sets it so the file can live outside the documents folder.
    std::optional<std::string> path;
};

// Starts from the defaults and applies the lambda, so each test spells out only the fields that
// differ from them.
Options with(const std::function<void(Options&)>& change) {
    Options options;
    change(options);
    return options;
}

class DatabaseTest : public DeviceFixture {
protected:
    // Only constructs the connection. Nothing is opened or created here: the closed-connection
    // test finds no file afterwards. The location "Documents" and account "test_account" are
    // fixed, and test_account is the account under which the tests store passphrases with
    // UtilsSecret::setPassphrase.
    std::unique_ptr<Database> make(Options options = {}) {
        const std::string path = options.path.value_or((documents() / options.name).string());
        return std::make_unique<Database>(DatabaseOptions{.dbName = options.name,
                                                          .dbVersion = options.version,
                                                          .encrypted = options.encrypted,
                                                          .isEncryption = options.isEncryption,
                                                          .mode = options.mode,
                                                          .vUpgDict = options.upgrades,
                                                          .databaseLocation = "Documents",
                                                          .account = "test_account",
                                                          .path = path,
                                                          .readOnly = options.readOnly,
                                                          .ncDB = options.ncDB});
    }

    // The message of the DatabaseError the body raises, with its case checked.
    static std::string failure(DatabaseError::Case expected, const std::function<void()>& body) {
        // Every path out of this helper returns a string. A DatabaseError returns its message
        // after its case is checked. Any other exception, or no exception at all, records a test
        // failure and returns an empty string, so a comparison against an expected message fails
        // too.
        try {
            body();
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.caseName(), DatabaseError::nameOf(expected));
            return error.message();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected " << errorTextForm(error);
            return {};
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    // Reads a one-value query. It goes on only when the result has exactly two entries, as a
    // single-row query gives here, and returns the first value of the entry at index 1. Any other
    // count yields an empty BridgeValue, so a missing or extra row shows up as a mismatch.
    static BridgeValue scalar(Database& db, const std::string& sql) {
        auto rows = db.selectSQL(sql, {});
        if (rows.size() != 2) return {};
        return rows[1].getObject()->begin()->second;
    }

    static std::int64_t version(Database& db) { return db.getVersion(); }

    // Names a file beside the database in the documents folder. The default is the database file
    // itself, and other names are used for the backup and the journal companions.
    std::filesystem::path file(const std::string& name = "testSQLite.db") const { return documents() / name; }
};

// A connection that was never opened holds no handle. Closing it raises nothing, since the test
// carries on, and every call that needs the handle raises its own error case.
TEST_F(DatabaseTest, AClosedConnectionRefusesWhatNeedsTheHandle) {
    auto db = make();
    EXPECT_FALSE(db->isOpen);
    EXPECT_EQ(db->mDb, nullptr);
    db->close();
    using Case = DatabaseError::Case;
    EXPECT_EQ(failure(Case::beginTransaction, [&] { db->beginTransaction(); }),
              "Failed in beginTransaction database not opened");
    EXPECT_EQ(failure(Case::commitTransaction, [&] { db->commitTransaction(); }),
              "Failed in commitTransaction database not opened");
    EXPECT_EQ(failure(Case::rollbackTransaction, [&] { db->rollbackTransaction(); }),
              "Failed in rollbackTransaction database not opened");
    EXPECT_EQ(failure(Case::getVersion, [&] { db->getVersion(); }), "Failed in getVersion database not opened");
    EXPECT_EQ(failure(Case::isAvailTrans, [&] { db->isAvailTrans(); }), "Failed in isAvailTrans database not opened");
    // Only the start of the message is checked: rfind with position 0 returns 0 exactly when the
    // message begins with that prefix.
    EXPECT_EQ(failure(Case::executeSQL, [&] { db->executeSQL("SELECT 1;", true); }).rfind("Failed in executeSQL :  ", 0),
              0u);
    // None of the refused calls, nor construction, creates the database file.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Each mode is refused before the file is touched. Secret mode needs a stored passphrase, while
// encryption and decryption modes report that no encryption is configured.
TEST_F(DatabaseTest, OpenModesAskForWhatTheyNeed) {
    // An empty key gives a plain file. The helper's file holds a table t whose column a is 42, as
    // later tests read back.
    engine_test::makeDatabaseFile(file(), "");
    const auto before = engine_test::readTextFile(file());
    auto secret = make(with([&](Options& o) { o.encrypted = true; o.isEncryption = true; o.mode = "secret"; }));
    EXPECT_EQ(failure(DatabaseError::Case::open, [&] { secret->open(); }), "No Passphrase stored");
    auto encryption = make(with([&](Options& o) { o.mode = "encryption"; }));
    EXPECT_EQ(failure(DatabaseError::Case::open, [&] { encryption->open(); }), "No Encryption set in pellora.config");
    auto decryption = make(with([&](Options& o) { o.mode = "decryption"; }));
    EXPECT_EQ(failure(DatabaseError::Case::open, [&] { decryption->open(); }), "No Encryption set in pellora.config");
    // The bytes are compared, not just the existence of the file, so a failed open is shown not to
    // rewrite it.
    EXPECT_EQ(engine_test::readTextFile(file()), before);
    EXPECT_FALSE(secret->isOpen || encryption->isOpen || decryption->isOpen);
}

// With a passphrase stored, encryption mode turns the plain file into one probed as
// ENCRYPTEDSECRET, and decryption mode turns it back into UNENCRYPTED. Both keep the file's path
// and the value 42.
TEST_F(DatabaseTest, EncryptionAndDecryptionModesChangeTheFileInPlace) {
    engine_test::makeDatabaseFile(file(), "");
    UtilsSecret::setPassphrase("test_account", "correct horse");
    auto encrypt = make(with([&](Options& o) {
        o.encrypted = true;
        o.isEncryption = true;
        o.mode = "encryption";
    }));
    encrypt->open();
    EXPECT_EQ(scalar(*encrypt, "SELECT a FROM t;"), BridgeValue(42));
    encrypt->close();
    // The file is probed after close, so the result reflects what was written to disk.
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "testSQLite.db", "test_account", GlobalSQLite{}),
              DatabaseState::ENCRYPTEDSECRET);

    auto decrypt = make(with([&](Options& o) {
        o.encrypted = true;
        o.isEncryption = true;
        o.mode = "decryption";
    }));
    decrypt->open();
    EXPECT_EQ(scalar(*decrypt, "SELECT a FROM t;"), BridgeValue(42));
    decrypt->close();
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "testSQLite.db", "test_account", GlobalSQLite{}),
              DatabaseState::UNENCRYPTED);
}

TEST_F(DatabaseTest, OpeningAgainReleasesTheEarlierHandle) {
    auto db = make();
    db->open();
    db->executeSQL("CREATE TABLE t(a);", true);
    db->beginTransaction();
    db->executeSQL("INSERT INTO t VALUES (1);", false);
    // Reopening drops the pending transaction with its handle; a leaked handle would keep the write lock.
    db->open();
    // The reopened connection no longer reports a transaction in progress.
    EXPECT_FALSE(db->isAvailableTransaction);
    EXPECT_EQ(db->executeSQL("INSERT INTO t VALUES (2);", true), 1);
    // Only "2" is present: the row inserted inside the abandoned transaction was not kept.
    EXPECT_EQ(scalar(*db, "SELECT group_concat(a) FROM t;"), BridgeValue("2"));
}

// Neither a read-only connection nor an ncDB one runs upgrade steps, even when asked for version
// 2. The file stays at user_version 0, table u is never created, and no backup file appears in
// either folder.
TEST_F(DatabaseTest, ReadOnlyAndNonConformantConnectionsAreNeverUpgraded) {
    engine_test::makeDatabaseFile(file(), "");
    // The non-conformant file lives in the library folder and is named by its full path, as both
    // name and path.
    const auto outsidePath = container->libraryFolder() / "legacy.sqlite";
    engine_test::makeDatabaseFile(outsidePath, "");
    const std::map<int, BridgeObject> upgrades{{2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE u(b);"}}}}};
    auto readOnly = make(with([&](Options& o) { o.version = 2; o.upgrades = upgrades; o.readOnly = true; }));
    auto nonConformant = make(with([&](Options& o) {
        o.name = outsidePath.string();
        o.version = 2;
        o.upgrades = upgrades;
        o.readOnly = true;
        o.ncDB = true;
        o.path = outsidePath.string();
    }));
    for (Database* db : {readOnly.get(), nonConformant.get()}) {
        db->open();
        // The streamed path labels which of the two connections failed.
        EXPECT_EQ(version(*db), 0) << db->path;
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'u';"), BridgeValue(0));
        db->close();
    }
    EXPECT_FALSE(std::filesystem::exists(file("backup-testSQLite.db")));
    EXPECT_FALSE(std::filesystem::exists(container->libraryFolder() / "backup-legacy.sqlite"));
}

// As it was: the same schema, rows and version, in the same file, which a
// connection open on it meanwhile keeps reading.
TEST_F(DatabaseTest, AFailedUpgradeLeavesTheFileAsItWasBeforeTheOpen) {
    auto first = make();
    first->open();
    first->executeSQL("CREATE TABLE t(a);INSERT INTO t VALUES (1);", true);
    first->close();
    // This read-only connection stays open through the failed upgrade. It shows that another
    // reader keeps seeing the same data and that no files are left behind only once it closes.
    auto reader = make(with([](Options& o) { o.readOnly = true; }));
    reader->open();
    // Captures the whole state in one row: user_version, every schema entry with its SQL, and the
    // values of t. The dumped JSON lets one string comparison cover all three.
    const auto contents = [&] {
        return toJson(BridgeValue(reader->selectSQL(
            "SELECT (SELECT user_version FROM pragma_user_version) AS v, "
            "(SELECT group_concat(name || ':' || sql, ';') FROM sqlite_master) AS s, "
            "(SELECT group_concat(a) FROM t) AS t;",
            {}))).dump();
    };
    const std::string before = contents();
    // The inode number, or 0 if stat fails. An unchanged inode shows the file was restored in
    // place rather than replaced by another file under the same name.
    const auto inode = [&] {
        struct stat status {};
        return ::stat(file().c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const auto identity = inode();
    // The step to version 2 succeeds on its own. Its work must still be undone, because the step
    // to version 3 fails at its second statement, INSERT INTO nowhere.
    const std::map<int, BridgeObject> upgrades{
        {2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE v2(a);", "INSERT INTO v2 VALUES (2);"}}}},
        {3, BridgeObject{{"statements", BridgeArray{"CREATE TABLE v3(a);", "INSERT INTO nowhere VALUES (3);"}}}},
    };
    auto db = make(with([&](Options& o) {
        o.version = 3;
        o.upgrades = upgrades;
    }));
    const auto message = failure(DatabaseError::Case::open, [&] { db->open(); });
    // The message nests the upgrade, the statement process and executeSQL, ending with the
    // engine's code and text.
    EXPECT_EQ(message,
              "Failed OnUpgrade Error: onUpgrade executeStatementProcess: Failed in executeSQL :  Error: execute failed "
              "rc: 1 message: no such table: nowhere");
    EXPECT_FALSE(db->isOpen);
    // Table v2 and user_version 2 must be gone as well, not just the work of step 3.
    EXPECT_EQ(contents(), before) << "version 2 is undone with the rest";
    EXPECT_EQ(inode(), identity);
    reader->close();
    // Checked after the reader closes: no backup, rollback journal or WAL file is left over.
    for (const char* name : {"backup-testSQLite.db", "testSQLite.db-journal", "testSQLite.db-wal"}) {
        EXPECT_FALSE(std::filesystem::exists(file(name))) << name;
    }

    // The same step map with target version 2 applies step 2 alone. The file then reaches version
    // 2 with tables t and v2, and the backup is removed after the success.
    auto upgraded = make(with([&](Options& o) {
        o.version = 2;
        o.upgrades = upgrades;
    }));
    upgraded->open();
    EXPECT_EQ(version(*upgraded), 2);
    EXPECT_EQ(scalar(*upgraded, "SELECT a FROM v2;"), BridgeValue(2));
    auto tables = upgraded->getTableNames();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"t", "v2"}));
    EXPECT_FALSE(std::filesystem::exists(file("backup-testSQLite.db")));
}

// For a database in WAL journal mode, a failed upgrade leaves the documents folder holding the
// database file alone, with no backup or companion files.
TEST_F(DatabaseTest, AFailedUpgradeOfAWalDatabaseLeavesNothingOfItsBackup) {
    auto first = make();
    first->open();
    first->executeSQL("PRAGMA journal_mode = WAL;CREATE TABLE t(a);INSERT INTO t VALUES (1);", false);
    first->close();
    auto db = make(with([](Options& o) {
        o.version = 2;
        o.upgrades = {{2, BridgeObject{{"statements", BridgeArray{"INSERT INTO nowhere VALUES (2);"}}}}};
    }));
    failure(DatabaseError::Case::open, [&] { db->open(); });
    // entriesOf lists the folder, so any leftover -wal, -shm or backup file would make the vector
    // differ.
    EXPECT_EQ(engine_test::entriesOf(documents()), std::vector<std::string>{"testSQLite.db"});

    auto upgraded = make(with([](Options& o) {
        o.version = 2;
        o.upgrades = {{2, BridgeObject{{"statements", BridgeArray{"INSERT INTO t VALUES (2);"}}}}};
    }));
    upgraded->open();
    // The count of 2 is the original row plus the one inserted by the upgrade step.
    EXPECT_EQ(scalar(*upgraded, "SELECT count(*) FROM t;"), BridgeValue(2));
    upgraded->close();
    EXPECT_EQ(engine_test::entriesOf(documents()), std::vector<std::string>{"testSQLite.db"});
}

// The file already has user_version 1 and the target is 1. The step keyed 1, whose statement is
// not valid SQL, is therefore not run, the open succeeds, and no backup is made.
TEST_F(DatabaseTest, AFileAtItsVersionOpensWithoutABackup) {
    auto first = make();
    first->open();
    first->executeSQL("PRAGMA user_version = 1;", false);
    first->close();
    auto db = make(with([&](Options& o) {
        o.version = 1;
        o.upgrades = {{1, BridgeObject{{"statements", BridgeArray{"bad sql"}}}}};
    }));
    db->open();
    EXPECT_TRUE(db->isOpen);
    EXPECT_FALSE(std::filesystem::exists(file("backup-testSQLite.db")));
}

// The backup left by an interrupted upgrade is restored before anything is read from the file.
// This holds for a plain read-write connection and for an encrypted read-only one. Afterwards only
// the database file remains, with its hot journal and the backup both gone.
TEST_F(DatabaseTest, TheBackupOfAnInterruptedUpgradeIsPutBackBeforeTheFileIsRead) {
    UtilsSecret::setPassphrase("test_account", "correct horse");
    struct Case {
        const char* name;
        std::string key;
        bool readOnly;
    };
    for (const Case& c : {Case{"plain, read-write", "", false}, Case{"encrypted, read-only", "correct horse", true}}) {
        SCOPED_TRACE(c.name);
        // The upgrade stopped inside a version: its pages in the file, their old
        // contents in a hot journal (which belongs to the file, not to the backup).
        engine_test::makeDatabaseWithHotJournal(file(), c.key);
        // The backup holds the same content under the same key. It differs only through the update
        // below, so reading 7 proves the restore happened.
        engine_test::makeDatabaseFile(file("backup-testSQLite.db"), c.key);
        {
            // The inner scope ends the backup handle before the connection under test opens the
            // file.
            SqliteHandle backup = UtilsSQLCipher::openOrCreateDatabase(file("backup-testSQLite.db"), c.key, false);
            ASSERT_EQ(sqlite3_exec(backup.get(), "UPDATE t SET a = 7;", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        auto db = make(with([&](Options& o) {
            o.encrypted = !c.key.empty();
            o.isEncryption = true;
            o.mode = c.key.empty() ? "no-encryption" : "secret";
            o.readOnly = c.readOnly;
        }));
        db->open();
        EXPECT_EQ(scalar(*db, "SELECT a FROM t;"), BridgeValue(7));
        db->close();
        EXPECT_EQ(engine_test::entriesOf(documents()), std::vector<std::string>{"testSQLite.db"});
        // Removing the file lets the next case start without state from this one.
        std::filesystem::remove(file());
    }
}

// A backup that is not a whole database is ignored. The open reads the main file's 42 and leaves
// the backup bytes untouched.
TEST_F(DatabaseTest, ABackupThatIsNoWholeDatabaseIsNeverPutBack) {
    engine_test::makeDatabaseFile(file(), "");
    engine_test::makeDatabaseFile(file("source.db"), "");
    // These are the bytes of a complete database made the same way. The file itself is removed, so
    // only its text serves as material for truncated backups.
    const std::string whole = engine_test::readTextFile(file("source.db"));
    std::filesystem::remove(file("source.db"));
    // A copy cut short: shorter than a page (it would read as an empty
    // database), or missing its last pages.
    for (const std::string& backup : {std::string("x"), whole.substr(0, whole.size() / 2)}) {
        engine_test::writeTextFile(file("backup-testSQLite.db"), backup);
        auto db = make();
        db->open();
        EXPECT_EQ(scalar(*db, "SELECT a FROM t;"), BridgeValue(42));
        db->close();
        EXPECT_EQ(engine_test::readTextFile(file("backup-testSQLite.db")), backup) << "left as it is";
    }
}

// With its transaction flag set, executeSQL undoes the first statement when the second fails, so
// the count stays 0. Without the flag, the first insert remains and the count becomes 1.
TEST_F(DatabaseTest, ExecuteInATransactionRollsBackTheFirstStatementWhenTheSecondFails) {
    auto db = make();
    db->open();
    db->executeSQL("CREATE TABLE t(a);", true);
    const auto message = failure(DatabaseError::Case::executeSQL, [&] {
        db->executeSQL("INSERT INTO t VALUES (1);\nINSERT INTO nowhere VALUES (2);", true);
    });
    EXPECT_EQ(message, "Failed in executeSQL :  Error: execute failed rc: 1 message: no such table: nowhere");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t;"), BridgeValue(0));
    // Without a transaction the first statement stays done.
    failure(DatabaseError::Case::executeSQL,
            [&] { db->executeSQL("INSERT INTO t VALUES (1);\nINSERT INTO nowhere VALUES (2);", false); });
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t;"), BridgeValue(1));
}

// runSQL returns changes, lastId and values, and values is an empty array for a plain insert.
// execSet runs one statement once for each value set: two sets give 2 changes, and lastId 3
// follows the id 1 inserted by runSQL.
TEST_F(DatabaseTest, RunAndExecSetReportTheirChanges) {
    auto db = make();
    db->open();
    db->executeSQL("CREATE TABLE t(id INTEGER PRIMARY KEY, a);", true);
    auto run = db->runSQL("INSERT INTO t (a) VALUES (?);", {"x"}, true, "no");
    EXPECT_EQ(run, (BridgeObject{{"changes", 1}, {"lastId", 1}, {"values", BridgeArray{}}}));
    BridgeArray set{BridgeObject{{"statement", "INSERT INTO t (a) VALUES (?);"},
                                 {"values", BridgeArray{BridgeArray{"y"}, BridgeArray{"z"}}}}};
    auto result = db->execSet(set, true, "no");
    EXPECT_EQ(result.at("changes"), BridgeValue(2));
    EXPECT_EQ(result.at("lastId"), BridgeValue(3));
    // Inserting an id that already exists fails, and the message starts with the prepareSQL
    // prefix.
    EXPECT_EQ(failure(DatabaseError::Case::runSQL, [&] { db->runSQL("INSERT INTO t (id) VALUES (1);", {}, true, "no"); })
                  .rfind("Failed in runSQL :  Error: prepareSQL", 0),
              0u);
    // The failed runSQL ran with its transaction flag set, yet leaves no transaction open.
    EXPECT_FALSE(db->isAvailableTransaction);
}

// A row given the explicit id -1 is stored, and lastId reports -1.
TEST_F(DatabaseTest, ARowInsertedWithIdMinusOneIsKeptAsTheResultReports) {
    auto db = make();
    db->open();
    db->executeSQL("CREATE TABLE t(id INTEGER PRIMARY KEY, a);", true);
    auto run = db->runSQL("INSERT INTO t (id, a) VALUES (-1, 'x');", {}, true, "no");
    EXPECT_EQ(run, (BridgeObject{{"changes", 1}, {"lastId", -1}, {"values", BridgeArray{}}}));
    EXPECT_EQ(scalar(*db, "SELECT a FROM t WHERE id = -1;"), BridgeValue("x"));
    // The transaction is over: another one can begin.
    EXPECT_EQ(db->executeSQL("INSERT INTO t (id, a) VALUES (1, 'y');", true), 1);
}

// setSyncDate needs sync_table first. createSyncTable needs at least one table with a
// last_modified column: it returns 1 when it creates the table and 0 when one already exists, and
// the existing row count stays 1.
TEST_F(DatabaseTest, SyncTableAndDates) {
    auto db = make();
    db->open();
    EXPECT_EQ(failure(DatabaseError::Case::createSyncDate, [&] { db->setSyncDate("2021-01-01T10:00:00.000Z"); }),
              "No sync_table available");
    db->executeSQL("CREATE TABLE plain(a);", true);
    EXPECT_EQ(failure(DatabaseError::Case::createSyncTable, [&] { db->createSyncTable(); }),
              "No last_modified column in tables");
    db->executeSQL("CREATE TABLE item(id INTEGER PRIMARY KEY, last_modified INTEGER, sql_deleted BOOLEAN);", true);
    EXPECT_EQ(db->createSyncTable(), 1);
    EXPECT_EQ(db->createSyncTable(), 0) << "an existing table is kept as it is";
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sync_table;"), BridgeValue(1)) << "and nothing is written to it";

    struct Case {
        const char* text;
        std::optional<std::int64_t> stored;
    } cases[] = {
        {"2021-01-01T10:00:00.000Z", 1609495200},
        {"2021-01-01T11:00:00.999+0100", 1609495200},
        {"2021-01-01T05:00:00.000-05:00", 1609495200},
        {"2021-01-01T10:00:00Z", std::nullopt},
        {"2021-01-01T10:00:00.000", std::nullopt},
        {"2021-01-01T10:00:00.000GMT+01:00", std::nullopt},
        {"2021-01-01T10:00:00.000Z; DROP TABLE item", std::nullopt},
        {"2021-13-01T10:00:00.000Z", std::nullopt},
    };
    for (const auto& c : cases) {
        if (!c.stored) {
            EXPECT_EQ(failure(DatabaseError::Case::createSyncDate, [&] { db->setSyncDate(c.text); }), "wrong syncDate")
                << c.text;
            continue;
        }
        // Resetting sync_date to 0 makes each stored value come from this call alone.
        db->executeSQL("UPDATE sync_table SET sync_date = 0;", true);
        EXPECT_TRUE(db->setSyncDate(c.text)) << c.text;
        EXPECT_EQ(scalar(*db, "SELECT sync_date FROM sync_table WHERE id = 1;"), BridgeValue(*c.stored)) << c.text;
    }
    // item still exists and is empty, so the case with trailing statement text did nothing to it.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM item;"), BridgeValue(0));
}

// deleteDB closes the connection and removes the file along with any -journal, -wal and -shm
// beside it, including stale ones. A missing file still returns true, and so does a connection
// that was never opened.
TEST_F(DatabaseTest, DeleteRemovesTheFileWithItsCompanions) {
    auto db = make();
    db->open();
    db->executeSQL("CREATE TABLE t(a);", true);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        engine_test::writeTextFile(file().string() + suffix, "stale");
    }
    EXPECT_TRUE(db->deleteDB("testSQLite.db"));
    EXPECT_FALSE(db->isOpen);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(file().string() + suffix)) << suffix;
    }
    // A missing file only closes the connection.
    db->open();
    std::filesystem::remove(file());
    EXPECT_TRUE(db->deleteDB("testSQLite.db"));
    EXPECT_FALSE(db->isOpen);
    EXPECT_TRUE(make()->deleteDB("missingSQLite.db"));
}

// One description; the reader takes the text of an array's elements.
const char* kDescription = R"json({
  "database": "test", "version": 1, "encrypted": false, "mode": "full",
  "tables": [
    {"name": "parent", "schema": [{"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"}],
     "values": [[1], [2]]},
    {"name": "child", "schema": [{"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
                                 {"column": "parent_id", "value": "INTEGER"},
                                 {"foreignkey": "parent_id", "value": "REFERENCES parent(id)"}],
     "values": [[1, 1], [%ID%, 2]]}
  ]
})json";

// The second child's key: a text there cannot be stored in an integer key.
ImportData description(const std::string& childId) {
    // Replaces the first %ID%, which is four characters, with the given text. "2" gives an integer
    // key, while "\"x\"" gives a JSON string that the INTEGER PRIMARY KEY column rejects.
    std::string text = kDescription;
    text.replace(text.find("%ID%"), 4, childId);
    return ImportData(JsonDescription::readJsonSQLiteArray(text), {});
}

// A full import reports 4 changes: two parent rows and two child rows. Foreign keys are on after
// it, and they are still on after a failed import, which leaves the earlier rows unchanged.
TEST_F(DatabaseTest, ImportLeavesForeignKeysOnWhetherItSucceedsOrNot) {
    auto db = make();
    db->open();
    auto foreignKeys = [&] { return scalar(*db, "PRAGMA foreign_keys;"); };
    EXPECT_EQ(db->importFromJson(description("2")).at("changes"), BridgeValue(4));
    EXPECT_EQ(foreignKeys(), BridgeValue(1));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM child;"), BridgeValue(2));

    const auto message = failure(DatabaseError::Case::importFromJson, [&] { db->importFromJson(description("\"x\"")); });
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(foreignKeys(), BridgeValue(1));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM child;"), BridgeValue(2)) << "a failed import changes nothing";

    // A partial import adds to what is there.
    std::string partial = kDescription;
    // Replaces "full" with its quotes, six characters, so the description becomes a partial
    // import.
    partial.replace(partial.find("\"full\""), 6, "\"partial\"");
    partial.replace(partial.find("%ID%"), 4, "3");
    // The partial import reports one change. The children read 1,2,3 afterwards: the existing rows
    // stay and the row with id 3 is added.
    EXPECT_EQ(db->importFromJson(ImportData(JsonDescription::readJsonSQLiteArray(partial), {})).at("changes"),
              BridgeValue(1));
    EXPECT_EQ(foreignKeys(), BridgeValue(1));
    EXPECT_EQ(scalar(*db, "SELECT group_concat(id) FROM child;"), BridgeValue("1,2,3"));
}

// Each export test starts from an encrypted secret-mode database whose item table has two rows,
// with last_modified 100 and 2000000000.
class DatabaseExportTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        db = make(with([&](Options& o) {
            o.encrypted = true;
            o.isEncryption = true;
            o.mode = "secret";
        }));
        // The passphrase is stored after construction but before open. Secret mode refuses to open
        // without it.
        UtilsSecret::setPassphrase("test_account", "export secret");
        db->open();
        db->executeSQL("CREATE TABLE item (id INTEGER PRIMARY KEY NOT NULL, name TEXT, last_modified INTEGER, "
                       "sql_deleted BOOLEAN DEFAULT 0);"
                       "INSERT INTO item (id, name, last_modified) VALUES (1, 'old', 100), (2, 'new', 2000000000);",
                       true);
    }

    static std::vector<std::string> tableNames(const BridgeObject& exported) {
        std::vector<std::string> names;
        // Collects each exported table's name, in the order the export lists them.
        for (const auto& table : *exported.at("tables").getArray()) names.push_back(*table.find("name")->getString());
        return names;
    }

    static std::size_t rowCount(const BridgeObject& exported, std::size_t table) {
        auto* values = (*exported.at("tables").getArray())[table].find("values");
        // A table exported without a values entry counts as zero rows.
        return values ? values->getArray()->size() : 0;
    }

    std::unique_ptr<Database> db;
};

TEST_F(DatabaseExportTest, ExportInEveryModeAndTheDatesItRecords) {
    // A partial export needs sync_table, as getSyncDate does below. A full export works without it
    // and carries both rows.
    EXPECT_EQ(failure(DatabaseError::Case::exportToJson, [&] { db->exportToJson("partial", false); }),
              "No sync_table available");
    auto full = db->exportToJson("full", false);
    EXPECT_EQ(full.at("mode"), BridgeValue("full"));
    EXPECT_EQ(tableNames(full), std::vector<std::string>{"item"});
    EXPECT_EQ(rowCount(full, 0), 2u);
    EXPECT_EQ(failure(DatabaseError::Case::getSyncDate, [&] { db->getSyncDate(); }), "No sync_table available");

    EXPECT_EQ(db->createSyncTable(), 1);
    ASSERT_TRUE(db->setSyncDate("2001-09-09T01:46:40.000Z"));  // 1000000000
    EXPECT_EQ(db->getSyncDate(), 1000000000);
    auto partial = db->exportToJson("partial", false);
    EXPECT_EQ(partial.at("mode"), BridgeValue("partial"));
    // With the sync date at 1000000000, only the row with last_modified 2000000000 is newer. The
    // row at 100 is left out.
    EXPECT_EQ(rowCount(partial, 0), 1u) << "only the row modified after the sync date";
    // The export writes its own date into the row with id 2, beside the sync date in row 1.
    EXPECT_NE(scalar(*db, "SELECT sync_date FROM sync_table WHERE id = 2;"), BridgeValue()) << "export date recorded";

    auto encryptedForm = db->exportToJson("full", true);
    // Asked for its encrypted form, the export returns a single expData string and nothing else.
    ASSERT_EQ(encryptedForm.size(), 1u);
    EXPECT_TRUE(encryptedForm.at("expData").isString());
}

TEST_F(DatabaseExportTest, AFullExportImportsIntoAnotherDatabase) {
    auto exported = db->exportToJson("full", false);
    auto copy = make(with([&](Options& o) { o.name = "copySQLite.db"; }));
    copy->open();
    // The export is dumped to JSON text and read back through the same reader used for imports.
    // The copy receives both rows in their original order.
    const std::string text = toJson(BridgeValue(exported)).dump();
    auto imported = copy->importFromJson(ImportData(JsonDescription::readJsonSQLiteArray(text), {}));
    EXPECT_EQ(imported.at("changes"), BridgeValue(2));
    EXPECT_EQ(scalar(*copy, "SELECT group_concat(name) FROM item;"), BridgeValue("old,new"));
}

// A row marked sql_deleted is purged by deleteExportedRows once a full export has run after it.
// Only id 2 remains.
TEST_F(DatabaseExportTest, ExportedSoftDeletedRowsArePurged) {
    db->createSyncTable();
    db->executeSQL("UPDATE item SET sql_deleted = 1, last_modified = 50 WHERE id = 1;", true);
    db->exportToJson("full", false);
    db->deleteExportedRows();
    EXPECT_EQ(scalar(*db, "SELECT group_concat(id) FROM item;"), BridgeValue("2"));
}

// A foreign key that stops the purge: the refusal names the table whose
// rows still reference the removed ones and that table, and the purge leaves
// everything as it was. A row that referenced nothing before (an orphan of a
// run with foreign keys off) is not taken for the cause.
TEST_F(DatabaseExportTest, APurgeStoppedByAForeignKeyNamesTheTables) {
    struct Case {
        const char* name;
        const char* children;  // tables referencing conversation, their rows referencing c1
        const char* unblock;   // after which the purge goes through
        const char* referencing;
        const char* referenced;
        bool inTransaction = false;  // the app's, which the refusal leaves open
    };
    // Three blockers. First, a plain reference. Second, ON DELETE RESTRICT on a table whose name
    // needs quotes. Third, a cascade from conversation to message that is itself blocked by
    // attachment, so the message names attachment and message rather than conversation. The third
    // case runs inside the app's own transaction.
    const Case cases[] = {
        {"WithoutAnAction",
         "CREATE TABLE message (id TEXT PRIMARY KEY, conversation_id TEXT REFERENCES conversation(id), "
         "last_modified INTEGER, sql_deleted BOOLEAN DEFAULT 0);"
         "INSERT INTO message VALUES ('m1', 'c1', 60, 0);",
         "UPDATE message SET conversation_id = NULL;", "message", "conversation"},
        {"Restrict",
         "CREATE TABLE \"owner list\" (id TEXT PRIMARY KEY, conv TEXT REFERENCES conversation ON DELETE RESTRICT);"
         "INSERT INTO \"owner list\" VALUES ('o1', 'c1');",
         "UPDATE \"owner list\" SET conv = NULL;", "\"owner list\"", "conversation"},
        {"BelowACascade",
         "CREATE TABLE message (id TEXT PRIMARY KEY, conversation_id TEXT REFERENCES conversation ON DELETE CASCADE);"
         "CREATE TABLE attachment (id TEXT PRIMARY KEY, message_id TEXT REFERENCES message(id));"
         "INSERT INTO message VALUES ('m1', 'c1'); INSERT INTO attachment VALUES ('a1', 'm1');",
         "DELETE FROM attachment;", "attachment", "message", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own database file, so no case inherits another's tables.
        auto chat = make(with([&](Options& o) { o.name = "chat" + std::to_string(++n) + "SQLite.db"; }));
        chat->open();
        // c1 is soft-deleted and is what the purge removes. c2 is live and must survive.
        chat->executeSQL(std::string("CREATE TABLE conversation (id TEXT PRIMARY KEY, last_modified INTEGER, "
                                     "sql_deleted BOOLEAN DEFAULT 0);"
                                     "INSERT INTO conversation VALUES ('c1', 50, 1), ('c2', 50, 0);") +
                             c.children,
                         true);
        // The engine's check lists the table made last first.
        chat->executeSQL("PRAGMA foreign_keys = OFF;"
                         "CREATE TABLE stray (id INTEGER PRIMARY KEY, conversation_id TEXT REFERENCES conversation(id));"
                         "INSERT INTO stray VALUES (1, 'gone long ago');"
                         "PRAGMA foreign_keys = ON;",
                         false);
        chat->createSyncTable();
        chat->exportToJson("full", false);

        if (c.inTransaction) chat->beginTransaction();
        const std::string refused = failure(DatabaseError::Case::exportToJson, [&] { chat->deleteExportedRows(); });
        // The refusal leaves the app's transaction open when there was one, and opens none
        // otherwise.
        EXPECT_EQ(chat->isAvailTrans(), c.inTransaction);
        // Names that are not already quoted are expected in double quotes in the message.
        const std::string referencing = c.referencing[0] == '"' ? c.referencing : '"' + std::string(c.referencing) + '"';
        // The comparison starts at the constraint text, so any prefix before it is not fixed by
        // this test.
        EXPECT_EQ(refused.substr(refused.find("FOREIGN KEY constraint failed")),
                  "FOREIGN KEY constraint failed: rows of " + referencing + " still reference rows of \"" +
                      c.referenced + "\" that deleteExportedRows removes; delete those rows of " + referencing +
                      " first, or declare its foreign key ON DELETE CASCADE or ON DELETE SET NULL");
        EXPECT_EQ(scalar(*chat, "SELECT group_concat(id) FROM conversation;"), BridgeValue("c1,c2"));
        // defer_foreign_keys is back at 0 after the refusal.
        EXPECT_EQ(scalar(*chat, "PRAGMA defer_foreign_keys;"), BridgeValue(0));
        if (c.inTransaction) chat->commitTransaction();

        // After the blocking references are cleared or deleted, the same purge removes c1 and
        // keeps c2.
        chat->executeSQL(c.unblock, true);
        chat->deleteExportedRows();
        EXPECT_EQ(scalar(*chat, "SELECT group_concat(id) FROM conversation;"), BridgeValue("c2"));
        chat->close();
    }
}

}  // namespace
