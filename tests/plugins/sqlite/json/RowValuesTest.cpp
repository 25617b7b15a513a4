// Exported cells by declared column type, including the fall-back to the
// value's own kind for types outside the known families.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ImportTestSupport.h"
#include "plugins/sqlite/json/JsonRowValues.h"

namespace {

// The sample cells cover every storable kind plus null, and each table row reuses them, so any
// expected cell that differs from its input stands out.
const BridgeValue text = "2024-01-01";
const BridgeValue integer = 3;
const BridgeValue floating = 1.5;
// A byte value is an array of integers in 0..255; the failing cases below use 256 to fall outside
// that range.
const BridgeValue bytes = BridgeArray{0, 7, 255};
const BridgeValue null = nullptr;

// Each row is one expectation per declared type: the cell each sample should become, in the order
// text, integer, floating, bytes. Null is checked separately because every type leaves it null.
struct TypeRow {
    std::string declaredType;
    BridgeValue forText, forInteger, forFloating, forBytes;
};

// Only the integer sample ever changes. Under REAL, DOUBLE, FLOAT and the parenthesised NUMERIC
// and DECIMAL types it becomes the floating 3.0. Text, floating and byte cells come back as they
// went in under every listed type.
TEST(RowValues, CellsByDeclaredType) {
    const BridgeValue three = 3.0;
    // Matching ignores case, as "varchar(20)" and "Integer" show, but not spacing or unlisted
    // parameters. "VARCHAR (20)", "REAL(8)" and "BLOB(16)" therefore land in the fall-back group.
    // Plain "NUMERIC" keeps an integer, while "NUMERIC(10,2)" turns it floating.
    const std::vector<TypeRow> table = {
        // Known families keep the type's form.
        {"TEXT", text, integer, floating, bytes},
        {"VARCHAR(255)", text, integer, floating, bytes},
        {"varchar(20)", text, integer, floating, bytes},
        {"NCHAR(10)", text, integer, floating, bytes},
        {"CLOB", text, integer, floating, bytes},
        {"INTEGER", text, integer, floating, bytes},
        {"Integer", text, integer, floating, bytes},
        {"BIGINT", text, integer, floating, bytes},
        {"INT8", text, integer, floating, bytes},
        {"INTEGER(8)", text, integer, floating, bytes},
        {"REAL", text, three, floating, bytes},
        {"DOUBLE", text, three, floating, bytes},
        {"DOUBLE PRECISION", text, three, floating, bytes},
        {"FLOAT", text, three, floating, bytes},
        {"NUMERIC", text, integer, floating, bytes},
        {"DECIMAL", text, integer, floating, bytes},
        {"BOOLEAN", text, integer, floating, bytes},
        {"DATE", text, integer, floating, bytes},
        {"DATETIME", text, integer, floating, bytes},
        {"NUMERIC(10,2)", text, three, floating, bytes},
        {"DECIMAL(10,2)", text, three, floating, bytes},
        {"BLOB", text, integer, floating, bytes},
        // Outside the families: every legal value keeps its own kind.
        {"", text, integer, floating, bytes},
        {"CHAR(10)", text, integer, floating, bytes},
        {"TIMESTAMP", text, integer, floating, bytes},
        {"BLOB(16)", text, integer, floating, bytes},
        {"REAL(8)", text, integer, floating, bytes},
        {"VARCHAR (20)", text, integer, floating, bytes},
    };
    // Each declared type is applied to all five columns of one row, so a single call checks how
    // that type treats every kind; the streamed type identifies a failing row.
    for (const auto& row : table) {
        const std::vector<std::string> names = {"t", "i", "f", "b", "n"};
        const std::vector<std::string> types(names.size(), row.declaredType);
        // Cells are looked up in the row object by name, so the order of the names, not the
        // object, fixes the order of the returned cells.
        BridgeArray rows = {BridgeObject{{"t", text}, {"i", integer}, {"f", floating}, {"b", bytes}, {"n", null}}};
        // createRowValues takes the rows, the index of the row to convert, the column names, and
        // one declared type per name.
        EXPECT_EQ(ExportToJson::createRowValues(rows, 0, names, types),
                  (BridgeArray{row.forText, row.forInteger, row.forFloating, row.forBytes, null}))
            << row.declaredType;
    }
}

// An integer becomes a floating number only where one holds it exactly.
TEST(RowValues, IntegersBecomeFloatingWhereTheFloatingNumberIsExact) {
    // Every integer of magnitude up to 2^53 has an exact double. edge and -edge convert; edge + 1
    // and -edge - 1 have no exact double, so they stay integers.
    constexpr std::int64_t edge = std::int64_t{1} << 53;
    struct Case {
        std::string declaredType;
        std::int64_t value;
        bool floating;
    };
    // NUMERIC without parentheses never converts, not even 3. REAL converts 3, and DECIMAL(10,2)
    // converts values up to plus or minus edge. The int64 maximum lies far past edge and stays an
    // integer.
    for (const Case& c : {Case{"REAL", 3, true}, Case{"NUMERIC", 3, false}, Case{"DECIMAL(10,2)", edge, true},
                          Case{"DECIMAL(10,2)", -edge, true}, Case{"DECIMAL(10,2)", edge + 1, false},
                          Case{"NUMERIC(10,2)", -edge - 1, false},
                          Case{"DECIMAL(10,2)", std::numeric_limits<std::int64_t>::max(), false},
                          Case{"NUMERIC", edge + 1, false}}) {
        const BridgeValue value = c.value;
        // The result tests true when a cell was produced; the ASSERT stops the test before a
        // dereference of an empty result.
        const auto cell = ExportToJson::cellForDeclaredType(&value, c.declaredType);
        ASSERT_TRUE(cell);
        // A converted cell must equal the double of the same value, so 3 under REAL must equal
        // 3.0. An unconverted cell must equal the original integer unchanged.
        if (c.floating) {
            EXPECT_EQ(*cell, BridgeValue(static_cast<double>(c.value))) << c.declaredType << " " << c.value;
        } else {
            EXPECT_EQ(*cell, value) << c.declaredType << " " << c.value;
        }
    }
}

// Every failing row throws ExportToJsonError with the createRowValues case and one shared message.
// This holds when the named column is absent, holds a boolean or an object, holds an array with an
// element past 255, or when the index names no row.
TEST(RowValues, MissingOrUnsupportedValuesFail) {
    const std::vector<std::string> names = {"a", "b"};
    const std::vector<std::string> types = {"TEXT", "TEXT"};
    const std::vector<BridgeArray> failing = {
        {BridgeObject{{"a", "x"}}},                                    // no value under "b"
        {BridgeObject{{"a", "x"}, {"b", true}}},                       // not a storage kind
        {BridgeObject{{"a", "x"}, {"b", BridgeObject{}}}},
        {BridgeObject{{"a", "x"}, {"b", BridgeArray{1, 256}}}},        // not bytes
        {},                                                            // no row at the index
    };
    for (const auto& rows : failing) {
        try {
            ExportToJson::createRowValues(rows, 0, names, types);
            ADD_FAILURE() << "converted";
        } catch (const ExportToJsonError& error) {
            EXPECT_EQ(error.errorCase(), ExportToJsonError::Case::createRowValues);
            // The message, including its trailing space, is compared exactly.
            EXPECT_EQ(error.message(), "Error value is not (string, nsnull,int64,double,[UInt8]) ");
        }
    }
    // With no names there is nothing to look up, so even an empty object gives an empty cell list
    // rather than a failure.
    EXPECT_TRUE(ExportToJson::createRowValues({BridgeObject{}}, 0, {}, {}).empty());
}

TEST(RowValues, PicksTheRowAtTheIndexAndKeepsNameOrder) {
    BridgeArray rows = {BridgeObject{{"a", 1}, {"b", "x"}}, BridgeObject{{"a", 2}, {"b", "y"}}};
    // Index 1 picks the second row. The names "b", "a" give "y" before 2, the reverse of the
    // object's own order.
    EXPECT_EQ(ExportToJson::createRowValues(rows, 1, {"b", "a"}, {"TEXT", "INTEGER"}), (BridgeArray{"y", 2}));
}

// The fixture reuses the import test support for exec() and db().
class RowValuesQuery : public ImportDatabaseTest {};

TEST_F(RowValuesQuery, ReadsTheRowsOfAQueryByDeclaredType) {
    // The columns span both groups. "price REAL" turns the stored integer 3 into 3.0, while
    // TIMESTAMP and the untyped "any" column return text, integer and floating values as stored.
    // NULL comes back as nullptr and an empty blob as an empty array.
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, price REAL, day DATE, stamp TIMESTAMP, tag CHAR(10), raw BLOB, any);"
         "INSERT INTO t VALUES (1, 3, '2024-01-01', 1700000000, 'x', x'0102', 'free');"
         "INSERT INTO t VALUES (2, 2.5, NULL, '2024-01-01 10:00', NULL, x'', 4.5);");
    const std::vector<std::string> names = {"id", "price", "day", "stamp", "tag", "raw", "any"};
    const std::vector<std::string> types = {"INTEGER", "REAL", "DATE", "TIMESTAMP", "CHAR(10)", "BLOB", ""};
    // createValues runs the query itself and converts each returned row, in query order, with the
    // given names and types.
    EXPECT_EQ(ExportToJson::createValues(db(), "SELECT * FROM t ORDER BY id;", names, types),
              (std::vector<BridgeArray>{{1, 3.0, "2024-01-01", 1700000000, "x", BridgeArray{1, 2}, "free"},
                                        {2, 2.5, nullptr, "2024-01-01 10:00", nullptr, BridgeArray{}, 4.5}}));
    // A query that matches no rows gives an empty list, not an error.
    EXPECT_TRUE(ExportToJson::createValues(db(), "SELECT * FROM t WHERE id > 5;", names, types).empty());
}

// createValues reports failures under its own case. A row lacking a named column carries the inner
// createRowValues message after "Error create row values failed : ". A query SQLite rejects
// carries "Error query values failed : " followed by SQLite's own text.
TEST_F(RowValuesQuery, FailuresCarryTheirCause) {
    exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a", "missing"}, "Error create row values failed : Error value is not (string, nsnull,int64,double,[UInt8]) "},
    };
    for (const auto& [names, message] : cases) {
        try {
            ExportToJson::createValues(db(), "SELECT * FROM t;", names, {"TEXT", "TEXT"});
            ADD_FAILURE();
        } catch (const ExportToJsonError& error) {
            EXPECT_EQ(error.errorCase(), ExportToJsonError::Case::createValues);
            EXPECT_EQ(error.message(), message);
        }
    }
    try {
        ExportToJson::createValues(db(), "SELECT * FROM nowhere;", {"a"}, {"TEXT"});
        ADD_FAILURE();
    } catch (const ExportToJsonError& error) {
        EXPECT_EQ(error.errorCase(), ExportToJsonError::Case::createValues);
        // rfind at position 0 checks only that the message starts with the prefix; the table error
        // is then searched for anywhere in it.
        EXPECT_EQ(error.message().rfind("Error query values failed : ", 0), 0u) << error.message();
        EXPECT_NE(error.message().find("no such table: nowhere"), std::string::npos) << error.message();
    }
}

}  // namespace
