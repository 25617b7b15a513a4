#pragma once
// Shared by the engine tests: a fresh simulated device (app container below a
// temporary root, in-memory keychain) installed as the current one for the
// duration of a test, and helpers that make database files.

#include "platform/foundation/AppContainer.h"
#include "platform/security/InMemoryKeychain.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace engine_test {

inline std::filesystem::path makeTemporaryRoot() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "engine-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (info != nullptr) name += std::string("-") + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    auto root = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// A device of its own for each test: container and keychain are current
// while the fixture lives and removed afterwards.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTemporaryRoot();
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        AppContainer::setCurrent(container);
        keychain = std::make_shared<InMemoryKeychain>();
        setCurrentKeychain(keychain);
    }

    void TearDown() override {
        AppContainer::setCurrent(nullptr);
        setCurrentKeychain(nullptr);
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    std::filesystem::path documents() const { return container->documentsFolder(); }

    std::filesystem::path root;
    std::shared_ptr<AppContainer> container;
    std::shared_ptr<InMemoryKeychain> keychain;
};

// Creates a database file with one table and one row; keyed when the
// passphrase is not empty.
inline void makeDatabaseFile(const std::filesystem::path& path, const std::string& passphrase) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    SqliteHandle db(raw);
    if (!passphrase.empty()) {
        ASSERT_EQ(sqlite3_key(db.get(), passphrase.data(), static_cast<int>(passphrase.size())), SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t(a); INSERT INTO t VALUES (42);", nullptr, nullptr, nullptr),
              SQLITE_OK);
}

// A database file (one table, one row, as makeDatabaseFile makes it) as a
// writer killed in the middle of a transaction leaves it: pages of the
// transaction already in the file, their old contents in a hot journal
// beside it. Made by copying both while a live transaction holds them.
inline void makeDatabaseWithHotJournal(const std::filesystem::path& path, const std::string& passphrase) {
    const std::filesystem::path source = path.string() + ".source";
    makeDatabaseFile(source, passphrase);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    SqliteHandle writer(raw);
    if (!passphrase.empty()) {
        ASSERT_EQ(sqlite3_key(writer.get(), passphrase.data(), static_cast<int>(passphrase.size())), SQLITE_OK);
    }
    // A cache of two pages spills the transaction into the file long before its commit.
    ASSERT_EQ(sqlite3_exec(writer.get(),
                           "PRAGMA cache_size = 2; BEGIN; UPDATE t SET a = 0;"
                           "CREATE TABLE filler(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 400) INSERT INTO filler SELECT randomblob(900) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(source.string() + "-journal", path.string() + "-journal",
                               std::filesystem::copy_options::overwrite_existing);
    writer.reset();
    std::filesystem::remove(source);
    std::filesystem::remove(source.string() + "-journal");
}

inline void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The names in a folder, sorted.
inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace engine_test
