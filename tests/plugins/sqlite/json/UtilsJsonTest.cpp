// Introspection of an open database and the small builders and checks of
// the JSON import and export.
#include "plugins/sqlite/json/UtilsJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/plugins/sqlite/engine/StatementTestSupport.h"

namespace {

using statement_test::OpenDatabase;
using Names = std::vector<std::string>;

// The helper runs the call and reduces a UtilsJsonError to "case: message", so each expectation
// pins both the error case and its text. "<no failure>" marks a call that returned normally; any
// other exception type propagates.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const UtilsJsonError& error) {
        return std::string(error.caseName()) + ": " + error.message();
    }
    return "<no failure>";
}

TEST(TableColumnsTest, NamesAndDeclaredTypesInOrder) {
    OpenDatabase conn;
    // The table name contains a single quote and is still found. A column declared without a type
    // reports an empty type string.
    conn.exec("CREATE TABLE \"it's\" (id INTEGER PRIMARY KEY, name TEXT, extra);");
    const JsonNamesTypes columns = UtilsJson::getTableColumnNamesTypes(conn.db, "it's");
    EXPECT_EQ(columns.names, (Names{"id", "name", "extra"}));
    EXPECT_EQ(columns.types, (Names{"INTEGER", "TEXT", ""}));
    // An unknown table gives empty name and type lists rather than an error.
    const JsonNamesTypes none = UtilsJson::getTableColumnNamesTypes(conn.db, "missing");
    EXPECT_TRUE(none.names.empty());
    EXPECT_TRUE(none.types.empty());
}

TEST(SynchronisationColumnsTest, AnyTableWithTheExactColumnCounts) {
    OpenDatabase conn;
    EXPECT_FALSE(UtilsJson::isLastModified(conn.db));
    // Table a spells the columns in other case, and sync_table is a reserved name, so neither
    // counts. Both checks pass only once c and d add the lower-case columns.
    conn.exec("CREATE TABLE a (Last_Modified, SQL_DELETED); CREATE TABLE sync_table (last_modified);");
    EXPECT_FALSE(UtilsJson::isLastModified(conn.db));
    EXPECT_FALSE(UtilsJson::isSqlDeleted(conn.db));
    conn.exec("CREATE TABLE b (x); CREATE TABLE c (last_modified); CREATE TABLE d (sql_deleted);");
    EXPECT_TRUE(UtilsJson::isLastModified(conn.db));
    EXPECT_TRUE(UtilsJson::isSqlDeleted(conn.db));
}

TEST(SynchronisationColumnsTest, OnlyTheReservedNamesAreLeftOut) {
    // Names that the reserved patterns would match if "_" were a wildcard.
    for (const char* table : {"stemps", "syncXtable", "sqliteX"}) {
        // Each name gets a fresh database, so the table being tested is the only one present.
        OpenDatabase conn;
        conn.exec(std::string("CREATE TABLE ") + table + " (last_modified, sql_deleted);");
        EXPECT_TRUE(UtilsJson::isLastModified(conn.db)) << table;
        EXPECT_TRUE(UtilsJson::isSqlDeleted(conn.db)) << table;
    }
    OpenDatabase conn;
    // _temp_x and sync_table are reserved names, so their matching columns are ignored.
    conn.exec("CREATE TABLE _temp_x (last_modified); CREATE TABLE sync_table (sql_deleted);");
    EXPECT_FALSE(UtilsJson::isLastModified(conn.db));
    EXPECT_FALSE(UtilsJson::isSqlDeleted(conn.db));
}

TEST(ClosedDatabaseTest, FailsWithTheNotOpenedMessages) {
    OpenDatabase conn;
    // Clearing isOpen on a live connection makes each call fail at its open check. The expected
    // strings show how each call wraps the inner querySQL message in its own prefixes.
    conn.db.isOpen = false;
    EXPECT_EQ(failureOf([&] { UtilsJson::isTableExists(conn.db, "t"); }),
              "tableNotExists: Error isTableExists: Database not opened");
    EXPECT_EQ(failureOf([&] { UtilsJson::isLastModified(conn.db); }),
              "isLastModified: Error LastModified: Database not opened");
    EXPECT_EQ(failureOf([&] { UtilsJson::isSqlDeleted(conn.db); }), "isSqlDeleted: Error SqlDeleted: Database not opened");
    EXPECT_EQ(failureOf([&] { UtilsJson::getTableColumnNamesTypes(conn.db, "t"); }),
              "getTableColumnNamesTypes: Error: getTableColumnNamesTypes Failed in selectSQL : Error querySQL: Database "
              "not opened");
    EXPECT_EQ(failureOf([&] { UtilsJson::isIdExists(conn.db, "t", "id", 1); }),
              "isIdExists: isIdExists: Failed in selectSQL : Error querySQL: Database not opened");
}

TEST(TableExistsTest, OnlyTablesOfThatExactName) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE t (a); CREATE VIEW v AS SELECT a FROM t; CREATE INDEX i ON t (a);");
    EXPECT_TRUE(UtilsJson::isTableExists(conn.db, "t"));
    // Only a table named exactly "t" counts. A different case, a view, an index and an unknown
    // name all give false. The quote-bearing name is treated as a literal name, not as SQL.
    for (const char* name : {"T", "v", "i", "missing", "x' OR '1'='1"}) EXPECT_FALSE(UtilsJson::isTableExists(conn.db, name)) << name;
}

// The key's kind decides the match: integer 5 and text "5" each find their own row, and a byte
// array matches the blob. Null finds nothing even though one id is NULL. A name containing a quote
// is matched as given.
TEST(IdExistsTest, KeysAreBoundByKind) {
    OpenDatabase conn;
    conn.exec("CREATE TABLE people (id, name); INSERT INTO people VALUES (5, 'O''Brien'), ('5', 'text five'), "
              "(x'0102', 'blob'), (7, 'a'), (7, 'b'), (NULL, 'nobody');");
    EXPECT_TRUE(UtilsJson::isIdExists(conn.db, "people", "name", "O'Brien"));
    EXPECT_TRUE(UtilsJson::isIdExists(conn.db, "people", "id", 5));
    EXPECT_TRUE(UtilsJson::isIdExists(conn.db, "people", "id", "5"));
    EXPECT_TRUE(UtilsJson::isIdExists(conn.db, "people", "id", BridgeArray{1, 2}));
    EXPECT_FALSE(UtilsJson::isIdExists(conn.db, "people", "id", 7));  // two rows
    EXPECT_FALSE(UtilsJson::isIdExists(conn.db, "people", "id", nullptr));
    // An unknown table surfaces SQLite's prepare error text behind the same isIdExists prefixes.
    EXPECT_EQ(failureOf([&] { UtilsJson::isIdExists(conn.db, "nope", "id", 1); }),
              "isIdExists: isIdExists: Failed in selectSQL : Error: querySQL prepare failed rc: 1 message: no such "
              "table: nope");
}

// placeholderList joins n question marks with commas and gives "" for zero. updateSetClause
// double-quotes each name, doubling any embedded quote as in b"c, and puts a space after each "=
// ?" before the comma.
TEST(TextBuildersTest, PlaceholdersAndSetClause) {
    EXPECT_EQ(UtilsJson::placeholderList(0), "");
    EXPECT_EQ(UtilsJson::placeholderList(1), "?");
    EXPECT_EQ(UtilsJson::placeholderList(3), "?,?,?");
    EXPECT_EQ(UtilsJson::updateSetClause({}), "");
    EXPECT_EQ(UtilsJson::updateSetClause({"id"}), "\"id\" = ? ");
    EXPECT_EQ(UtilsJson::updateSetClause({"a", "b\"c"}), "\"a\" = ? ,\"b\"\"c\" = ? ");
}

// Each case holds the incoming and stored rows and whether checkValues should report them as
// differing.
struct CheckCase {
    std::string name;
    BridgeArray incoming, stored;
    bool differs;
};

class CheckValuesTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckValuesTest, TellsWhetherRowsDiffer) {
    // checkValues returns true when the rows differ.
    EXPECT_EQ(UtilsJson::checkValues(GetParam().incoming, GetParam().stored), GetParam().differs);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer 5 equals floating 5.0, but 5.5 differs from integer 5, and integer 1 differs from text
// "1". NaN never equals itself, so two NaNs count as different. The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckValuesTest,
    ::testing::Values(CheckCase{"same", {1, "a"}, {1, "a"}, false}, CheckCase{"otherText", {1, "a"}, {1, "b"}, true},
                      CheckCase{"integerAgainstFloating", {5}, {5.0}, false},
                      CheckCase{"floatingAgainstInteger", {5.5}, {5}, true},
                      CheckCase{"textAgainstFloating", {"x"}, {5.0}, false},
                      CheckCase{"differentFloating", {5.5}, {5.0}, true},
                      CheckCase{"nanAgainstNan", {kNaN}, {kNaN}, true}, CheckCase{"nulls", {nullptr}, {nullptr}, false},
                      CheckCase{"integerAgainstText", {1}, {"1"}, true},
                      CheckCase{"sameBytes", {BridgeArray{1, 2}}, {BridgeArray{1, 2}}, false},
                      CheckCase{"otherBytes", {BridgeArray{1, 2}}, {BridgeArray{2, 1}}, true}),
    [](const auto& info) { return info.param.name; });

// Equal lengths are not enough: two empty rows fail with the same length message as rows of one
// and two cells.
TEST(CheckValuesFailureTest, RowsOfDifferentLengthsOrEmpty) {
    for (const auto& [incoming, stored] : {std::pair<BridgeArray, BridgeArray>{{}, {}}, {{1}, {1, 2}}}) {
        EXPECT_EQ(failureOf([&] { UtilsJson::checkValues(incoming, stored); }),
                  "checkValues: CheckValues Both arrays not the same length");
    }
}

// The validators accept lists whose keys and values are valid UTF-8, including multi-byte text. An
// empty list passes.
TEST(ValidateTest, ListsThatWriteAsJson) {
    EXPECT_TRUE(UtilsJson::validateSchema({}));
    EXPECT_TRUE(UtilsJson::validateIndexes({{{"name", "i"}, {"value", "a"}}}));
    EXPECT_TRUE(UtilsJson::validateTriggers({{{"name", "caf\xC3\xA9"}, {"value", "\xF0\x9D\x84\x9E"}}}));
    // Each list has one bad entry: invalid bytes in a value, a key whose bytes are not valid UTF-8
    // in a second dictionary, or a multi-byte sequence cut off at the end. A good first dictionary
    // does not hide a bad second one.
    const UtilsJson::TextDictionaries notUtf8[] = {
        {{{"name", std::string("\xff\xfe", 2)}}},
        {{{"name", "ok"}}, {{"name", "ok"}, {"\xC0\xAF", "a name that is no text"}}},
        {{{"value", "cut short \xE2\x82"}}},
    };
    for (const auto& list : notUtf8) {
        // All three validators reject every list, each with its own case and message.
        EXPECT_EQ(failureOf([&] { UtilsJson::validateSchema(list); }), "validateSchema: Error in encoding schema");
        EXPECT_EQ(failureOf([&] { UtilsJson::validateIndexes(list); }), "validateIndexes: Error in encoding indexes");
        EXPECT_EQ(failureOf([&] { UtilsJson::validateTriggers(list); }), "validateTriggers: Error in encoding triggers");
    }
}

}  // namespace
