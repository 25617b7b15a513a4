// Keyed opening, state probes and re-keying of database files.
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

namespace fs = std::filesystem;
using engine_test::makeDatabaseFile;
using engine_test::readTextFile;
using engine_test::writeTextFile;

namespace {

// Keychain account under which the tests file the stored secret and under which every probe in
// this file looks it up.
const std::string account = "app_PelloraSQLitePlugin";
// The passphrase a probe can reach only through the keychain; a file keyed with it is expected as
// ENCRYPTEDSECRET.
const std::string storedSecret = "stored-secret";
// The passphrase a probe reaches only through the fixture's GlobalSQLite; a file keyed with it is
// expected as ENCRYPTEDGLOBALSECRET.
const std::string globalSecret = "global-secret";
// Quote, double quote, backslash, semicolon and non-ASCII characters.
const std::string trickyPassphrase = "it's\"\\;x \xC3\xA9\xE2\x82\xAC'--";

// Gives each test the documents() folder, root and keychain of the base fixture, and one
// GlobalSQLite for its probes.
class UtilsSQLCipherTest : public engine_test::DeviceFixture {
protected:
    // Full path of a file in the documents folder; the probe tests instead pass a location and a
    // bare name.
    std::string pathOf(const std::string& name) const { return (documents() / name).string(); }

    // Returns the error's message, or "opened" when the open succeeds; the handle a successful
    // open returns is discarded at once. Any UtilsSQLCipherError must carry the
    // openOrCreateDatabase case, and any other exception leaves the function.
    static std::string openFailure(const std::string& path, const std::string& passphrase, bool readOnly) {
        try {
            UtilsSQLCipher::openOrCreateDatabase(path, passphrase, readOnly);
        } catch (const UtilsSQLCipherError& error) {
            EXPECT_EQ(error.errorCase(), UtilsSQLCipherError::Case::openOrCreateDatabase);
            return error.message();
        }
        return "opened";
    }

    // Prepares the text, hands the raw statement to SqliteStatement so it is finalized on return,
    // and gives column 0 of the first row as a 64-bit integer. It gives -1 when no row comes back,
    // which the callers here never expect as a real value. A failed prepare is only a non-fatal
    // expectation.
    static long long firstInteger(SqliteHandle& db, const char* sql) {
        sqlite3_stmt* raw = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr), SQLITE_OK);
        SqliteStatement statement(raw);
        if (sqlite3_step(statement.get()) != SQLITE_ROW) return -1;
        return sqlite3_column_int64(statement.get(), 0);
    }

    // Files from makeDatabaseFile hold one row in t, so the tests expect 1 here.
    static long long countRows(SqliteHandle& db) { return firstInteger(db, "SELECT count(*) FROM t;"); }

    // The global secret and its successor that every probe in this fixture gets, unless a test
    // builds its own GlobalSQLite.
    GlobalSQLite globals{globalSecret, "new-global-secret"};
};

// Existence, size and modification time in nanoseconds. The defaulted == compares all three, so a
// probe that creates, writes, truncates or touches the file makes two snapshots differ.
struct FileSnapshot {
    bool exists;
    std::uintmax_t size;
    std::int64_t modifiedNanoseconds;
    bool operator==(const FileSnapshot&) const = default;
};

// A missing file gives {false, 0, 0}. Otherwise seconds and nanoseconds of st_mtim are joined,
// e.g. tv_sec 5 and tv_nsec 7 give 5000000007.
FileSnapshot snapshotOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {false, 0, 0};
    return {true, static_cast<std::uintmax_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TEST_F(UtilsSQLCipherTest, ProbeFindsTheStateOfEachKindOfFile) {
    // Files the stored secret under the account so the keychain-passphrase attempt of the probe
    // can open storedSQLite.db.
    KeychainWrapper::storePassword(account, UtilsSecret::keychainService, storedSecret);
    makeDatabaseFile(pathOf("plainSQLite.db"), "");
    makeDatabaseFile(pathOf("storedSQLite.db"), storedSecret);
    makeDatabaseFile(pathOf("globalSQLite.db"), globalSecret);
    // Keyed with a passphrase that is neither stored nor global, so none of the probe's attempts
    // opens it.
    makeDatabaseFile(pathOf("otherSQLite.db"), "some other secret");
    // 4096 bytes of 'g' form no database under any key.
    writeTextFile(pathOf("garbageSQLite.db"), std::string(4096, 'g'));

    struct Case {
        std::string location;
        std::string name;
        DatabaseState expected;
    };
    // A name with a directory part is expected as UNKNOWN although it leads back to
    // plainSQLite.db, and so is a plain file asked for under the lowercase "library" location.
    const std::vector<Case> cases = {
        {"Documents", "missingSQLite.db", DatabaseState::DOESNOTEXIST},
        {"Documents", "plainSQLite.db", DatabaseState::UNENCRYPTED},
        {"Documents", "storedSQLite.db", DatabaseState::ENCRYPTEDSECRET},
        {"Documents", "globalSQLite.db", DatabaseState::ENCRYPTEDGLOBALSECRET},
        {"Documents", "garbageSQLite.db", DatabaseState::UNKNOWN},
        {"Documents", "otherSQLite.db", DatabaseState::UNKNOWN},
        {"library", "plainSQLite.db", DatabaseState::UNKNOWN},
        {"Documents", "../Documents/plainSQLite.db", DatabaseState::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location + " " + c.name);
        // filename() drops any directory part, so "../Documents/plainSQLite.db" is watched as
        // documents()/plainSQLite.db. For the missing file, the snapshot records that it is absent
        // and must stay so.
        const fs::path path = documents() / fs::path(c.name).filename();
        const FileSnapshot before = snapshotOf(path);
        // Counts the folder's entries, so that a side file the probe leaves behind is caught as
        // well as a change to the file itself.
        const auto filesBefore = std::distance(fs::directory_iterator(documents()), fs::directory_iterator());
        // States are compared by name so that a failure prints readable names.
        EXPECT_EQ(databaseStateName(UtilsSQLCipher::probeDatabaseState(c.location, c.name, account, globals)),
                  databaseStateName(c.expected));
        EXPECT_EQ(snapshotOf(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(documents()), fs::directory_iterator()), filesBefore);
    }
}

// Checks that the probe rolls back a hot journal under whichever passphrase turns out to open the
// file, and that the data then holds only what was committed.
TEST_F(UtilsSQLCipherTest, ProbeSeesThroughTheHotJournalOfAnInterruptedWriter) {
    KeychainWrapper::storePassword(account, UtilsSecret::keychainService, storedSecret);
    const struct {
        const char* name;
        std::string key;
        DatabaseState expected;
    } cases[] = {
        {"plainSQLite.db", "", DatabaseState::UNENCRYPTED},
        {"storedSQLite.db", storedSecret, DatabaseState::ENCRYPTEDSECRET},
        // Rolled back by the probe with the wrong (stored) passphrase already.
        {"globalSQLite.db", globalSecret, DatabaseState::ENCRYPTEDGLOBALSECRET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves a non-empty "-journal" file beside the database, as a writer stopped in
        // mid-transaction would.
        engine_test::makeDatabaseWithHotJournal(pathOf(c.name), c.key);
        ASSERT_GT(fs::file_size(pathOf(c.name) + "-journal"), 0u);
        // While the hot journal is there, a read-only open fails with the generic message, so the
        // journal must be gone before such opens succeed.
        EXPECT_EQ(openFailure(pathOf(c.name), c.key, true), "Cannot open the DB") << "read-only sees the hot journal";

        EXPECT_EQ(databaseStateName(UtilsSQLCipher::probeDatabaseState("Documents", c.name, account, globals)),
                  databaseStateName(c.expected));
        // The probe's open rolls the journal back and removes it.
        EXPECT_FALSE(fs::exists(pathOf(c.name) + "-journal")) << "rolled back";
        SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(pathOf(c.name), c.key, true);
        // 42 is the committed value; the table "filler" belongs to the interrupted transaction and
        // must be gone.
        EXPECT_EQ(firstInteger(db, "SELECT a FROM t;"), 42) << "the interrupted transaction is undone";
        EXPECT_EQ(firstInteger(db, "SELECT count(*) FROM sqlite_master WHERE name = 'filler';"), 0);
    }
    // A probe never creates the file it is asked about.
    EXPECT_EQ(UtilsSQLCipher::probeOpen(pathOf("missingSQLite.db"), ""), UtilsSQLCipher::ProbeOutcome::openFailed);
    EXPECT_FALSE(fs::exists(pathOf("missingSQLite.db")));
}

// No keychain item is stored here. The stored-keyed file is therefore expected as UNKNOWN, while
// the global passphrase still identifies its file.
TEST_F(UtilsSQLCipherTest, ProbeWithoutKeychainItemFallsThroughToTheGlobalPassphrase) {
    makeDatabaseFile(pathOf("globalSQLite.db"), globalSecret);
    makeDatabaseFile(pathOf("storedSQLite.db"), storedSecret);
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "globalSQLite.db", account, globals),
              DatabaseState::ENCRYPTEDGLOBALSECRET);
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "storedSQLite.db", account, globals),
              DatabaseState::UNKNOWN);
}

TEST_F(UtilsSQLCipherTest, WithoutConfiguredGlobalPassphraseNoFileIsOnIt) {
    makeDatabaseFile(pathOf("globalSQLite.db"), globalSecret);
    // A file keyed with the empty text is a plain file; an unset global secret
    // must not turn the third probe into a keyless open.
    for (const GlobalSQLite& none : {GlobalSQLite{}, GlobalSQLite::fromSettings(BridgeObject{}),
                                     GlobalSQLite::fromSettings(BridgeObject{{"iosGlobalSecret", 13}})}) {
        // A default value, empty settings and a non-text iosGlobalSecret (the number 13) all leave
        // no secret.
        EXPECT_FALSE(none.hasSecret());
        // With no secret, the probe must not reach the global-keyed file through a keyless open.
        EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "globalSQLite.db", account, none),
                  DatabaseState::UNKNOWN);
    }
    const GlobalSQLite configured = GlobalSQLite::fromSettings(
        BridgeObject{{"iosGlobalSecret", globalSecret}, {"iosGlobalNewSecret", "next"}});
    // fromSettings reads the successor passphrase from iosGlobalNewSecret.
    EXPECT_EQ(configured.newsecret, "next");
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "globalSQLite.db", account, configured),
              DatabaseState::ENCRYPTEDGLOBALSECRET);
}

TEST_F(UtilsSQLCipherTest, ProbeTreatsAKeychainFailureAsUnknownKey) {
    makeDatabaseFile(pathOf("storedSQLite.db"), storedSecret);
    KeychainWrapper::storePassword(account, UtilsSecret::keychainService, storedSecret);
    // Makes the keychain's read of item data fail with this status even though the item exists.
    keychain->injectStatus(KeychainOperation::copyItemData, errSecInteractionNotAllowed);
    // The probe absorbs the keychain error as an unknown key.
    EXPECT_EQ(UtilsSQLCipher::probeDatabaseState("Documents", "storedSQLite.db", account, globals),
              DatabaseState::UNKNOWN);
    // A direct open with the stored password lets the same keychain error through as
    // servicesError. FAIL() ends the test when nothing is thrown.
    try {
        UtilsSQLCipher::openDBStoredPassword(pathOf("storedSQLite.db"), account);
        FAIL();
    } catch (const KeychainWrapperError& error) {
        EXPECT_EQ(error.type(), KeychainErrorType::servicesError);
    }
}

// A probe that tries every passphrase and fails must write nothing to stdout or stderr. Both
// streams are read back before the checks, so the checks' own output is not captured.
TEST_F(UtilsSQLCipherTest, WrongProbesPrintNothing) {
    makeDatabaseFile(pathOf("otherSQLite.db"), "some other secret");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const DatabaseState state = UtilsSQLCipher::probeDatabaseState("Documents", "otherSQLite.db", account, globals);
    const std::string printedOut = ::testing::internal::GetCapturedStdout();
    const std::string printedErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state, DatabaseState::UNKNOWN);
    EXPECT_EQ(printedOut, "");
    EXPECT_EQ(printedErr, "");
}

TEST_F(UtilsSQLCipherTest, OpenFailuresCarryTheirMessages) {
    makeDatabaseFile(pathOf("keyedSQLite.db"), storedSecret);
    // A wrong key and a keyless read-only open of a keyed file share one message.
    EXPECT_EQ(openFailure(pathOf("keyedSQLite.db"), "wrong", false), "Cannot open the DB");
    EXPECT_EQ(openFailure(pathOf("keyedSQLite.db"), "", true), "Cannot open the DB");
    // A read-only open of a missing file fails at the open call itself and creates nothing.
    EXPECT_EQ(openFailure(pathOf("missingSQLite.db"), "", true), "open_v2 failed");
    EXPECT_FALSE(fs::exists(pathOf("missingSQLite.db")));
    EXPECT_EQ(openFailure(pathOf("keyedSQLite.db"), storedSecret, true), "opened");
}

TEST_F(UtilsSQLCipherTest, ReadWriteOpenCreatesAKeyedFile) {
    const std::string path = pathOf("newSQLite.db");
    {
        SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(path, storedSecret, false);
        ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // close releases the connection and leaves the handle null.
        UtilsSQLCipher::close(db);
        EXPECT_EQ(db, nullptr);
    }
    // The file must not begin with the 16-byte plain SQLite header, NUL included (hence the
    // explicit length), so the content on disk is keyed.
    EXPECT_NE(readTextFile(path).substr(0, 16), std::string("SQLite format 3\0", 16));
    SqliteHandle reopened = UtilsSQLCipher::openOrCreateDatabase(path, storedSecret, true);
    EXPECT_EQ(countRows(reopened), 1);
}

TEST_F(UtilsSQLCipherTest, TrickyPassphraseKeysRekeysAndReopens) {
    const std::string path = pathOf("trickySQLite.db");
    makeDatabaseFile(path, trickyPassphrase);
    {
        SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(path, trickyPassphrase, true);
        EXPECT_EQ(countRows(db), 1);
    }
    // The new passphrase adds a quote followed by statement text. After the re-key, t must still
    // hold its one row and only the whole new text opens the file.
    const std::string next = trickyPassphrase + "'; DROP TABLE t; --";
    UtilsSQLCipher::changePassword(path, trickyPassphrase, next);
    // Once re-keyed, the old passphrase no longer opens the file.
    EXPECT_EQ(openFailure(path, trickyPassphrase, true), "Cannot open the DB");
    SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(path, next, true);
    EXPECT_EQ(countRows(db), 1);
}

TEST_F(UtilsSQLCipherTest, ChangePasswordWithWrongOldPassphraseLeavesTheFile) {
    const std::string path = pathOf("keyedSQLite.db");
    makeDatabaseFile(path, storedSecret);
    try {
        // The old passphrase is wrong, so the re-key fails at its open; the message is the open's,
        // under the changePassword case.
        UtilsSQLCipher::changePassword(path, "wrong", "next");
        FAIL();
    } catch (const UtilsSQLCipherError& error) {
        EXPECT_EQ(error.errorCase(), UtilsSQLCipherError::Case::changePassword);
        EXPECT_EQ(error.message(), "Cannot open the DB");
    }
    // The file still opens with its original passphrase.
    EXPECT_EQ(openFailure(path, storedSecret, true), "opened");
}

TEST_F(UtilsSQLCipherTest, ChangePasswordFailsWhileAnotherConnectionHoldsTheWriteLock) {
    const std::string path = pathOf("lockedSQLite.db");
    makeDatabaseFile(path, storedSecret);
    SqliteHandle writer = UtilsSQLCipher::openOrCreateDatabase(path, storedSecret, false);
    // BEGIN IMMEDIATE takes the write lock, so no other connection can write until it ends.
    ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        UtilsSQLCipher::changePassword(path, storedSecret, "next");
        FAIL() << "a re-key under another writer's lock was reported as done";
    } catch (const UtilsSQLCipherError& error) {
        EXPECT_EQ(error.errorCase(), UtilsSQLCipherError::Case::changePassword);
    }
    // Rolls back and closes the writer so that the final read-only open is not blocked by its
    // lock.
    sqlite3_exec(writer.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
    writer.reset();
    EXPECT_EQ(openFailure(path, storedSecret, true), "opened");
}

TEST_F(UtilsSQLCipherTest, CommandLineShellOpensAKeyedFileOnlyWithItsKey) {
    // Needs the sqlcipher shell on the PATH; without it the test is skipped, not failed.
    if (std::system("command -v sqlcipher >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlcipher shell not installed";
    const std::string path = pathOf("shellSQLite.db");
    makeDatabaseFile(path, trickyPassphrase);
    const auto runShell = [&](const std::string& passphrase) {
        // Output goes under root, outside the documents folder.
        const fs::path output = root / "shell-output";
        // Both streams of the shell go to one file. The script is fed on stdin through popen in
        // "w" mode.
        const std::string command = "sqlcipher '" + path + "' > '" + output.string() + "' 2>&1";
        FILE* shell = ::popen(command.c_str(), "w");
        EXPECT_NE(shell, nullptr);
        if (shell == nullptr) return std::string();
        std::string quoted;
        // Doubles each single quote as SQL string literals require, e.g. it's becomes it''s, so
        // the key reaches the shell unchanged.
        for (char c : passphrase) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        const std::string script = "PRAGMA key = '" + quoted + "';\nSELECT a FROM t;\n";
        // pclose waits for the shell to exit, so the output file is complete before it is read.
        std::fwrite(script.data(), 1, script.size(), shell);
        ::pclose(shell);
        return readTextFile(output);
    };
    // The row's value stands alone on a line (the shell's error lines carry timestamps).
    const auto hasRowLine = [](const std::string& output) { return ("\n" + output).find("\n42\n") != std::string::npos; };
    EXPECT_TRUE(hasRowLine(runShell(trickyPassphrase)));
    EXPECT_FALSE(hasRowLine(runShell("wrong")));
}

TEST_F(UtilsSQLCipherTest, RecordOperationsNeedAnOpenRecord) {
    // A freshly made record is neither open nor holding a handle or a transaction.
    SqliteConnection db("testSQLite.db", false);
    EXPECT_FALSE(db.isOpen);
    EXPECT_EQ(db.mDb, nullptr);
    EXPECT_FALSE(db.isAvailableTransaction);
    // Each case is an operation, the error case it must raise and its exact message.
    const std::vector<std::tuple<std::function<void()>, UtilsSQLCipherError::Case, std::string>> cases = {
        {[&] { UtilsSQLCipher::closeDB(db); }, UtilsSQLCipherError::Case::closeDB,
         "Error closeDB: Database not opened"},
        {[&] { UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, true); },
         UtilsSQLCipherError::Case::setForeignKeyConstraintsEnabled, "Error Set Foreign Key: Database not opened"},
    };
    for (const auto& [operation, expectedCase, expectedMessage] : cases) {
        try {
            operation();
            // ADD_FAILURE rather than FAIL, so that the loop goes on to the next case.
            ADD_FAILURE() << "did not fail";
        } catch (const UtilsSQLCipherError& error) {
            EXPECT_EQ(error.errorCase(), expectedCase);
            EXPECT_EQ(error.message(), expectedMessage);
        }
    }
    // Neither the record nor the failed operations create the file.
    EXPECT_FALSE(fs::exists(pathOf("testSQLite.db")));
}

TEST_F(UtilsSQLCipherTest, ForeignKeysAndCloseOnAnOpenRecord) {
    SqliteConnection db("testSQLite.db", false);
    // The handle and flag are set by hand, so the record is open without an open call of its own.
    db.mDb = UtilsSQLCipher::openOrCreateDatabase(pathOf("testSQLite.db"), "", false);
    db.isOpen = true;
    const auto foreignKeys = [&] {
        sqlite3_stmt* raw = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.mDb.get(), "PRAGMA foreign_keys;", -1, &raw, nullptr), SQLITE_OK);
        SqliteStatement statement(raw);
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
        return sqlite3_column_int(statement.get(), 0);
    };
    UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, true);
    EXPECT_EQ(foreignKeys(), 1);
    UtilsSQLCipher::setForeignKeyConstraintsEnabled(db, false);
    EXPECT_EQ(foreignKeys(), 0);
    // closeDB releases the handle and sets it to null.
    UtilsSQLCipher::closeDB(db);
    EXPECT_EQ(db.mDb, nullptr);
    EXPECT_TRUE(db.isOpen);  // the connection object resets the flag itself
}

// The text is the prefix, the result code, " message: " and the engine's message. Here rc is 1, so
// "...rc: " + "1" + " message: " + "no such table: nowhere".
TEST_F(UtilsSQLCipherTest, EngineFailureTextNamesCodeAndEngineMessage) {
    SqliteHandle db = UtilsSQLCipher::openOrCreateDatabase(pathOf("xSQLite.db"), "", false);
    const int rc = sqlite3_exec(db.get(), "SELECT * FROM nowhere;", nullptr, nullptr, nullptr);
    EXPECT_EQ(UtilsSQLCipher::engineFailureText("Error: execute failed rc: ", rc, db.get()),
              "Error: execute failed rc: 1 message: no such table: nowhere");
}

}  // namespace
