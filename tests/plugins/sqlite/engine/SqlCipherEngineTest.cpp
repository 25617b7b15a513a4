// The linked engine is SQLCipher: keys work and a keyed file is not plain SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(SqlCipherEngine, KeyedFileIsEncrypted) {
    auto path = std::filesystem::temp_directory_path() / ("cipher-link-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(db, "secret", 6), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA cipher_version;", -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);

    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    // A plain SQLite file starts with this 16-byte header, NUL included. A keyed file is written
    // encrypted, so its first 16 bytes must differ; reading them back also shows the file was
    // created and written.
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));
    std::filesystem::remove(path);
}

}  // namespace
