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
