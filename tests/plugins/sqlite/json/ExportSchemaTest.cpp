// Taking apart the catalogue's CREATE texts: table schemas, indexes,
// triggers and views.
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "plugins/sqlite/json/ExportToJson.h"

namespace {

using Rows = UtilsJson::TextDictionaries;
using Row = std::map<std::string, std::string>;

// Each helper builds one expected schema row: the key of its first entry tells a column, a named
// constraint or a foreign key apart, and "value" holds the rest of the definition.
Row column(const std::string& name, const std::string& value) { return {{"column", name}, {"value", value}}; }
Row constraint(const std::string& name, const std::string& value) { return {{"constraint", name}, {"value", value}}; }
Row foreignKey(const std::string& columns, const std::string& value) {
    return {{"foreignkey", columns}, {"value", value}};
}

// The label becomes the test's name through the name generator at the end of the instantiation, so
// it must be a valid test name and unique in the list.
struct SchemaCase {
    const char* label;
    const char* statement;
    Rows expected;
};

class CreateSchemaTest : public testing::TestWithParam<SchemaCase> {};

TEST_P(CreateSchemaTest, GivesTheRowsOfTheStatement) {
    EXPECT_EQ(ExportToJson::createSchema(GetParam().statement), GetParam().expected);
}

// These cases show how entries are split: commas inside parentheses or quotes, and comments, do
// not split; quoted names keep their quotes; and a column without a type gets an empty value.
INSTANTIATE_TEST_SUITE_P(
    Statements, CreateSchemaTest,
    testing::Values(
        SchemaCase{"ParenthesisedType",
                   "CREATE TABLE t (id INTEGER PRIMARY KEY NOT NULL, price DECIMAL(10,2), name TEXT DEFAULT '')",
                   {column("id", "INTEGER PRIMARY KEY NOT NULL"), column("price", "DECIMAL(10,2)"),
                    column("name", "TEXT DEFAULT ''")}},
        SchemaCase{"QuotedCommaAndBlank", "CREATE TABLE t (a TEXT DEFAULT 'a,b c', b INTEGER)",
                   {column("a", "TEXT DEFAULT 'a,b c'"), column("b", "INTEGER")}},
        SchemaCase{"QuotedParentheses", "CREATE TABLE t (a TEXT DEFAULT ')(', b TEXT DEFAULT '§')",
                   {column("a", "TEXT DEFAULT ')('"), column("b", "TEXT DEFAULT '§'")}},
        SchemaCase{"TabsAndLineBreaks", "CREATE TABLE t (\n\tid\tINTEGER\tNOT NULL,\n\tname  TEXT\n)",
                   {column("id", "INTEGER\tNOT NULL"), column("name", "TEXT")}},
        SchemaCase{"QuotedNames", "CREATE TABLE \"my (t)\" (\"first, name\" TEXT, [x y] INTEGER, `z` REAL)",
                   {column("\"first, name\"", "TEXT"), column("[x y]", "INTEGER"), column("`z`", "REAL")}},
        SchemaCase{"Comments", "CREATE TABLE t (a INTEGER, -- the key, really\n b TEXT /* a, name */)",
                   {column("a", "INTEGER"), column("b", "TEXT")}},
        SchemaCase{"UntypedColumns", "CREATE TABLE t (a, b)", {column("a", ""), column("b", "")}},
        SchemaCase{"ForeignKey",
                   "CREATE TABLE t (a INTEGER, b INTEGER, FOREIGN KEY (a, b) REFERENCES t2 (x, y) ON DELETE CASCADE)",
                   {column("a", "INTEGER"), column("b", "INTEGER"),
                    foreignKey("a,b", "REFERENCES t2 (x, y) ON DELETE CASCADE")}},
        SchemaCase{"LowerCaseForeignKey", "CREATE TABLE t (a INTEGER, foreign key (a) references t2(x))",
                   {column("a", "INTEGER"), foreignKey("a", "references t2(x)")}},
        SchemaCase{"KeyConstraints",
                   "CREATE TABLE t (a INTEGER, b TEXT, PRIMARY KEY (a, b), UNIQUE (b), UNIQUE (\"b\", a DESC))",
                   {column("a", "INTEGER"), column("b", "TEXT"), constraint("CPK_a_b", "PRIMARY KEY (a, b)"),
                    constraint("CUN_b", "UNIQUE (b)"), constraint("CUN_b_a_DESC", "UNIQUE (\"b\", a DESC)")}},
        SchemaCase{"NamedConstraint", "CREATE TABLE t (a INTEGER, CONSTRAINT fk1 FOREIGN KEY (a) REFERENCES t2(x))",
                   {column("a", "INTEGER"), constraint("fk1", "FOREIGN KEY (a) REFERENCES t2(x)")}},
        SchemaCase{"CheckConstraints", "CREATE TABLE t (x INTEGER, CHECK (x > 0), CHECK(x IN (1,2) AND x IN (2,3)))",
                   {column("x", "INTEGER"), column("CHECK", "(x > 0)"), column("CHECK", "(x IN (1,2) AND x IN (2,3))")}}),
    [](const testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.label); });

struct SchemaFailure {
    const char* label;
    const char* statement;
    const char* message;
};

class CreateSchemaFailureTest : public testing::TestWithParam<SchemaFailure> {};

TEST_P(CreateSchemaFailureTest, FailsWithItsMessage) {
    try {
        ExportToJson::createSchema(GetParam().statement);
        FAIL() << "no failure";
    } catch (const ExportToJsonError& error) {
        EXPECT_TRUE(error.is(ExportToJsonError::Case::createSchema));
        EXPECT_EQ(error.message(), GetParam().message);
    }
}

// In UnterminatedQuote the only ')' lies inside the open quote, so no closing parenthesis is
// found; Unbalanced shows the nested step's message wrapped with that step's name.
INSTANTIATE_TEST_SUITE_P(
    Statements, CreateSchemaFailureTest,
    testing::Values(
        SchemaFailure{"NoOpening", "CREATE TABLE t", "No '(' in the query result"},
        SchemaFailure{"NoClosing", "CREATE TABLE t (a TEXT", "No ')' in the query result"},
        SchemaFailure{"Unbalanced", "CREATE TABLE t ((a TEXT)",
                      "Error modEmbeddedParentheses failed : Not same number of opening and closing parentheses"},
        SchemaFailure{"UnterminatedQuote", "CREATE TABLE t (a TEXT DEFAULT 'x)", "No ')' in the query result"},
        SchemaFailure{"EmptyEntry", "CREATE TABLE t (a INTEGER,)", "Query result not well formatted"},
        SchemaFailure{"WithoutRowid", "CREATE TABLE t (a INTEGER PRIMARY KEY) WITHOUT ROWID",
                      "Error table option WITHOUT ROWID cannot be held by the description"},
        SchemaFailure{"Virtual", "CREATE VIRTUAL TABLE t USING fts5(a, b)",
                      "Error virtual tables cannot be held by the description"},
        SchemaFailure{"ConstraintWithoutBody", "CREATE TABLE t (a INTEGER, CONSTRAINT c)",
                      "Create Schema CONSTRAINT c has no body"}),
    [](const testing::TestParamInfo<SchemaFailure>& info) { return std::string(info.param.label); });

// Commas nested inside parentheses become U+00A7 so that a later split on commas keeps those
// entries whole; commas inside quotes stay as they are, and the QuotedParentheses case above shows
// that a literal § in a default also comes back unchanged.
TEST(ModEmbeddedParenthesesTest, MarksOnlyCommasInsideParenthesesOutsideQuotes) {
    EXPECT_EQ(ExportToJson::modEmbeddedParentheses("a, b DECIMAL(10,2), c DEFAULT ',(,)', d CHECK (d IN (1,2))"),
              "a, b DECIMAL(10\u00A72), c DEFAULT ',(,)', d CHECK (d IN (1\u00A72))");
    EXPECT_EQ(ExportToJson::modEmbeddedParentheses("a, b"), "a, b");
    try {
        ExportToJson::modEmbeddedParentheses("a (b, (c)");
        FAIL() << "no failure";
    } catch (const ExportToJsonError& error) {
        EXPECT_TRUE(error.is(ExportToJsonError::Case::modEmbeddedParentheses));
        EXPECT_EQ(error.message(), "Not same number of opening and closing parentheses");
    }
}

// Catalogue rows come in with name and sql, and the views come out with name and value.
BridgeObject viewRow(const std::string& name, const std::string& sql) { return {{"name", name}, {"sql", sql}}; }
BridgeObject viewOut(const std::string& name, const std::string& value) { return {{"name", name}, {"value", value}}; }

// Only the first AS at the top level counts, matched in any letter case and across tabs and line
// breaks; an AS inside a subquery, inside quotes, or in a view named "as" is passed over.
TEST(GetViewsTest, TakesTheSelectAfterTheTopLevelAsInAnyLetterCase) {
    const BridgeArray rows{viewRow("v", "CREATE VIEW v AS SELECT a AS x FROM t"),
                           viewRow("v2", "CREATE VIEW v2 as select a, (SELECT 1 AS one) FROM t"),
                           viewRow("as", "CREATE VIEW \"as\"\n\tAS\n\tSELECT 'AS ' AS y")};
    EXPECT_EQ(ExportToJson::getViews(rows),
              (BridgeArray{viewOut("v", "SELECT a AS x FROM t"), viewOut("v2", "select a, (SELECT 1 AS one) FROM t"),
                           viewOut("as", "SELECT 'AS ' AS y")}));
}

TEST(GetViewsTest, RefusesWhatTheDescriptionCannotHold) {
    const struct {
        BridgeArray rows;
        const char* message;
    } cases[] = {
        {{viewRow("v", "CREATE VIEW v(x, y) AS SELECT a, b FROM t")},
         "Error view v has a column list, which the description cannot hold"},
        {{BridgeObject{{"sql", "CREATE VIEW v AS SELECT 1"}}}, "Error did not find view name"},
        {{BridgeObject{{"name", "v"}, {"sql", 3}}}, "Error did not find sql statement"},
    };
    // ADD_FAILURE instead of FAIL, because FAIL returns from the test and would leave the
    // remaining cases unchecked.
    for (const auto& c : cases) {
        try {
            ExportToJson::getViews(c.rows);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const ExportToJsonError& error) {
            EXPECT_TRUE(error.is(ExportToJsonError::Case::getViews));
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// Two tables, so that indexes and triggers on items can be told apart from those on log, which
// also serves as a trigger's target.
class ExportCatalogueTest : public ImportDatabaseTest {
protected:
    void SetUp() override {
        ImportDatabaseTest::SetUp();
        exec("CREATE TABLE items (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, name TEXT);"
             "CREATE TABLE log (msg TEXT);");
    }
};

TEST_F(ExportCatalogueTest, IndexesKeepTheirColumnTextAndAreUniqueOnlyWhenCreatedSo) {
    exec("CREATE UNIQUE INDEX idx_ab ON items (a, b);"
         "CREATE INDEX idx_lower ON items (lower(name), b DESC);"
         "CREATE INDEX UNIQUE_name_idx ON items (name);"
         "create unique index idx_lc on items(b);"
         "CREATE INDEX idx_log ON log (msg);");
    // Only the named table's indexes are listed, in the order they were created; "mode" is present
    // only for indexes created UNIQUE in any letter case, not for one whose name merely contains
    // UNIQUE, and an unknown table gives an empty list.
    EXPECT_EQ(ExportToJson::createIndexes(db(), "items"),
              (Rows{{{"name", "idx_ab"}, {"value", "a, b"}, {"mode", "UNIQUE"}},
                    {{"name", "idx_lower"}, {"value", "lower(name), b DESC"}},
                    {{"name", "UNIQUE_name_idx"}, {"value", "name"}},
                    {{"name", "idx_lc"}, {"value", "b"}, {"mode", "UNIQUE"}}}));
    EXPECT_TRUE(ExportToJson::createIndexes(db(), "nothing").empty());
}

TEST_F(ExportCatalogueTest, APartialIndexFailsNamingItsClause) {
    exec("CREATE INDEX idx_pos ON items (a) WHERE a > 0;");
    try {
        // The table passed in has only a name; the refusal comes from the partial index found in
        // the catalogue, and its message quotes the WHERE clause.
        ExportToJson::getSchemaIndexes(db(), "CREATE TABLE items (id INTEGER PRIMARY KEY)", {{"name", "items"}});
        FAIL() << "no failure";
    } catch (const ExportToJsonError& error) {
        EXPECT_TRUE(error.is(ExportToJsonError::Case::getSchemaIndexes));
        EXPECT_EQ(error.message(),
                  "Error index idx_pos is a partial index (WHERE a > 0), which the description cannot hold");
    }
}

TEST_F(ExportCatalogueTest, TriggersSplitIntoTimeEventConditionAndLogic) {
    exec("CREATE TRIGGER trg AFTER UPDATE ON items FOR EACH ROW BEGIN UPDATE items SET b = 1 WHERE id = NEW.id; END;"
         "CREATE TRIGGER items_log AFTER INSERT ON items BEGIN INSERT INTO log VALUES ('items_log ON items'); END;"
         "CREATE TRIGGER cols BEFORE UPDATE OF a, b ON items\n  WHEN NEW.a > 0\nBEGIN SELECT 1; END;");
    // Splitting is not fooled by a trigger name containing the table's name or by "ON items"
    // inside the body's string, and the condition key is left out when a trigger has neither FOR
    // EACH ROW nor WHEN.
    EXPECT_EQ(ExportToJson::createTriggers(db(), "items"),
              (Rows{{{"name", "trg"},
                     {"timeevent", "AFTER UPDATE"},
                     {"condition", "FOR EACH ROW"},
                     {"logic", "BEGIN UPDATE items SET b = 1 WHERE id = NEW.id; END"}},
                    {{"name", "items_log"},
                     {"timeevent", "AFTER INSERT"},
                     {"logic", "BEGIN INSERT INTO log VALUES ('items_log ON items'); END"}},
                    {{"name", "cols"},
                     {"timeevent", "BEFORE UPDATE OF a, b"},
                     {"condition", "WHEN NEW.a > 0"},
                     {"logic", "BEGIN SELECT 1; END"}}}));
}

TEST_F(ExportCatalogueTest, SchemaIndexesAddOnlyWhatTheTableHas) {
    // The flags report what was found, and the table object passed in comes back with the parsed
    // schema added; nothing in this test creates an index or trigger on log.
    const BridgeObject answer = ExportToJson::getSchemaIndexes(db(), "CREATE TABLE log (msg TEXT)", {{"name", "log"}});
    EXPECT_EQ(answer, (BridgeObject{{"isSchema", true},
                                    {"isIndexes", false},
                                    {"isTriggers", false},
                                    {"table", BridgeObject{{"name", "log"},
                                                           {"schema", BridgeArray{BridgeObject{
                                                                          {"column", "msg"}, {"value", "TEXT"}}}}}}}));
}

TEST_F(ExportCatalogueTest, CatalogueQueriesOnAClosedDatabaseNameTheirStep) {
    // Marking the database closed makes the catalogue query fail, and the message's prefix names
    // that step.
    db().isOpen = false;
    try {
        ExportToJson::createIndexes(db(), "items");
        FAIL() << "no failure";
    } catch (const ExportToJsonError& error) {
        EXPECT_TRUE(error.is(ExportToJsonError::Case::createIndexes));
        // rfind from position 0 only tests whether the message starts with the step's prefix,
        // since the rest comes from the failed query.
        EXPECT_EQ(error.message().rfind("Error query indexes failed : ", 0), 0u) << error.message();
    }
    // Reopened afterwards so that the fixture sees the database as open again.
    db().isOpen = true;
}

}  // namespace
