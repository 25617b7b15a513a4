// Setting, changing, clearing and checking the secret over a folder of
// plain, global-passphrase and stored-passphrase databases: the keychain and
// the files always agree, whatever fails.
#include "plugins/sqlite/engine/secret/UtilsSecretManagement.h"

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace fs = std::filesystem;
using engine_test::makeDatabaseFile;
using engine_test::readTextFile;

namespace {

// The operations take this prefix; the passphrase they store is read back under account.
const std::string prefix = "app";
const std::string account = "app_PelloraSQLitePlugin";
// The passphrase the "global" files are made with, also passed as the first member of globals.
const std::string globalSecret = "global-secret";
const std::string storedSecret = "stored-secret";
const std::string newSecret = "new secret";
const std::string location = "Documents";

// Holds a write lock on a database: the engine's re-key of that file then
// does nothing although it reports success.
class WriteLock {
public:
    // Uses EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a
    // constructor.
    WriteLock(const fs::path& path, const std::string& key) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        db_.reset(raw);
        EXPECT_EQ(sqlite3_key(db_.get(), key.data(), static_cast<int>(key.size())), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }

private:
    SqliteHandle db_;
};

class SecretManagementTest : public engine_test::DeviceFixture {
protected:
    fs::path file(const std::string& name) const { return documents() / name; }

    // The passphrase, among those given, that opens the file and reads its row.
    static std::string keyOf(const fs::path& path, const std::vector<std::string>& candidates) {
        for (const std::string& key : candidates) {
            sqlite3* raw = nullptr;
            // A failed open may still leave a handle, which is closed before the next candidate.
            if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(raw);
                continue;
            }
            SqliteHandle db(raw);
            // Keeps the cipher's log quiet while wrong keys are tried.
            sqlite3_exec(db.get(), "PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
            // An empty candidate stands for a plain file, so no key is set for it.
            if (!key.empty()) sqlite3_key(db.get(), key.data(), static_cast<int>(key.size()));
            sqlite3_stmt* statement = nullptr;
            // Under a wrong key the schema cannot be read and the prepare fails, so the next
            // candidate is tried.
            if (sqlite3_prepare_v2(db.get(), "SELECT a FROM t;", -1, &statement, nullptr) != SQLITE_OK) continue;
            SqliteStatement owned(statement);
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 42) return key;
        }
        return "<none>";
    }

    std::string keyOf(const std::string& name) const {
        // The empty candidate comes first, so a plain file reports "".
        return keyOf(file(name), {"", globalSecret, storedSecret, newSecret});
    }

    static std::string stored(const std::string& whichAccount = account) {
        return UtilsSecret::getStoredPassphrase(whichAccount);
    }

    // Writes the passphrase item directly, without the checks and re-keying of
    // setEncryptionSecret, to set up the keychain state a test needs.
    static void store(const std::string& passphrase, const std::string& whichAccount = account) {
        KeychainWrapper::storePassword(whichAccount, UtilsSecret::keychainService, passphrase);
    }

    // Returns "caseName: message" of the engine error the operation throws, or "no failure".
    static std::string failureOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const EngineErrorBase& error) {
            return std::string(error.caseName()) + ": " + error.message();
        }
        return "no failure";
    }

    void set(const std::string& passphrase) {
        UtilsSecret::setEncryptionSecret(prefix, passphrase, location, globals);
    }
    void change(const std::string& passphrase, const std::string& oldPassphrase) {
        UtilsSecret::changeEncryptionSecret(prefix, passphrase, oldPassphrase, location, globals);
    }

    GlobalSQLite globals{globalSecret, "new-global-secret"};
};

// Every case is refused on its arguments or state, and none of them leaves an item in the
// keychain.
TEST_F(SecretManagementTest, RequiredArgumentsAreChecked) {
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"set, no prefix", [&] { UtilsSecret::setEncryptionSecret("", "p", location, globals); },
         "setEncryptionSecret: keychain prefix must not be empty"},
        {"set, no passphrase", [&] { UtilsSecret::setEncryptionSecret(prefix, "", location, globals); },
         "setEncryptionSecret: passphrase must not be empty"},
        {"change, no prefix", [&] { UtilsSecret::changeEncryptionSecret("", "p", "o", location, globals); },
         "changeEncryptionSecret: Keychain prefix must not be empty"},
        {"change, no old", [&] { UtilsSecret::changeEncryptionSecret(prefix, "p", "", location, globals); },
         "changeEncryptionSecret: Passphrase and/or oldpassphrase must not be empty"},
        {"change, not set", [&] { UtilsSecret::changeEncryptionSecret(prefix, "p", "o", location, globals); },
         "changeEncryptionSecret: Encryption secret has not been set"},
        {"clear, no prefix", [] { UtilsSecret::clearEncryptionSecret(""); },
         "clearEncryptionSecret: keychain prefix must not be empty"},
        {"check, no passphrase", [] { UtilsSecret::checkEncryptionSecret(prefix, ""); },
         "checkEncryptionSecret: passphrase must not be empty"},
        {"check, nothing stored", [] { UtilsSecret::checkEncryptionSecret(prefix, "p"); },
         "checkEncryptionSecret: no passphrase stored in keychain"},
        {"set, no folder", [&] { UtilsSecret::setEncryptionSecret(prefix, "p", "Documents/missing", globals); },
         "setEncryptionSecret: No Database folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.operation), c.expected);
    }
    EXPECT_EQ(keychain->itemCount(), 0u);
}

// Only files on the global passphrase are re-keyed: a plain file stays plain, a file already on
// the new passphrase stays on it, and a name starting with "backup-" is left alone.
TEST_F(SecretManagementTest, SettingRekeysOnlyTheFilesOnTheGlobalPassphrase) {
    makeDatabaseFile(file("plainSQLite.db"), "");
    makeDatabaseFile(file("globalSQLite.db"), globalSecret);
    makeDatabaseFile(file("backup-globalSQLite.db"), globalSecret);
    makeDatabaseFile(file("readySQLite.db"), newSecret);
    // A passphrase stored under the legacy account does not make setting fail as already stored.
    store("legacy passphrase", UtilsSecret::legacyAccount);  // the unprefixed item does not count

    set(newSecret);

    EXPECT_EQ(stored(), newSecret);
    EXPECT_EQ(keyOf("plainSQLite.db"), "");
    EXPECT_EQ(keyOf("globalSQLite.db"), newSecret);
    EXPECT_EQ(keyOf("backup-globalSQLite.db"), globalSecret) << "a backup is no database of the app";
    EXPECT_EQ(keyOf("readySQLite.db"), newSecret);
    // A second set is refused and the first passphrase stays stored.
    EXPECT_EQ(failureOf([&] { set("another"); }), "setEncryptionSecret: passphrase already stored in keychain");
    EXPECT_EQ(stored(), newSecret);
}

// Each file's state is checked before any re-key, so a refusal leaves every file byte for byte as
// it was and the keychain unchanged.
TEST_F(SecretManagementTest, AFileInAStateTheOperationCannotHandleRefusesItBeforeAnyFileIsTouched) {
    makeDatabaseFile(file("aSQLite.db"), globalSecret);
    makeDatabaseFile(file("zSQLite.db"), "some unknown passphrase");
    const std::string bytesOfA = readTextFile(file("aSQLite.db"));

    EXPECT_EQ(failureOf([&] { set(newSecret); }), "setEncryptionSecret: State for: zSQLite.db not correct");
    EXPECT_EQ(readTextFile(file("aSQLite.db")), bytesOfA);
    EXPECT_EQ(stored(), "");

    // A change is stopped by a file still on the global passphrase, here the first one.
    fs::remove(file("zSQLite.db"));
    makeDatabaseFile(file("bSQLite.db"), storedSecret);
    // The stored passphrase is set directly, so a change now starts from it while a is still on
    // the global one.
    store(storedSecret);
    const std::string bytesOfB = readTextFile(file("bSQLite.db"));
    EXPECT_EQ(failureOf([&] { change(newSecret, storedSecret); }),
              "changeEncryptionSecret: State for: aSQLite.db not correct");
    EXPECT_EQ(readTextFile(file("bSQLite.db")), bytesOfB);
    EXPECT_EQ(stored(), storedSecret);
}

TEST_F(SecretManagementTest, ChangingRekeysTheFilesOnTheStoredPassphrase) {
    makeDatabaseFile(file("plainSQLite.db"), "");
    makeDatabaseFile(file("storedSQLite.db"), storedSecret);
    store(storedSecret);

    change(newSecret, storedSecret);

    EXPECT_EQ(stored(), newSecret);
    EXPECT_EQ(keyOf("plainSQLite.db"), "");
    EXPECT_EQ(keyOf("storedSQLite.db"), newSecret);
}

// The given old passphrase differs from the stored one only in the case of its last letter, and
// that is enough to refuse.
TEST_F(SecretManagementTest, AWrongOldPassphraseTouchesNothing) {
    makeDatabaseFile(file("storedSQLite.db"), storedSecret);
    store(storedSecret);
    const std::string bytes = readTextFile(file("storedSQLite.db"));

    EXPECT_EQ(failureOf([&] { change(newSecret, "stored-secreT"); }),
              "changeEncryptionSecret: Given oldpassphrase is wrong");
    EXPECT_EQ(readTextFile(file("storedSQLite.db")), bytes);
    EXPECT_EQ(stored(), storedSecret);
}

// The stored and given old passphrases are different bytes that are canonically equivalent, so the
// change accepts the old one and re-keys the file.
TEST_F(SecretManagementTest, TheOldPassphraseMatchesUnderCanonicalEquivalence) {
    const std::string precomposed = "caf\xC3\xA9";   // é as one code point
    const std::string decomposed = "cafe\xCC\x81";   // e and a combining acute accent
    makeDatabaseFile(file("storedSQLite.db"), precomposed);
    store(precomposed);

    change(newSecret, decomposed);

    EXPECT_EQ(stored(), newSecret);
    EXPECT_EQ(keyOf(file("storedSQLite.db"), {precomposed, newSecret}), newSecret);
}

// The write lock on b makes its re-key report success without taking effect, so the operation
// fails partway; any file already re-keyed must be brought back to the passphrase the keychain
// still holds.
TEST_F(SecretManagementTest, AReKeyFailingInTheMiddleLeavesEveryFileOnTheKeychainPassphrase) {
    struct Case {
        const char* name;
        std::string filesKey;
        std::function<void()> operation;
        std::string keychainAfter;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"set", globalSecret, [&] { set(newSecret); }, "", "setEncryptionSecret: change password"},
        {"change", storedSecret, [&] { change(newSecret, storedSecret); }, storedSecret,
         "changePassword: change password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores what the keychain must still hold afterwards: "" for set, which starts
        // with nothing stored, and the stored passphrase for change.
        store(c.keychainAfter);
        // The files are recreated on the case's key, since the first case leaves them on the
        // global key.
        for (const char* name : {"aSQLite.db", "bSQLite.db", "cSQLite.db"}) {
            fs::remove(file(name));
            makeDatabaseFile(file(name), c.filesKey);
        }
        {
            WriteLock lock(file("bSQLite.db"), c.filesKey);
            EXPECT_EQ(failureOf(c.operation), c.failure);
        }
        EXPECT_EQ(stored(), c.keychainAfter);
        for (const char* name : {"aSQLite.db", "bSQLite.db", "cSQLite.db"}) {
            EXPECT_EQ(keyOf(name), c.filesKey) << name;
        }
    }
}

// Storing the new passphrase fails on every update, after the files were re-keyed, so they are
// re-keyed back and the record of the change is removed again.
TEST_F(SecretManagementTest, AFailureToStoreTheNewPassphraseRekeysEveryFileBack) {
    makeDatabaseFile(file("aSQLite.db"), storedSecret);
    makeDatabaseFile(file("bSQLite.db"), storedSecret);
    store(storedSecret);
    // The record of the change is a new item; the passphrase's item is updated.
    keychain->injectStatus(KeychainOperation::updateItem, errSecIO);

    const std::string failure = failureOf([&] { change(newSecret, storedSecret); });

    EXPECT_TRUE(failure.starts_with("changeEncryptionSecret: SetPassphrase command failed : ")) << failure;
    EXPECT_EQ(stored(), storedSecret);
    EXPECT_EQ(keyOf("aSQLite.db"), storedSecret);
    EXPECT_EQ(keyOf("bSQLite.db"), storedSecret);
    // Only the passphrase's item is left.
    EXPECT_EQ(keychain->itemCount(), 1u) << "the record of the change is gone";
}

// The record is added before any file is touched; when that add fails once, the change stops with
// the file byte for byte as it was.
TEST_F(SecretManagementTest, ARecordOfTheChangeThatCannotBeStoredTouchesNothing) {
    makeDatabaseFile(file("aSQLite.db"), storedSecret);
    store(storedSecret);
    const std::string bytes = readTextFile(file("aSQLite.db"));
    keychain->injectStatusOnce(KeychainOperation::addItem, errSecIO);

    EXPECT_EQ(failureOf([&] { change(newSecret, storedSecret); }),
              "changeEncryptionSecret: keychain could not be written");
    EXPECT_EQ(stored(), storedSecret);
    EXPECT_EQ(readTextFile(file("aSQLite.db")), bytes);
}

// With nothing stored, clearing does nothing and does not fail.
TEST_F(SecretManagementTest, ClearingRemovesOnlyThePrefixedItem) {
    UtilsSecret::clearEncryptionSecret(prefix);  // nothing stored: nothing to do
    store(storedSecret);
    store("legacy passphrase", UtilsSecret::legacyAccount);
    makeDatabaseFile(file("storedSQLite.db"), storedSecret);

    UtilsSecret::clearEncryptionSecret(prefix);

    EXPECT_EQ(stored(), "");
    EXPECT_EQ(stored(UtilsSecret::legacyAccount), "legacy passphrase");
    // Clearing removes only the keychain item; the file stays on the passphrase it had.
    EXPECT_EQ(keyOf("storedSQLite.db"), storedSecret);
}

// While reading the item fails, set and clear both refuse instead of treating the keychain as
// empty.
TEST_F(SecretManagementTest, AnUnreadableKeychainIsNeverTakenForAnEmptyOne) {
    store(storedSecret);
    keychain->injectStatus(KeychainOperation::copyItemData, errSecInteractionNotAllowed);
    EXPECT_EQ(failureOf([&] { set(newSecret); }), "setEncryptionSecret: keychain could not be read");
    EXPECT_EQ(failureOf([] { UtilsSecret::clearEncryptionSecret(prefix); }),
              "clearEncryptionSecret: keychain could not be read");
    // Ends the injected failure, so the read below shows the item was kept.
    keychain->injectStatus(KeychainOperation::copyItemData, std::nullopt);
    EXPECT_EQ(stored(), storedSecret);
}

// Returns 1 for an equal passphrase, including a canonically equivalent spelling, and 0 for a
// missing accent, a trailing space or other bytes.
TEST_F(SecretManagementTest, CheckingComparesWithTheStoredPassphrase) {
    store("caf\xC3\xA9");
    const std::map<std::string, int> answers = {
        {"caf\xC3\xA9", 1}, {"cafe\xCC\x81", 1}, {"cafe", 0}, {"caf\xC3\xA9 ", 0}, {"caf\xFF", 0},
    };
    for (const auto& [given, expected] : answers) {
        EXPECT_EQ(UtilsSecret::checkEncryptionSecret(prefix, given), expected) << given;
    }
    // Byte strings that differ compare unequal, and identical byte strings compare equal.
    EXPECT_FALSE(UtilsSecret::passphrasesEqual("\xFF", "\xFE"));
    EXPECT_TRUE(UtilsSecret::passphrasesEqual("\xFF", "\xFF"));
}

}  // namespace
