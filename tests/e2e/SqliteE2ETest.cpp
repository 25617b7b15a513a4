// The database plugin over the transport, as the web application sees it.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

TEST(SqliteE2E, ConnectionStatementsAndRowsEndToEnd) {
    ProgramHarness program;
    EXPECT_EQ(program.call("PelloraSQLite.echo", {{"value", "ping"}})["result"], (json{{"value", "ping"}}));
    EXPECT_EQ(program.call("PelloraSQLite.createConnection", {{"database", "notes.db"}, {"version", 1}})["result"],
              json::object());
    EXPECT_EQ(program.call("PelloraSQLite.open", {{"database", "notes"}})["result"], json::object());

    auto executed = program.call("PelloraSQLite.execute",
                                 {{"database", "notes"},
                                  {"statements", "CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, body BLOB);"}});
    // Creating a table changes no rows, so the count is 0.
    EXPECT_EQ(executed["result"], (json{{"changes", {{"changes", 0}}}}));

    // The blob is sent as an object keyed by index and comes back at 198 as the bytes [1, 2] in
    // index order; lastId is 1 because it is the table's first row.
    auto run = program.call("PelloraSQLite.run", {{"database", "notes"},
                                                  {"statement", "INSERT INTO note (title, body) VALUES (?, ?);"},
                                                  {"values", {"first", {{"1", 2}, {"0", 1}}}}});
    EXPECT_EQ(run["result"], (json{{"changes", {{"changes", 1}, {"lastId", 1}, {"values", json::array()}}}}));

    // The connection made as "notes.db" is also reached as "notes.db" here and as "notes"
    // elsewhere, so the ".db" suffix names the same connection.
    auto rows = program.call("PelloraSQLite.query",
                             {{"database", "notes.db"}, {"statement", "SELECT * FROM note WHERE id = ?;"}, {"values", {1}}});
    // The first element of values lists the column names under "ios_columns"; each later element
    // is one row.
    EXPECT_EQ(rows["result"]["values"],
              (json{{{"ios_columns", {"id", "title", "body"}}}, {{"id", 1}, {"title", "first"}, {"body", {1, 2}}}}));

    // A run with no values is refused before the statement "x" is ever prepared.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.run", {{"database", "notes"}, {"statement", "x"}})),
              "Run: Must provide an Array of values");
    // A database that never had a connection gets this message, unlike the one at 210.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.query", {{"database", "other"}, {"statement", "SELECT 1"},
                                                            {"values", json::array()}})),
              "Query: Connection to other not available");
    EXPECT_EQ(program.call("PelloraSQLite.getUrl", {{"database", "notes"}})["result"]["url"],
              "file://" + (program.root() / "device/home/Documents/notesSQLite.db").string());

    EXPECT_EQ(program.call("PelloraSQLite.close", {{"database", "notes"}})["result"], json::object());
    // After close the connection still exists but the database is shut, so the refusal differs
    // from the one at 203.
    EXPECT_EQ(rejection(program.call("PelloraSQLite.query", {{"database", "notes"}, {"statement", "SELECT 1"},
                                                            {"values", json::array()}})),
              "Query: Database notes not opened");
    // Closing the connection leaves the database file in Documents under its SQLite name.
    EXPECT_EQ(program.call("PelloraSQLite.closeConnection", {{"database", "notes"}})["result"], json::object());
    EXPECT_TRUE(std::filesystem::exists(program.root() / "device/home/Documents/notesSQLite.db"));
    EXPECT_EQ(program.standardError().find("Documents/notesSQLite.db") != std::string::npos, true);
}

// With encryption and biometric auth set, the plugin runs a check at start, and its event reaches
// the web only after a listener is added.
TEST(SqliteE2E, TheStartUpBiometricCheckIsHeardOnceTheWebListens) {
    ProgramHarness::Options options;
    options.configuration = json{{"app", json::object()},
                                 {"plugins",
                                  {{"PelloraSQLite",
                                    {{"iosIsEncryption", true},
                                     {"iosBiometric", {{"biometricAuth", true}, {"biometricTitle", "Unlock"}}}}}}}};
    ProgramHarness program(options);
    program.call("PelloraSQLite.addListener", {{"eventName", "sqliteBiometricEvent"}});
    EXPECT_EQ(program.waitForEvent("PelloraSQLite", "sqliteBiometricEvent")["data"], (json{{"result", true}}));

    // The sensor echoes the type and answer it was given; "iris" is refused with a numeric error
    // code.
    auto sensor = program.call("sim/biometric", {{"type", "touch"}, {"answer", -2}});
    EXPECT_EQ(sensor["result"]["type"], "touch");
    EXPECT_EQ(sensor["result"]["answer"], -2);
    EXPECT_EQ(program.call("sim/biometric", {{"type", "iris"}})["error"]["code"].is_number(), true);
}

}  // namespace
