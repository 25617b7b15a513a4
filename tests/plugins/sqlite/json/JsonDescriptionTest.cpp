// Reading a database description: required and optional members, kinds,
// cells, the array enclosure and the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/JsonSQLite.h"

using nlohmann::json;

namespace {

// Every optional member is present here, and each failure case below changes or removes exactly
// one member of this base, so that single change decides the error. The one row holds a cell of
// each stored kind: integer, text, real and byte array.
json fullDescription() {
    return json::parse(R"json({
        "database": "shop", "version": 2, "overwrite": true, "encrypted": false, "mode": "full",
        "tables": [{
            "name": "users",
            "schema": [{"column": "id", "value": "INTEGER PRIMARY KEY NOT NULL"},
                       {"foreignkey": "uid", "value": "REFERENCES a(id)"},
                       {"constraint": "c1", "value": "UNIQUE (id)"}],
            "indexes": [{"name": "ix", "value": "id", "mode": "UNIQUE"}],
            "triggers": [{"name": "tr", "timeevent": "AFTER UPDATE", "condition": "WHEN 1", "logic": "BEGIN SELECT 1; END"}],
            "values": [[1, "a", 2.5, [1, 2]]]
        }],
        "views": [{"name": "v", "value": "SELECT 1"}]
    })json");
}

// "[0]" is passed as the root of the coding path, so every expected path below starts with it.
JsonSQLite readOne(const json& description) { return JsonDescription::readJsonSQLite(description, "[0]"); }

TEST(JsonDescription, ReadsEveryMember) {
    JsonSQLite d = readOne(fullDescription());
    EXPECT_EQ(d.database, "shop");
    EXPECT_EQ(d.version, 2);
    EXPECT_EQ(d.overwrite, true);
    EXPECT_FALSE(d.encrypted);
    EXPECT_EQ(d.mode, "full");
    ASSERT_EQ(d.tables.size(), 1u);
    const JsonTable& t = d.tables[0];
    EXPECT_EQ(t.name, "users");
    ASSERT_EQ(t.schema->size(), 3u);
    EXPECT_EQ((*t.schema)[0].column, "id");
    EXPECT_EQ((*t.schema)[1].foreignkey, "uid");
    // A foreign key entry fills foreignkey and leaves column empty.
    EXPECT_FALSE((*t.schema)[1].column.has_value());
    EXPECT_EQ((*t.schema)[2].constraint, "c1");
    EXPECT_EQ((*t.indexes)[0].mode, "UNIQUE");
    EXPECT_EQ((*t.triggers)[0].condition, "WHEN 1");
    ASSERT_EQ(t.values->size(), 1u);
    // Each cell lands in the field for its JSON kind: uValue for integers, tValue for text, vValue
    // for reals, wValue for byte arrays.
    EXPECT_EQ((*t.values)[0][0].uValue, 1);
    EXPECT_EQ((*t.values)[0][1].tValue, "a");
    EXPECT_EQ((*t.values)[0][2].vValue, 2.5);
    EXPECT_EQ((*t.values)[0][3].wValue, (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(d.views.has_value());
    EXPECT_EQ((*d.views)[0].value, "SELECT 1");
}

struct BadDescription {
    std::string name;
    // Pointer into fullDescription(), for example "/tables/0/schema/1/value".
    json::json_pointer where;  // member to change
    std::optional<json> replacement;  // nothing: remove the member
    // Expected error kind, offending key and coding path.
    JsonDecodingError::Kind kind;
    std::string key;
    std::string path;
};

class JsonDescriptionFailure : public testing::TestWithParam<BadDescription> {};

TEST_P(JsonDescriptionFailure, NamesKeyAndPath) {
    const BadDescription& c = GetParam();
    json description = fullDescription();
    if (c.replacement) {
        // With a replacement, the member at the pointer is overwritten, and is created if it is
        // missing.
        description[c.where] = *c.replacement;
    } else {
        // Without one, the last token is erased from its parent: for "/tables/0/name" the parent
        // is "/tables/0" and "name" is removed.
        description[c.where.parent_pointer()].erase(c.where.back());
    }
    try {
        readOne(description);
        FAIL() << "read succeeded";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_EQ(error.key(), c.key);
        EXPECT_EQ(error.codingPath(), c.path);
        // The message must also name the key in double quotes.
        EXPECT_NE(std::string(error.what()).find("\"" + c.key + "\""), std::string::npos) << error.what();
    }
}

using Kind = JsonDecodingError::Kind;
// A missing required member is keyNotFound with the path of the object that lacks it. A member
// that is present but wrong, including null, gives a path ending in that member. So noMode reports
// "[0]", while nullMode reports "[0].mode". A fractional version is dataCorrupted, while text or a
// bool is typeMismatch.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonDescriptionFailure,
    testing::Values(
        BadDescription{"noDatabase", "/database"_json_pointer, std::nullopt, Kind::keyNotFound, "database", "[0]"},
        BadDescription{"noVersion", "/version"_json_pointer, std::nullopt, Kind::keyNotFound, "version", "[0]"},
        BadDescription{"noEncrypted", "/encrypted"_json_pointer, std::nullopt, Kind::keyNotFound, "encrypted", "[0]"},
        BadDescription{"noMode", "/mode"_json_pointer, std::nullopt, Kind::keyNotFound, "mode", "[0]"},
        BadDescription{"noTables", "/tables"_json_pointer, std::nullopt, Kind::keyNotFound, "tables", "[0]"},
        BadDescription{"nullMode", "/mode"_json_pointer, json(nullptr), Kind::valueNotFound, "mode", "[0].mode"},
        BadDescription{"noTableName", "/tables/0/name"_json_pointer, std::nullopt, Kind::keyNotFound, "name",
                       "[0].tables[0]"},
        BadDescription{"noColumnValue", "/tables/0/schema/1/value"_json_pointer, std::nullopt, Kind::keyNotFound,
                       "value", "[0].tables[0].schema[1]"},
        BadDescription{"noIndexName", "/tables/0/indexes/0/name"_json_pointer, std::nullopt, Kind::keyNotFound,
                       "name", "[0].tables[0].indexes[0]"},
        BadDescription{"noIndexValue", "/tables/0/indexes/0/value"_json_pointer, std::nullopt, Kind::keyNotFound,
                       "value", "[0].tables[0].indexes[0]"},
        BadDescription{"noTriggerName", "/tables/0/triggers/0/name"_json_pointer, std::nullopt, Kind::keyNotFound,
                       "name", "[0].tables[0].triggers[0]"},
        BadDescription{"noTimeevent", "/tables/0/triggers/0/timeevent"_json_pointer, std::nullopt, Kind::keyNotFound,
                       "timeevent", "[0].tables[0].triggers[0]"},
        BadDescription{"noLogic", "/tables/0/triggers/0/logic"_json_pointer, std::nullopt, Kind::keyNotFound, "logic",
                       "[0].tables[0].triggers[0]"},
        BadDescription{"noViewName", "/views/0/name"_json_pointer, std::nullopt, Kind::keyNotFound, "name",
                       "[0].views[0]"},
        BadDescription{"noViewValue", "/views/0/value"_json_pointer, std::nullopt, Kind::keyNotFound, "value",
                       "[0].views[0]"},
        BadDescription{"versionText", "/version"_json_pointer, json("2"), Kind::typeMismatch, "version",
                       "[0].version"},
        BadDescription{"versionFraction", "/version"_json_pointer, json(2.5), Kind::dataCorrupted, "version",
                       "[0].version"},
        BadDescription{"versionBool", "/version"_json_pointer, json(true), Kind::typeMismatch, "version",
                       "[0].version"},
        BadDescription{"overwriteText", "/overwrite"_json_pointer, json("true"), Kind::typeMismatch, "overwrite",
                       "[0].overwrite"},
        BadDescription{"encryptedNumber", "/encrypted"_json_pointer, json(1), Kind::typeMismatch, "encrypted",
                       "[0].encrypted"},
        BadDescription{"tablesObject", "/tables"_json_pointer, json::object(), Kind::typeMismatch, "tables",
                       "[0].tables"},
        BadDescription{"schemaText", "/tables/0/schema"_json_pointer, json("x"), Kind::typeMismatch, "schema",
                       "[0].tables[0].schema"},
        BadDescription{"columnNumber", "/tables/0/schema/0/column"_json_pointer, json(5), Kind::typeMismatch,
                       "column", "[0].tables[0].schema[0].column"},
        BadDescription{"indexModeBool", "/tables/0/indexes/0/mode"_json_pointer, json(false), Kind::typeMismatch,
                       "mode", "[0].tables[0].indexes[0].mode"},
        BadDescription{"conditionArray", "/tables/0/triggers/0/condition"_json_pointer, json::array(),
                       Kind::typeMismatch, "condition", "[0].tables[0].triggers[0].condition"},
        BadDescription{"valuesObject", "/tables/0/values"_json_pointer, json::object(), Kind::typeMismatch, "values",
                       "[0].tables[0].values"},
        BadDescription{"viewsText", "/views"_json_pointer, json("v"), Kind::typeMismatch, "views", "[0].views"}),
    [](const testing::TestParamInfo<BadDescription>& info) { return info.param.name; });

TEST(JsonDescription, RowThatIsNotAnArrayFailsWithItsPath) {
    json description = fullDescription();
    // The first row is valid and the second is a string, so the error points at index 1 of values.
    description["tables"][0]["values"] = json::array({json::array({1}), "row"});
    try {
        readOne(description);
        FAIL();
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), "[0].tables[0].values[1]");
    }
}

TEST(JsonDescription, OptionalMembersMayBeAbsentOrNull) {
    json description = fullDescription();
    // Absent members and explicit nulls both read as empty optionals, and the unknown key
    // "ignored" is skipped without error.
    description.erase("overwrite");
    description["views"] = nullptr;
    description["tables"][0].erase("schema");
    description["tables"][0]["indexes"] = nullptr;
    description["tables"][0].erase("triggers");
    description["tables"][0].erase("values");
    description["tables"][0]["ignored"] = {{"any", 1}};
    JsonSQLite d = readOne(description);
    EXPECT_FALSE(d.overwrite.has_value());
    EXPECT_FALSE(d.views.has_value());
    EXPECT_FALSE(d.tables[0].schema.has_value());
    EXPECT_FALSE(d.tables[0].indexes.has_value());
    EXPECT_FALSE(d.tables[0].triggers.has_value());
    EXPECT_FALSE(d.tables[0].values.has_value());

    description["overwrite"] = false;
    // tables is required, but an empty array is accepted.
    description["tables"] = json::array();
    d = readOne(description);
    EXPECT_EQ(d.overwrite, false);
    EXPECT_TRUE(d.tables.empty());
}

struct CellCase {
    std::string json;
    BridgeValue expected;
    // Set when the cell keeps its value but cannot be stored as one of the four typed fields.
    bool unsupported = false;
};

TEST(JsonDescription, CellsByJsonKind) {
    // Integral numbers in any spelling, such as 7.0, 7e0 or 5e2, become integers.
    // 18446744073709551615 lies above the int64 range and becomes a real. true and false become 1
    // and 0. An array is bytes only if every item is an integer from 0 to 255, so [1, 256], [-1],
    // mixed items, fractions, nested arrays and objects keep their value but are flagged
    // unsupported.
    const std::vector<CellCase> cases = {
        {"7", 7}, {"7.0", 7}, {"7e0", 7}, {"5e2", 500}, {"-3", -3},
        {"7.25", 7.25}, {"1e20", 1e20}, {"18446744073709551615", 18446744073709551615.0},
        {"\"7\"", "7"}, {"\"\"", ""},
        {"true", 1}, {"false", 0}, {"null", nullptr},
        {"[1, 2, 255]", BridgeArray{1, 2, 255}}, {"[]", BridgeArray{}},
        {"[1, 256]", BridgeArray{1, 256}, true}, {"[-1]", BridgeArray{-1}, true},
        {"[1, \"a\"]", BridgeArray{1, "a"}, true}, {"[0.5]", BridgeArray{0.5}, true},
        {"[[1]]", BridgeArray{BridgeArray{1}}, true},
        {"{\"a\": 1}", BridgeObject{{"a", 1}}, true},
    };
    for (const auto& c : cases) {
        UncertainValue cell = JsonDescription::readUncertainValue(json::parse(c.json));
        EXPECT_EQ(cell.value(), c.expected) << c.json;
        EXPECT_EQ(cell.unsupported.has_value(), c.unsupported) << c.json;
        // A cell fills at most one typed field, and null fills none.
        int present = cell.tValue.has_value() + cell.uValue.has_value() + cell.vValue.has_value() +
                      cell.wValue.has_value();
        EXPECT_LE(present, 1) << c.json;
    }
}

TEST(JsonDescription, TextIsEnclosedInBrackets) {
    std::string one = fullDescription().dump();
    // The text is read as if wrapped in brackets: one object gives one description, two joined by
    // a comma give two, and empty or blank text gives none.
    EXPECT_EQ(JsonDescription::readJsonSQLiteArray(one).size(), 1u);
    EXPECT_EQ(JsonDescription::readJsonSQLiteArray(one + "," + one).size(), 2u);
    EXPECT_TRUE(JsonDescription::readJsonSQLiteArray("").empty());
    EXPECT_TRUE(JsonDescription::readJsonSQLiteArray("  \n ").empty());
    // An array of one description becomes an array inside the array.
    EXPECT_THROW(JsonDescription::readJsonSQLiteArray("[" + one + "]"), JsonDecodingError);
    try {
        // Text cut off mid-object fails as dataCorrupted rather than as a type mismatch.
        JsonDescription::readJsonSQLiteArray("{\"database\": ");
        FAIL();
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
    }
}

TEST(JsonDescription, EncryptedEnvelope) {
    // looksEncrypted only inspects the text, so it is true wherever the word appears.
    // readEncryptJsonArray then rejects a description that lacks the envelope key.
    EXPECT_TRUE(JsonDescription::looksEncrypted(R"({"expData": "abc"})"));
    EXPECT_FALSE(JsonDescription::looksEncrypted(fullDescription().dump()));
    auto envelopes = JsonDescription::readEncryptJsonArray(R"({"expData": "abc"})");
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].expData, "abc");
    // A plain description that merely mentions the word has no envelope key.
    json plain = fullDescription();
    plain["tables"][0]["values"] = json::array({json::array({1, "expData"})});
    ASSERT_TRUE(JsonDescription::looksEncrypted(plain.dump()));
    EXPECT_THROW(JsonDescription::readEncryptJsonArray(plain.dump()), JsonDecodingError);
}

std::string nested(int depth, const std::string& inner) {
    // For example, nested(3, "1") gives "[[[1]]]".
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDescription, NestingDepthIsLimited) {
    json description = fullDescription();
    std::string text = description.dump();
    // A cell that is maxNestingDepth arrays deep on its own. The enclosing bracket, document,
    // tables, table, values and row levels push the total past the limit.
    std::string deepCell = nested(JsonDescription::maxNestingDepth, "1");
    std::string withDeepCell = text;
    // "[1,2]" is the compact dump of the byte-array cell, five characters long, so it is swapped
    // for the deep array.
    withDeepCell.replace(withDeepCell.find("[1,2]"), 5, deepCell);
    try {
        JsonDescription::readJsonSQLiteArray(withDeepCell);
        FAIL();
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_NE(std::string(error.what()).find("nests deeper"), std::string::npos);
    }
    // Far beyond any stack: still a clean failure.
    EXPECT_THROW(JsonDescription::readJsonSQLiteArray(nested(200000, "")), JsonDecodingError);
    // Moderate nesting in a cell is fine and reads as an unsupported cell.
    std::string moderate = text;
    moderate.replace(moderate.find("[1,2]"), 5, nested(10, "1"));
    // Ten levels stay under the limit, and an array of arrays is not bytes, so the cell reads as
    // unsupported.
    EXPECT_TRUE((*JsonDescription::readJsonSQLiteArray(moderate)[0].tables[0].values)[0][3].unsupported);
}

TEST(ImportDataWrapper, DecodedValuesAndDefaults) {
    // With an empty raw dictionary, every accessor returns the decoded value.
    ImportData data({readOne(fullDescription())}, {});
    EXPECT_EQ(data.database(), "shop");
    EXPECT_EQ(data.mode(), "full");
    EXPECT_EQ(data.version(), 2);
    EXPECT_TRUE(data.overwrite());
    ASSERT_EQ(data.tables().size(), 1u);
    ImportTable table = data.tables()[0];
    EXPECT_EQ(table.name(), "users");
    ASSERT_EQ(table.schema().size(), 3u);
    // A missing optional string reads as "".
    EXPECT_EQ(table.schema()[1].column(), "");
    EXPECT_EQ(table.schema()[1].foreignkey(), "uid");
    EXPECT_EQ(table.indexes()[0].mode(), "UNIQUE");
    EXPECT_EQ(table.triggers()[0].logic(), "BEGIN SELECT 1; END");
    EXPECT_EQ(table.values(), (std::vector<ImportRow>{{1, "a", 2.5, BridgeArray{1, 2}}}));
    EXPECT_EQ(data.views().size(), 1u);

    ImportData empty({}, {});
    EXPECT_EQ(empty.database(), "");
    EXPECT_EQ(empty.mode(), "");
    EXPECT_FALSE(empty.encrypted());
    EXPECT_FALSE(empty.overwrite());
    // Without any description, version defaults to 1 and every other member to empty or false.
    EXPECT_EQ(empty.version(), 1);
    EXPECT_TRUE(empty.tables().empty());
    EXPECT_TRUE(empty.views().empty());
}

TEST(ImportDataWrapper, RawDictionaryWinsWhenOfTheRightType) {
    // Raw members replace decoded ones only when they have the right type. "raw" replaces the
    // database, text "7" leaves version at 2, and 3 leaves mode at "full". The raw table list is
    // appended after the decoded tables. Its "indexes" text reads as no indexes. The views list
    // holds 5, which is not a dictionary, so that list adds nothing.
    BridgeObject raw = {
        {"database", "raw"}, {"version", "7"}, {"mode", 3}, {"overwrite", true},
        {"tables", BridgeArray{BridgeObject{{"name", "t"},
                                            {"schema", BridgeArray{BridgeObject{{"column", "id"}, {"value", "INTEGER"}}}},
                                            {"indexes", "not a list"},
                                            {"values", BridgeArray{BridgeArray{1, nullptr}}}}}},
        {"views", BridgeArray{BridgeObject{{"name", "v"}}, 5}},
    };
    ImportData data({readOne(fullDescription())}, raw);
    EXPECT_EQ(data.database(), "raw");
    EXPECT_EQ(data.version(), 2);  // text is not an integer: decoded value stays
    EXPECT_EQ(data.mode(), "full");
    // Decoded table first, then the raw one.
    auto tables = data.tables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].name(), "t");
    EXPECT_EQ(tables[1].schema()[0].value(), "INTEGER");
    EXPECT_TRUE(tables[1].indexes().empty());
    EXPECT_EQ(tables[1].values(), (std::vector<ImportRow>{{1, nullptr}}));
    // A list holding a non-dictionary adds nothing.
    EXPECT_EQ(data.views().size(), 1u);

    // With no decoded description, a tables value that is not a list yields no tables, while raw
    // views are read directly, and a missing view value reads as "".
    ImportData encryptedForm({}, {{"tables", "nope"}, {"views", BridgeArray{BridgeObject{{"name", "v"}}}}});
    EXPECT_TRUE(encryptedForm.tables().empty());
    EXPECT_EQ(encryptedForm.views()[0].name(), "v");
    EXPECT_EQ(encryptedForm.views()[0].value(), "");
}

}  // namespace
