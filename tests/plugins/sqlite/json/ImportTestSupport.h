/*
 * Gives each test a fresh SQLite file in its own temporary folder, opened on a connection that
 * subclasses may build differently through makeConnection, and records the progress text of every
 * "importJsonProgress" notification in progress_. SetUp builds the folder, the connection and the
 * observer. TearDown removes the observer, then the connection, then the folder. The helpers run
 * statements on the raw handle and read rows. snapshot() gathers schema, user_version and every
 * table's rows in a fixed order, so two database states can be compared as plain vectors. import()
 * decodes a text holding one description and runs it against this connection.
 */
#pragma once
// A scratch database for import tests, with helpers to run statements, read
// rows and take a snapshot of everything the file holds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/JsonSQLite.h"

class ImportDatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The folder name joins process id, suite name and test name, so parallel runs and
        // separate tests never share a file; remove_all then clears anything left by an earlier
        // run that stopped before TearDown.
        folder_ = std::filesystem::temp_directory_path() /
                  ("json-import-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const std::string path = (folder_ / "testSQLite.db").string();
        db_ = makeConnection(folder_, path);
        // The file is opened with an empty key and a false flag straight into mDb, so isOpen has
        // to be set by hand on the next line.
        db_->mDb = UtilsSQLCipher::openOrCreateDatabase(path, "", false);
        db_->isOpen = true;
        progressToken_ = ObserverToken(
            NotificationCenter::defaultCenter(),
            NotificationCenter::defaultCenter().addObserver(
                "importJsonProgress", NotificationCenter::Delivery::postingThread, [this](const Notification& n) {
                    auto it = n.userInfo.find("progress");
                    progress_.push_back(it == n.userInfo.end() ? "<none>" : std::any_cast<std::string>(it->second));
                }));
    }

    void TearDown() override {
        // The observer's callback captures this, so it is removed before the connection and folder
        // it writes beside are released.
        progressToken_.reset();
        db_.reset();
        std::filesystem::remove_all(folder_);
    }

    // A bare connection; the connection object's tests make theirs.
    virtual std::unique_ptr<SqliteConnection> makeConnection(const std::filesystem::path&, const std::string&) {
        return std::make_unique<SqliteConnection>("testSQLite.db", false);
    }

    SqliteConnection& db() { return *db_; }

    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db_->mDb.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_->mDb.get());
    }

    std::vector<BridgeArray> rows(const std::string& sql) { return ImportSql::queryRows(db_->mDb.get(), sql, {}); }

    std::int64_t scalar(const std::string& sql) {
        auto result = rows(sql);
        // Gives -1 when there is no row, the first row is empty, or the first cell is not an
        // integer.
        return result.empty() || result[0].empty() ? -1 : result[0][0].getInt().value_or(-1);
    }

    bool hasObject(const std::string& type, const std::string& name) {
        return !ImportSql::queryRows(db_->mDb.get(), "SELECT 1 FROM sqlite_master WHERE type=? AND name=?;",
                                     {type, name})
                    .empty();
    }

    // Everything the file holds: schema, user version and every table's rows.
    std::vector<BridgeArray> snapshot() {
        std::vector<BridgeArray> out = rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;");
        // user_version sits as a one-cell row between the schema rows and the table contents.
        out.push_back({scalar("PRAGMA user_version;")});
        for (const auto& table : rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;")) {
            // Table names are quoted before going into the SQL, and ORDER BY 1 sorts on the first
            // column so the snapshot does not depend on storage order.
            auto content = rows("SELECT * FROM " + UtilsSQLStatement::quoteName(*table[0].getString()) + " ORDER BY 1;");
            out.insert(out.end(), content.begin(), content.end());
        }
        return out;
    }

    static ImportData description(const std::string& text) {
        auto descriptions = JsonDescription::readJsonSQLiteArray(text);
        // EXPECT is used rather than ASSERT because this function returns a value; a wrong count
        // is reported, and the data is still built from whatever was read.
        EXPECT_EQ(descriptions.size(), 1u);
        return ImportData(descriptions, {});
    }

    std::int64_t import(const std::string& text) { return ImportFromJson::importFromJson(db(), description(text)); }

    std::vector<std::string> progress_;

private:
    std::filesystem::path folder_;
    std::unique_ptr<SqliteConnection> db_;
    ObserverToken progressToken_;
};
