// The checks of a description that need no database of the app's, shared by
// the validity check and the import: the mode, the names, the tables'
// statements, and the rows measured against the columns the engine makes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/sqlite/json/DescriptionText.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"

namespace {

using nlohmann::json;

json column(const std::string& name, const std::string& value) { return {{"column", name}, {"value", value}}; }

json description(const std::string& mode, json tables) {
    return {{"database", "d"}, {"version", 1}, {"encrypted", false}, {"mode", mode}, {"tables", std::move(tables)}};
}

json oneTable(json schema, json rows) {
    return json::array({{{"name", "t"}, {"schema", std::move(schema)}, {"values", std::move(rows)}}});
}

// The fault of a description read as the validity check and the import read its text.
std::string faultOf(const json& text) {
    const ImportData data(JsonDescription::parseDescriptionText(text.dump()));
    return ImportFromJson::findDescriptionFault(data).value_or("");
}

const std::string moreValues = "createRowStatement: Table t row 0 has more values than the table has columns";

struct Case {
    const char* label;
    json text;
    std::string fault;  // empty: none
};

class DescriptionFault : public testing::TestWithParam<Case> {};

TEST_P(DescriptionFault, IsFoundWithoutADatabaseOfTheApps) { EXPECT_EQ(faultOf(GetParam().text), GetParam().fault); }

const json idAndText = json::array({column("id", "INTEGER PRIMARY KEY"), column("v", "TEXT")});

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionFault,
    testing::Values(
        Case{"Full", description("full", oneTable(idAndText, {{1, "a"}})), ""},
        Case{"Partial", description("partial", oneTable(idAndText, {{1, "a"}})), ""},
        Case{"NoTables", description("partial", json::array()), ""},
        Case{"ModeInCapitals", description("Full", oneTable(idAndText, {{1, "a"}})),
             "Json mode \"Full\" should be 'full' or 'partial'"},
        Case{"ModeEmptyWithoutTables", description("", json::array()), "Json mode \"\" should be 'full' or 'partial'"},
        Case{"ColumnName", description("full", oneTable({column("v; DROP", "TEXT")}, json::array())),
             "Table \"t\": column name \"v; DROP\" is not an identifier"},
        Case{"TypeEndingTheStatement",
             description("partial", oneTable({column("v", "TEXT); DROP TABLE t; --")}, json::array())),
             "Error: more than one statement in \"CREATE TABLE IF NOT EXISTS t (v TEXT); DROP TABLE t; --);\""},
        Case{"DuplicateColumn", description("partial", oneTable({column("a", "TEXT"), column("a", "INTEGER")},
                                                                json::array())),
             "Error: execute failed rc: 1 message: duplicate column name: a"},
        Case{"ObjectCell", description("partial", oneTable(idAndText, {{1, json::object()}})),
             "Table \"t\" row 0 column \"v\": value is not a text, number, byte array or null"},
        Case{"ObjectCellOfATableWithoutSchema",
             description("partial", json::array({{{"name", "t"}, {"values", {{1, json::object()}}}}})),
             "Table \"t\" row 0 column at position 1: value is not a text, number, byte array or null"},
        Case{"RowWithoutValue", description("partial", oneTable(idAndText, {json::array()})),
             "createRowStatement: Table t row 0 has no value"},
        Case{"FullRowLongerThanTheTable", description("full", oneTable(idAndText, {{1, "a", "b"}})), moreValues},
        // A partial import writes into the table the app's database has.
        Case{"PartialRowLongerThanTheSchema", description("partial", oneTable(idAndText, {{1, "a", "b"}})), ""},
        Case{"PartialRowsWithoutATable",
             description("partial", json::array({{{"name", "u"}, {"values", {{1, 2, 3}}}}})), ""},
        Case{"FullRowsWithoutATable",
             description("full", json::array({{{"name", "u"}, {"values", json::array({json::array({1})})}}})),
             "createTableData: Table u does not exist"},
        // The tables a full import keeps are the app's.
        Case{"FullRowsOfTheSyncTable",
             description("full", json::array({{{"name", "sync_table"}, {"values", {{1, 2, 3}}}}})), ""},
        Case{"FullRowsOfAWorkTable", description("full", json::array({{{"name", "_Temp_x"}, {"values", {{1, 2}}}}})),
             ""},
        // Columns as the engine counts them: an entry without a name is a
        // column, a CHECK entry and a generated column are none.
        Case{"EntryWithoutAColumnName",
             description("full", oneTable({column("id", "INTEGER"), {{"value", "INTEGER PRIMARY KEY"}}}, {{1, 2}})),
             ""},
        Case{"CheckEntry",
             description("full", oneTable({column("a", "INTEGER"), {{"value", "CHECK (a > 0)"}}}, {{1, 2}})),
             moreValues},
        Case{"GeneratedColumn",
             description("full", oneTable({column("a", "INTEGER"), column("b", "INTEGER GENERATED ALWAYS AS (a * 2)")},
                                          {{1, 2}})),
             moreValues},
        Case{"VersionBeyond32Bits",
             [] {
                 json d = description("full", oneTable(idAndText, {{1, "a"}}));
                 d["version"] = 1LL << 40;
                 return d;
             }(),
             "Error Set Version: version 1099511627776 is out of range"},
        // Without tables the import sets no version.
        Case{"VersionBeyond32BitsWithoutTables",
             [] {
                 json d = description("full", json::array());
                 d["version"] = 1LL << 40;
                 d["views"] = {{{"name", "v"}, {"value", "SELECT 1"}}};
                 return d;
             }(),
             ""},
        Case{"ViewWithoutSelect",
             [] {
                 json d = description("partial", json::array());
                 d["views"] = {{{"name", "v"}, {"value", ""}}};
                 return d;
             }(),
             "no name and value"},
        // Of two entries for one table the first makes it.
        Case{"SecondEntryOfATable",
             description("full", json::array({{{"name", "t"}, {"schema", {column("a", "INTEGER")}}},
                                               {{"name", "t"},
                                                {"schema", {column("a", "INTEGER"), column("b", "TEXT")}},
                                                {"values", {{1, "x"}}}}})),
             moreValues}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(DescriptionChecks, ADecryptedDescriptionIsCheckedAlike) {
    const BridgeObject decrypted{
        {"database", "d"},
        {"mode", "full"},
        {"tables", BridgeArray{BridgeObject{{"name", "t"},
                                            {"schema", BridgeArray{BridgeObject{{"column", "a"}, {"value", "TEXT"}}}},
                                            {"values", BridgeArray{BridgeArray{"x", "y"}}}}}}};
    EXPECT_EQ(ImportFromJson::findDescriptionFault(ImportData({}, decrypted)).value_or(""), moreValues);
    BridgeObject partial = decrypted;
    partial["mode"] = "partial";
    EXPECT_FALSE(ImportFromJson::findDescriptionFault(ImportData({}, partial)));
}

TEST(DescriptionChecks, AFullImportKeepsTheSyncTableAndWorkTablesInAnyLetterCase) {
    for (const char* kept : {"sync_table", "SYNC_TABLE", "_temp_", "_temp_x", "_TEMP_Orders"})
        EXPECT_TRUE(ImportFromJson::keptByFullImport(kept)) << kept;
    for (const char* dropped : {"syncXtable", "sync_tables", "temp_x", "_tempx", "x_temp_", ""})
        EXPECT_FALSE(ImportFromJson::keptByFullImport(dropped)) << dropped;
}

}  // namespace
