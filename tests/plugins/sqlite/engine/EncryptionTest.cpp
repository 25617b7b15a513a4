// In-place encryption and decryption: content and version survive, the key
// is required exactly when it should be, and a failed conversion leaves the
// original where it was.
#include "plugins/sqlite/engine/sqlcipher/UtilsEncryption.h"

#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using engine_test::readTextFile;
using engine_test::writeTextFile;

namespace {

const std::string secret = "the secret";
// Quote, double quote, backslash, semicolon and non-ASCII characters.
const std::string trickyPassphrase = "it's\"\\; x' \xC3\xA9--";

std::optional<SqliteHandle> openWithKey(const fs::path& path, const std::string& key) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return std::nullopt;
    }
    SqliteHandle db(raw);
    sqlite3_exec(db.get(), "PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
    if (!key.empty() && sqlite3_key(db.get(), key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        return std::nullopt;
    }
    if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    return db;
}

std::string singleText(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return "<prepare failed>";
    SqliteStatement statement(raw);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return "<no row>";
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    return text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
}

// Schema, rows and user version as one text; nullopt when the key does not open it.
std::optional<std::string> contentOf(const fs::path& path, const std::string& key) {
    auto db = openWithKey(path, key);
    if (!db) return std::nullopt;
    return singleText(db->get(), "SELECT group_concat(type || ':' || name || ':' || sql, '|') FROM "
                                 "(SELECT * FROM sqlite_master ORDER BY name);") +
           "#" + singleText(db->get(), "SELECT group_concat(id || '=' || name || '=' || hex(data), '|') FROM "
                                       "(SELECT * FROM contacts ORDER BY id);") +
           "#" + singleText(db->get(), "PRAGMA user_version;");
}

void makeContent(const fs::path& path, const std::string& key, int userVersion) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    SqliteHandle db(raw);
    if (!key.empty()) {
        ASSERT_EQ(sqlite3_key(db.get(), key.data(), static_cast<int>(key.size())), SQLITE_OK);
    }
    const std::string sql =
        "CREATE TABLE contacts (id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
        "CREATE INDEX contacts_name ON contacts(name);"
        "INSERT INTO contacts VALUES (1, 'O''Brien', x'00FF10'), (2, 'Zoë', NULL);"
        "PRAGMA user_version = " + std::to_string(userVersion) + ";";
    ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
}

class EncryptionTest : public engine_test::DeviceFixture {
protected:
    fs::path database() const { return documents() / "contactsSQLite.db"; }

    // Every entry of the folder, hidden ones included.
    std::set<std::string> folderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents())) names.insert(entry.path().filename().string());
        return names;
    }

    static std::string failureOf(const std::function<bool()>& conversion) {
        try {
            conversion();
        } catch (const UtilsEncryptionError& error) {
            return std::string(error.caseName()) + " " + error.message();
        }
        return "no failure";
    }
};

TEST_F(EncryptionTest, MissingFileGivesFalseAndCreatesNothing) {
    EXPECT_FALSE(UtilsEncryption::encryptDatabase(database().string(), secret));
    EXPECT_FALSE(UtilsEncryption::decryptDatabase(database().string(), secret));
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(EncryptionTest, RoundTripKeepsContentAndVersionAndLeavesNoTemporaryFile) {
    for (const std::string& passphrase : {secret, trickyPassphrase}) {
        SCOPED_TRACE(passphrase);
        fs::remove(database());
        makeContent(database(), "", 4);
        const auto original = contentOf(database(), "");
        ASSERT_TRUE(original);

        ASSERT_TRUE(UtilsEncryption::encryptDatabase(database().string(), passphrase));
        EXPECT_EQ(contentOf(database(), passphrase), original);
        EXPECT_EQ(contentOf(database(), ""), std::nullopt) << "opens without the key";
        EXPECT_EQ(folderEntries(), std::set<std::string>{"contactsSQLite.db"});

        ASSERT_TRUE(UtilsEncryption::decryptDatabase(database().string(), passphrase));
        EXPECT_EQ(contentOf(database(), ""), original);
        EXPECT_EQ(folderEntries(), std::set<std::string>{"contactsSQLite.db"});
    }
}

TEST_F(EncryptionTest, AFileOfTheFixedOldTemporaryNameIsLeftAlone) {
    makeContent(database(), "", 1);
    writeTextFile(documents() / "temp.db", "someone else's file");
    ASSERT_TRUE(UtilsEncryption::encryptDatabase(database().string(), secret));
    EXPECT_EQ(readTextFile(documents() / "temp.db"), "someone else's file");
}

TEST_F(EncryptionTest, RefusedConversionsLeaveTheOriginalUnchanged) {
    struct Case {
        const char* name;
        std::string fileKey;
        bool encrypt;
        std::string passphrase;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"already encrypted", secret, true, secret, R"(encryptionFailed Error: encryptionFailed(message: "open failed"))"},
        {"empty passphrase", "", true, "",
         R"(encryptionFailed Error: encryptionFailed(message: "passphrase must not be empty"))"},
        {"wrong passphrase", secret, false, "not the secret",
         R"(decryptionFailed Error: decryptionFailed(message: "open failed"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(database());
        makeContent(database(), c.fileKey, 2);
        const std::string bytesBefore = readTextFile(database());
        const std::string path = database().string();
        EXPECT_EQ(failureOf([&] {
                      return c.encrypt ? UtilsEncryption::encryptDatabase(path, c.passphrase)
                                       : UtilsEncryption::decryptDatabase(path, c.passphrase);
                  }),
                  c.expected);
        EXPECT_EQ(readTextFile(database()), bytesBefore);
        EXPECT_TRUE(contentOf(database(), c.fileKey)) << "the original still opens with its key";
        EXPECT_EQ(folderEntries(), std::set<std::string>{"contactsSQLite.db"});
    }
}

TEST_F(EncryptionTest, TwoDatabasesOfOneFolderConvertIndependently) {
    const fs::path other = documents() / "otherSQLite.db";
    makeContent(database(), "", 1);
    makeContent(other, "", 7);
    ASSERT_TRUE(UtilsEncryption::encryptDatabase(database().string(), secret));
    ASSERT_TRUE(UtilsEncryption::encryptDatabase(other.string(), "other secret"));
    EXPECT_TRUE(contentOf(database(), secret));
    const auto otherContent = contentOf(other, "other secret");
    ASSERT_TRUE(otherContent);
    EXPECT_TRUE(otherContent->ends_with("#7"));
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"contactsSQLite.db", "otherSQLite.db"}));
}

}  // namespace
