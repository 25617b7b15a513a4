// The checks of a description that need no database of the app's, shared by
// the validity check and the import: the mode, the names, the schema's and
// the views' statements, and the rows measured against the columns the
// engine makes.
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/json/DescriptionText.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"

namespace {

using nlohmann::json;

// One schema entry; value is the column's type and constraint text.
json column(const std::string& name, const std::string& value) { return {{"column", name}, {"value", value}}; }

// The smallest full description: database "d", version 1, not encrypted, with the given mode and
// tables.
json description(const std::string& mode, json tables) {
    return {{"database", "d"}, {"version", 1}, {"encrypted", false}, {"mode", mode}, {"tables", std::move(tables)}};
}

// A single table named t with the given schema entries and rows.
json oneTable(json schema, json rows) {
    return json::array({{{"name", "t"}, {"schema", std::move(schema)}, {"values", std::move(rows)}}});
}

// The fault of a description read as the validity check and the import read its text.
std::string faultOf(const json& text) {
    // Parses the dumped text as a caller's text would be parsed; an empty result means no fault
    // was found.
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

// Only the fault text is compared, so an empty expectation asserts that the description passes.
TEST_P(DescriptionFault, IsFoundWithoutADatabaseOfTheApps) { EXPECT_EQ(faultOf(GetParam().text), GetParam().fault); }

const json idAndText = json::array({column("id", "INTEGER PRIMARY KEY"), column("v", "TEXT")});

// Faults must come from the description alone. The mode must be "full" or "partial" exactly.
// Column names must be identifiers. Schema text is built into CREATE TABLE IF NOT EXISTS, so text
// that ends it is refused as a second statement, and the engine's own errors, such as a duplicate
// column, are reported. A row longer than its columns is a fault only in full mode, because a
// partial import writes into the app's table. Each label becomes the test's name.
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
                 // The lambda is called at once, so a changed description can be built inside the
                 // list.
                 json d = description("full", oneTable(idAndText, {{1, "a"}}));
                 // 1 << 40 is 1099511627776, beyond 32 bits, and the fault quotes it as given.
                 d["version"] = 1LL << 40;
                 return d;
             }(),
             "Error Set Version: version 1099511627776 is out of range"},
        // Without tables the import sets no version.
        Case{"VersionBeyond32BitsWithoutTables",
             [] {
                 json d = description("full", json::array());
                 d["version"] = 1LL << 40;
                 // A view keeps the description from being empty even though it has no tables.
                 d["views"] = {{{"name", "v"}, {"value", "SELECT 1"}}};
                 return d;
             }(),
             ""},
        Case{"ViewWithoutSelect",
             [] {
                 json d = description("partial", json::array());
                 // A view whose value is empty is refused with "no name and value".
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

// An app's database in memory, holding what `sql` makes, into which the
// import itself runs, without the checks.
class AppDatabase {
public:
    // An in-memory database opened without a key. The record is marked open by hand, and a failing
    // setup text is a non-fatal expectation showing the engine's message.
    explicit AppDatabase(const std::string& sql) : connection_("app", false) {
        connection_.mDb = UtilsSQLCipher::openOrCreateDatabase(":memory:", "", false);
        connection_.isOpen = true;
        EXPECT_EQ(sqlite3_exec(connection_.mDb.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(connection_.mDb.get());
    }

    // The import's refusal, the schema step's own prefix aside; empty when it
    // took the description.
    std::string refusalOfTheImport(const json& text) {
        try {
            const ImportData data(JsonDescription::parseDescriptionText(text.dump()));
            ImportFromJson::importFromJson(connection_, data);
        } catch (const ImportFromJsonError& error) {
            // The prefix has two spaces. Stripping it lets the import's message match the check's
            // fault; other messages are returned whole.
            const std::string stepPrefix = "importFromJson:  ";
            const std::string message = error.message();
            return message.starts_with(stepPrefix) ? message.substr(stepPrefix.size()) : message;
        }
        return "";
    }

    std::vector<BridgeArray> rows(const std::string& sql) {
        // Runs the query with no bound values and returns each row as an array.
        return ImportSql::queryRows(connection_.mDb.get(), sql, {});
    }

private:
    SqliteConnection connection_;
};

json index(const std::string& name, const std::string& value) { return {{"name", name}, {"value", value}}; }
json trigger(const std::string& timeevent, const std::string& logic) {
    return {{"name", "tr"}, {"timeevent", timeevent}, {"logic", logic}};
}
json view(const std::string& name, const std::string& value) { return {{"name", name}, {"value", value}}; }

// Table t of columns id and v, with the given indexes and triggers.
json tableT(json indexes, json triggers = json::array()) {
    // t has the columns id and v from idAndText.
    return {{"name", "t"}, {"schema", idAndText}, {"indexes", std::move(indexes)}, {"triggers", std::move(triggers)}};
}
// A table of the app's, described without a schema.
json appTable(const std::string& name, json indexes, json triggers = json::array()) {
    // Without a schema the import makes no table, so the indexes and triggers apply to the table
    // the app's database already has.
    return {{"name", name}, {"indexes", std::move(indexes)}, {"triggers", std::move(triggers)}};
}
json withViews(json d, json views) {
    d["views"] = std::move(views);
    return d;
}
json full(json tables) { return description("full", std::move(tables)); }
json partial(json tables) { return description("partial", std::move(tables)); }
json fullViews(json views) { return withViews(full(json::array()), std::move(views)); }
json partialViews(json views) { return withViews(partial(json::array()), std::move(views)); }

// A trigger whose body is one valid statement.
const json afterInsert = trigger("AFTER INSERT", "BEGIN SELECT 1; END");
// "SELEC" makes the engine report a syntax error.
const json afterInsertNoStatement = trigger("AFTER INSERT", "BEGIN SELEC 1; END");
// The logic ends the CREATE TRIGGER and adds a second statement.
const json afterInsertAndDrop = trigger("AFTER INSERT", "BEGIN SELECT 1; END; DROP TABLE t; --");

std::string engineError(const std::string& message) { return "Error: execute failed rc: 1 message: " + message; }
std::string moreThanOne(const std::string& sql) { return "Error: more than one statement in \"" + sql + "\""; }
const std::string notASelect = engineError("near \"SELEC\": syntax error");

// The app's database before a full import, which drops u and keeps
// sync_table; before a partial one, whose t and u have columns the
// description does not give, and whose vw is a view.
const char* const appBeforeFull = "CREATE TABLE u (w TEXT); CREATE TABLE sync_table (x INTEGER, y TEXT);";
// t here has a column w that idAndText lacks, and vw is a view, so partial cases can refer to
// both.
const char* const appBeforePartial =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, w TEXT); CREATE TABLE u (w TEXT);"
    "CREATE VIEW vw AS SELECT 1 AS a;";

struct AgreementCase {
    const char* label;
    json text;
    const char* app;    // the app's database before the import
    std::string fault;  // of the check and of the import itself; empty: valid, and imported
};

// GoogleTest prints a failing parameter through this PrintTo, so only the label is shown, not the
// whole value.
void PrintTo(const AgreementCase& c, std::ostream* out) { *out << c.label; }

class CheckAndImport : public testing::TestWithParam<AgreementCase> {};

// The check, which has no database, and the import into the app's database must give the same
// fault, or both accept the description.
TEST_P(CheckAndImport, RefuseAlikeOrTheImportTakesIt) {
    EXPECT_EQ(faultOf(GetParam().text), GetParam().fault);
    AppDatabase app(GetParam().app);
    EXPECT_EQ(app.refusalOfTheImport(GetParam().text), GetParam().fault);
}

// In full mode the import drops app tables other than the kept ones, so u is gone before its index
// is made, while sync_table's own columns decide. CREATE INDEX IF NOT EXISTS skips a name that
// already exists, so t's second index i never reaches its unknown column.
INSTANTIATE_TEST_SUITE_P(
    FullMode, CheckAndImport,
    testing::Values(
        AgreementCase{"IndexTriggerAndView",
                      withViews(full({tableT({index("i", "v")}, {afterInsert})}), {view("vt", "SELECT v FROM t")}),
                      appBeforeFull, ""},
        AgreementCase{"IndexOfAMissingColumn", full({tableT({index("i", "nocol")})}), appBeforeFull,
                      engineError("no such column: nocol")},
        AgreementCase{"IndexEndingTheStatement", full({tableT({index("i", "v); DROP TABLE t; --")})}), appBeforeFull,
                      moreThanOne("CREATE INDEX IF NOT EXISTS i ON t (v); DROP TABLE t; --);")},
        AgreementCase{"IndexNamedLikeItsTable", full({tableT({index("t", "v")})}), appBeforeFull,
                      engineError("there is already a table named t")},
        // The import drops u before it makes the indexes.
        AgreementCase{"IndexOfATableTheImportDrops", full({appTable("u", {index("i", "w")})}), appBeforeFull,
                      engineError("no such table: main.u")},
        AgreementCase{"TriggerEndingTheStatement", full({tableT({}, {afterInsertAndDrop})}), appBeforeFull,
                      moreThanOne("CREATE TRIGGER IF NOT EXISTS tr AFTER INSERT ON t  BEGIN SELECT 1; END; "
                                  "DROP TABLE t; --;")},
        AgreementCase{"TriggerThatIsNoStatement", full({tableT({}, {afterInsertNoStatement})}), appBeforeFull,
                      notASelect},
        AgreementCase{"ViewEndingTheStatement", fullViews({view("v", "SELECT 1; DROP TABLE t")}), appBeforeFull,
                      moreThanOne("CREATE VIEW IF NOT EXISTS v AS SELECT 1; DROP TABLE t;")},
        AgreementCase{"ViewThatIsNoSelect", fullViews({view("v", "SELEC 1")}), appBeforeFull, notASelect},
        AgreementCase{"ViewNamedLikeAnIndex", withViews(full({tableT({index("i", "v")})}), {view("i", "SELECT 1")}),
                      appBeforeFull, engineError("there is already an index named i")},
        // The table a full import keeps is the app's: its columns decide.
        AgreementCase{"IndexOfTheSyncTable", full({appTable("sync_table", {index("i", "y")})}), appBeforeFull, ""},
        AgreementCase{"ViewOverTheSyncTable", fullViews({view("v", "SELECT y FROM sync_table")}), appBeforeFull, ""},
        AgreementCase{"IndexOfTheSyncTableEndingTheStatement",
                      full({appTable("sync_table", {index("i", "y); DROP TABLE t; --")})}), appBeforeFull,
                      moreThanOne("CREATE INDEX IF NOT EXISTS i ON sync_table (y); DROP TABLE t; --);")},
        // The sync table's index i is made first, and t's index i is then
        // nothing, whatever column it names.
        AgreementCase{"IndexNamedLikeOneOfTheSyncTable",
                      full({appTable("sync_table", {index("i", "y")}), tableT({index("i", "nocol")})}), appBeforeFull,
                      ""}),
    [](const testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.label); });

// In partial mode the app's own tables and views decide. An index or view may use w, which only
// the app's t has, and a trigger may sit on the app's view vw. A table name is matched regardless
// of letter case, but the engine's message keeps the spelling "T".
INSTANTIATE_TEST_SUITE_P(
    PartialMode, CheckAndImport,
    testing::Values(
        AgreementCase{"IndexOfAColumnOnlyTheAppHas", partial({tableT({index("i", "w")})}), appBeforePartial, ""},
        AgreementCase{"IndexOfAColumnOnlyTheAppHasEndingTheStatement",
                      partial({tableT({index("i", "w); DROP TABLE t; --")})}), appBeforePartial,
                      moreThanOne("CREATE INDEX IF NOT EXISTS i ON t (w); DROP TABLE t; --);")},
        AgreementCase{"IndexNamedLikeItsTable", partial({tableT({index("T", "v")})}), appBeforePartial,
                      engineError("there is already a table named T")},
        AgreementCase{"TriggerOfATableOnlyTheAppHas",
                      partial({appTable("u", {}, {trigger("AFTER INSERT", "BEGIN SELECT NEW.w; END")})}),
                      appBeforePartial, ""},
        AgreementCase{"TriggerOfAViewOfTheApps",
                      partial({appTable("vw", {}, {trigger("INSTEAD OF INSERT", "BEGIN SELECT 1; END")})}),
                      appBeforePartial, ""},
        AgreementCase{"TriggerThatIsNoStatement", partial({appTable("u", {}, {afterInsertNoStatement})}),
                      appBeforePartial, notASelect},
        AgreementCase{"TriggerEndingTheStatement", partial({appTable("u", {}, {afterInsertAndDrop})}),
                      appBeforePartial,
                      moreThanOne("CREATE TRIGGER IF NOT EXISTS tr AFTER INSERT ON u  BEGIN SELECT 1; END; "
                                  "DROP TABLE t; --;")},
        AgreementCase{"ViewOverAColumnOnlyTheAppHas", partialViews({view("v", "SELECT w FROM t")}), appBeforePartial,
                      ""},
        AgreementCase{"ViewThatIsNoSelect", partialViews({view("v", "SELEC 1")}), appBeforePartial, notASelect}),
    [](const testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.label); });

// The rows are not written by the checks: a row that breaks the schema's own
// constraints is found by the import, which then writes nothing.
TEST(DescriptionChecks, RowsThatBreakTheSchemasConstraintsAreTheImportsToRefuse) {
    // Two rows share id 1. The check does not write rows, so it finds no fault.
    const json text = description("full", oneTable(idAndText, {{1, "a"}, {1, "b"}}));
    EXPECT_EQ(faultOf(text), "");
    AppDatabase app("CREATE TABLE old (x); INSERT INTO old VALUES (1);");
    // rc 19 is the engine's constraint failure code, raised when the second row is inserted.
    EXPECT_EQ(app.refusalOfTheImport(text),
              "Error: prepareSQL finalize failed rc: 19 message: UNIQUE constraint failed: t.id");
    // A completed full import would have dropped old and made t. Only old, with its row, remains,
    // so the import left the database as it was.
    EXPECT_EQ(app.rows("SELECT name FROM sqlite_master;"), (std::vector<BridgeArray>{{"old"}}));
    EXPECT_EQ(app.rows("SELECT x FROM old;"), (std::vector<BridgeArray>{{1}}));
}

TEST(DescriptionChecks, ADecryptedDescriptionIsCheckedAlike) {
    // A description given directly as an object, without version or encrypted, as after
    // decryption.
    const BridgeObject decrypted{
        {"database", "d"},
        {"mode", "full"},
        {"tables", BridgeArray{BridgeObject{{"name", "t"},
                                            {"schema", BridgeArray{BridgeObject{{"column", "a"}, {"value", "TEXT"}}}},
                                            {"values", BridgeArray{BridgeArray{"x", "y"}}}}}}};
    // Full mode: a two-value row for a one-column schema is a fault.
    EXPECT_EQ(ImportFromJson::findDescriptionFault(ImportData({}, decrypted)).value_or(""), moreValues);
    BridgeObject partial = decrypted;
    partial["mode"] = "partial";
    // The same row in partial mode is not a fault, since it is measured against the app's table.
    EXPECT_FALSE(ImportFromJson::findDescriptionFault(ImportData({}, partial)));
}

TEST(DescriptionChecks, AFullImportKeepsTheSyncTableAndWorkTablesInAnyLetterCase) {
    // sync_table is kept in any letter case, and so is any name beginning with "_temp_", including
    // "_temp_" itself.
    for (const char* kept : {"sync_table", "SYNC_TABLE", "_temp_", "_temp_x", "_TEMP_Orders"})
        EXPECT_TRUE(ImportFromJson::keptByFullImport(kept)) << kept;
    // Near misses of either form, and the empty name, are dropped.
    for (const char* dropped : {"syncXtable", "sync_tables", "temp_x", "_tempx", "x_temp_", ""})
        EXPECT_FALSE(ImportFromJson::keptByFullImport(dropped)) << dropped;
}

}  // namespace
