// A description text parsed once with its rows packed aside reads exactly as
// the whole tree does: the same records, the same rows cell by cell, and the
// same failure where the tree's reading fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/sqlite/json/DescriptionText.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/JsonSQLite.h"

namespace {

std::string description(const std::string& tables) {
    return R"({"database":"d","version":1,"encrypted":false,"mode":"full","tables":)" + tables + "}";
}

// Every table's rows, or the printed failure of the reading.
std::vector<std::vector<ImportRow>> rowsOrFailure(const ImportData& data) {
    std::vector<std::vector<ImportRow>> rows;
    for (const auto& table : data.tables()) rows.push_back(table.values());
    return rows;
}

struct Read {
    std::vector<std::vector<ImportRow>> rows;
    std::string failure;
};

Read packed(const std::string& text) {
    try {
        return {rowsOrFailure(ImportData(JsonDescription::parseDescriptionText(text))), ""};
    } catch (const JsonDecodingError& error) {
        return {{}, error.what()};
    }
}

Read wholeTree(const std::string& text) {
    try {
        return {rowsOrFailure(ImportData({JsonDescription::readJsonSQLite(JsonDescription::parseJsonText(text), "")},
                                         {})),
                ""};
    } catch (const JsonDecodingError& error) {
        return {{}, error.what()};
    }
}

TEST(DescriptionText, PackedRowsReadAsTheWholeTreeReads) {
    const std::string cells =
        R"([[1, -1, 0, -9223372036854775808, 9223372036854775807, 18446744073709551615, 5.0, 2.5, -0.0, 1e300],)"
        R"( ["", "text", "caf\u00e9", "a\u0000b", true, false, null],)"
        R"( [[], [0, 255], [1.0, 2], [256], [-1], [1, "a"], {"k": [1, {"n": null}]}, [[1]]],)"
        R"( []])";
    const std::vector<std::string> tables = {
        "[]",
        R"([{"name": "t", "values": )" + cells + "}]",
        R"([{"name": "a", "values": [[1]]}, {"name": "b"}, {"name": "c", "values": null}, {"name": "d", "values": [[2, "x"]]}])",
        // A later member of the same name replaces the earlier one.
        R"([{"name": "t", "values": [[1]], "values": [[2], [3]]}])",
        R"([{"name": "t", "values": [[1]]}], "tables": [{"name": "u", "values": [[4]]}])",
        R"([{"name": "t", "values": [[1]], "values": 7}])",
        // "values" in another member's objects is no table's.
        R"([{"name": "t", "values": [[1]]}], "other": [{"values": 5}])",
        R"([{"name": "t", "values": [[1]]}], "other": {"x": {"values": 5}})",
        // Rows that are no array fail where the tree's reading fails.
        R"([{"name": "t", "values": [[1], [2], 3, [4]]}])",
        R"([{"name": "t", "values": [[1], {"a": 1}]}])",
        R"([{"name": "t", "values": [[1], "x", [2, 3]]}])",
        R"([{"name": "t", "values": {"rows": [[1]]}}])",
        R"([{"name": "t", "values": [7]}, {"values": [[1]]}])",
        // An earlier failure of the same table wins over the rows'.
        R"([{"name": 5, "values": [1]}])",
        R"([{"name": "t", "indexes": [{"name": "i"}], "values": [1]}])",
        R"([{"name": "t", "values": [[1]]}, {"name": "u", "values": [[1], 2]}])",
        R"([{"name": "t", "schema": [{"column": "a", "value": "TEXT"}, {"column": 1, "value": "TEXT"}]}])",
        R"([{"name": "t", "triggers": [{"name": "x", "timeevent": "AFTER INSERT"}]}])",
    };
    for (const auto& text : tables) {
        const Read expected = wholeTree(description(text));
        const Read got = packed(description(text));
        EXPECT_EQ(got.failure, expected.failure) << text;
        EXPECT_EQ(got.rows, expected.rows) << text;
    }
    EXPECT_EQ(packed(description(tables[1])).rows.at(0).size(), 4u);
}

TEST(DescriptionText, TextFailuresAreThoseOfTheParser) {
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    for (const std::string& text :
         {std::string("{"), std::string(R"({"tables": [[1,]]})"), std::string("[1] 2"),
          description(R"([{"name": "t", "values": [)" + deep + "]}]"), "[" + deep + ",}"}) {
        std::string expected, got;
        try {
            JsonDescription::parseJsonText(text);
        } catch (const JsonDecodingError& error) {
            expected = error.what();
        }
        try {
            JsonDescription::parseDescriptionText(text);
        } catch (const JsonDecodingError& error) {
            got = error.what();
        }
        EXPECT_FALSE(expected.empty()) << text;
        EXPECT_EQ(got, expected) << text;
    }
}

}  // namespace
