// The export's top level: the export object, the full and partial table
// loops, one table's rows and the progress notifications.
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/json/ExportToJson.h"

#include <chrono>
#include <iterator>

#include "platform/values/BridgeJson.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace ExportToJson {
namespace {

using Case = ExportToJsonError::Case;

// Raises the export error and never returns, so a caller can test a pointer, call this on null and
// then dereference the pointer on the next line.
[[noreturn]] void fail(Case errorCase, const std::string& message) { throw ExportToJsonError(errorCase, message); }

// "_" and "%" are taken literally, so that only these exact names (in any
// letter case, as the engine compares names) are left out.
const char* const viewQuery =
    "SELECT name,sql FROM sqlite_master WHERE type = 'view' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';";
// Also leaves out the table named exactly sync_table, in any letter case, which holds the
// synchronisation dates; so only user tables reach the export loops.
const char* const tableQuery =
    "SELECT name,sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "AND name NOT LIKE 'sync\\_table' ESCAPE '\\';";

// Cut from the end of dbName to give the description's "database" value; for example
// "shopSQLite.db" becomes "shop".
const std::string databaseSuffix = "SQLite.db";

// Keeps only the elements of querySQL's answer after the first one; with fewer than two elements
// there is no catalogue row, and an empty array comes back.
BridgeArray catalogue(SqliteConnection& db, const char* query) {
    // A querySQL failure is raised again as createExportObject, with this prefix text given for
    // its message.
    BridgeArray rows = rethrowAs<ExportToJsonError>(
        Case::createExportObject, {{UtilsSQLCipherError::Case::querySQL, "Error get table's names failed : "}},
        [&] { return UtilsSQLCipher::querySQL(db, query, {}); });
    if (rows.size() < 2) return {};
    rows.erase(rows.begin());
    return rows;
}

// Null when the key is absent; otherwise whatever getString gives, which every caller here tests
// for null before use.
const std::string* textMember(const BridgeObject& object, const std::string& key) {
    const BridgeValue* value = findValue(object, key);
    return value ? value->getString() : nullptr;
}

// Non-const so that the caller can move the found object out of the answer instead of copying it.
BridgeObject* objectMember(BridgeObject& object, const std::string& key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : found->second.getObject();
}

// A required boolean member: absent or not a bool fails with the given case and message, and is
// never read as false.
bool flag(const BridgeObject& object, const std::string& key, Case errorCase, const std::string& message) {
    const BridgeValue* value = findValue(object, key);
    if (value == nullptr || !value->isBool()) fail(errorCase, message);
    return *value->getBool();
}

struct TableRow {
    std::string name;
    std::string sql;
};

// A row that is not an object fails with the same "did not find table name" message as a row with
// no name. Because fail never returns, *object in the sql lookup is only reached when object is
// non-null.
TableRow readTableRow(const BridgeValue& row, Case errorCase) {
    const BridgeObject* object = row.getObject();
    const std::string* name = object ? textMember(*object, "name") : nullptr;
    if (name == nullptr) fail(errorCase, "Error did not find table name");
    const std::string* sql = textMember(*object, "sql");
    if (sql == nullptr) fail(errorCase, "Error did not find sql statement");
    return {*name, *sql};
}

// One table's definition and rows, as both loops build it.
struct TableExport {
    // Starts as {"name": table name}; addDefinition and then addValues each replace it with their
    // answer's "table".
    BridgeObject table;
    // Set from the answers of addDefinition and addValues; the loops keep the table only when at
    // least one of the three is true.
    bool isSchema = false;
    bool isIndexes = false;
    bool isValues = false;
};

// Passes the current table object to getSchemaIndexes and takes back its answer's table, which now
// also holds whatever of "schema", "indexes" and "triggers" was found. Only isSchema and isIndexes
// are read from the answer; its isTriggers is not.
void addDefinition(SqliteConnection& db, TableExport& exported, const std::string& sql, Case errorCase) {
    BridgeObject answer = getSchemaIndexes(db, sql, exported.table);
    exported.isSchema = flag(answer, "isSchema", errorCase, "Error did not find isSchema");
    exported.isIndexes = flag(answer, "isIndexes", errorCase, "Error did not find isIndexes");
    BridgeObject* table = objectMember(answer, "table");
    if (table == nullptr) fail(errorCase, "Error did not find table");
    exported.table = std::move(*table);
}

// The answer's table is a copy of the object passed in plus "values", so this must run after
// addDefinition on the same TableExport; otherwise the schema keys added before would be lost when
// exported.table is replaced.
void addValues(SqliteConnection& db, TableExport& exported, const std::string& select, const BridgeArray& values,
               Case errorCase) {
    BridgeObject answer = getValues(db, select, values, exported.table);
    exported.isValues = flag(answer, "isValues", errorCase, "Error did not find isValues");
    BridgeObject* table = objectMember(answer, "table");
    if (table == nullptr) fail(errorCase, "Error did not find table");
    exported.table = std::move(*table);
}

// Failures of the steps a loop runs are raised as the loop's own case.
template <class Body>
auto asLoopCase(Case loopCase, Body body) {
    // Failures that body raises with the getSchemaIndexes or getValues case are raised again under
    // loopCase; the result of body is passed through.
    return rethrowAs<ExportToJsonError>(loopCase, {Case::getSchemaIndexes, Case::getValues}, body);
}

// For example i = 2 and count = 5 give "2/5 ...".
std::string progressCount(std::size_t i, std::size_t count) {
    return std::to_string(i) + "/" + std::to_string(count) + " ...";
}

std::string selectAll(const std::string& table) { return "SELECT * FROM " + UtilsSQLStatement::quoteName(table) + ";"; }

}  // namespace

// Every text gets "Export " in front; for example "Full: Table's export completed " is posted as
// "Export Full: Table's export completed ".
void notifyExportProgress(const std::string& text) {
    NotificationCenter::defaultCenter().post("exportJsonProgress", {}, {{"progress", std::string("Export ") + text}});
}

// Reads the table's column names and types by its "name", then createValues runs select with
// values bound to it. Failures of either step become getValues. A select that gives no rows leaves
// out the "values" key and answers isValues false.
BridgeObject getValues(SqliteConnection& db, const std::string& select, const BridgeArray& values,
                       const BridgeObject& table) {
    const std::string* name = textMember(table, "name");
    if (name == nullptr) fail(Case::getValues, "Error getSchemaIndexes: did not find table name");
    std::vector<BridgeArray> rows = rethrowAs<ExportToJsonError>(
        Case::getValues, {UtilsJsonError::Case::getTableColumnNamesTypes, Case::createValues}, [&] {
            const JsonNamesTypes columns = UtilsJson::getTableColumnNamesTypes(db, *name);
            return createValues(db, select, columns.names, columns.types, values);
        });
    // A copy, so the caller's table object is left unchanged.
    BridgeObject out = table;
    if (!rows.empty()) {
        // Move iterators, so each row array is moved into the "values" array rather than copied.
        out["values"] = BridgeArray(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return {{"isValues", !rows.empty()}, {"table", std::move(out)}};
}

// Every catalogue row is exported in order; unlike the partial loop, a table that yields nothing
// fails the whole export instead of being skipped.
BridgeArray getTablesFull(SqliteConnection& db, const BridgeArray& tableRows) {
    BridgeArray tables;
    const std::size_t count = tableRows.size();
    // i counts from 1 so that the progress reads 1/count up to count/count; the row itself is at i
    // - 1.
    for (std::size_t i = 1; i <= count; ++i) {
        const TableRow row = readTableRow(tableRows[i - 1], Case::getTablesFull);
        TableExport exported{{{"name", row.name}}};
        asLoopCase(Case::getTablesFull, [&] { addDefinition(db, exported, row.sql, Case::getTablesFull); });
        notifyExportProgress("Full: Table " + row.name + " schema export" + "completed " + progressCount(i, count));
        asLoopCase(Case::getTablesFull,
                   [&] { addValues(db, exported, selectAll(row.name), {}, Case::getTablesFull); });
        // size() <= 1 means the object still holds only its "name". Both this test and the test of
        // the three flags must pass, or the export fails.
        if (exported.table.size() <= 1 || !(exported.isSchema || exported.isIndexes || exported.isValues))
            fail(Case::getTablesFull, "Error table " + row.name + " is not a jsonTable");
        tables.emplace_back(std::move(exported.table));
        notifyExportProgress("Full: Table " + row.name + " data export completed " + progressCount(i, count));
    }
    // Posted after the loop even when there were no table rows.
    notifyExportProgress("Full: Table's export completed ");
    return tables;
}

// getPartialModeData must answer an integer syncDate and an object modTables, or the export fails
// before any table is read.
BridgeArray getTablesPartial(SqliteConnection& db, const BridgeArray& tableRows) {
    const BridgeObject partial = getPartialModeData(db, tableRows);
    const BridgeValue* syncValue = findValue(partial, "syncDate");
    if (syncValue == nullptr || !syncValue->isInt()) fail(Case::getTablesPartial, "Error cannot find syncDate");
    const std::int64_t syncDate = *syncValue->getInt();
    const BridgeValue* modTablesValue = findValue(partial, "modTables");
    const BridgeObject* modTables = modTablesValue ? modTablesValue->getObject() : nullptr;
    if (modTables == nullptr) fail(Case::getTablesPartial, "Error cannot find modTables");

    BridgeArray tables;
    const std::size_t count = tableRows.size();
    for (std::size_t i = 1; i <= count; ++i) {
        const TableRow row = readTableRow(tableRows[i - 1], Case::getTablesPartial);
        const std::string* change = textMember(*modTables, row.name);
        // A table absent from modTables or marked "No" is skipped with no progress notice, so the
        // progress counts may jump.
        if (change == nullptr || *change == "No") continue;
        // "Create" exports the definition and every row; any other mark, such as "Modified",
        // exports only rows changed since syncDate and no definition.
        const bool created = *change == "Create";
        TableExport exported{{{"name", row.name}}};
        if (created)
            asLoopCase(Case::getTablesPartial, [&] { addDefinition(db, exported, row.sql, Case::getTablesPartial); });
        notifyExportProgress("Partial: Table " + row.name + " schema export" + "completed " +
                             progressCount(i, count));
        const std::string table = UtilsSQLStatement::quoteName(row.name);
        // The >= keeps rows modified at the synchronisation date itself; with syncDate 100, a row
        // with last_modified 100 is exported.
        const std::string select = created ? selectAll(row.name)
                                           : "SELECT * FROM " + table + " WHERE last_modified >= ?;";
        // The bound values match the select: none for SELECT *, and one value for the single ? in
        // the filtered select.
        const BridgeArray values = created ? BridgeArray{} : BridgeArray{syncDate};
        asLoopCase(Case::getTablesPartial, [&] { addValues(db, exported, select, values, Case::getTablesPartial); });
        // A table that gives neither definition nor changed rows is left out without an error,
        // unlike in full mode.
        if (!(exported.isSchema || exported.isIndexes || exported.isValues)) continue;
        tables.emplace_back(std::move(exported.table));
        notifyExportProgress("Partial: Table " + row.name + " data export completed " + progressCount(i, count));
    }
    notifyExportProgress("Partial: Table's export completed ");
    return tables;
}

// Each required request member is checked in turn, and the first one missing or of the wrong type
// fails with its own message. Views are read before the tables, so a bad view fails the export
// even when no table would be exported.
BridgeObject createExportObject(SqliteConnection& db, const BridgeObject& request) {
    const std::string* mode = textMember(request, "expMode");
    if (mode == nullptr) fail(Case::createExportObject, "exportToJson: createExportObject miss data: expMode");
    const std::string* dbName = textMember(request, "dbName");
    if (dbName == nullptr) fail(Case::createExportObject, "exportToJson: createExportObject miss data: dbName");
    const BridgeValue* encrypted = findValue(request, "encrypted");
    if (encrypted == nullptr || !encrypted->isBool())
        fail(Case::createExportObject, "exportToJson: createExportObject miss data: encrypted");
    const BridgeValue* version = findValue(request, "version");
    if (version == nullptr || !version->isInt())
        fail(Case::createExportObject, "exportToJson: createExportObject miss data: version");

    // Failures raised as getViews are raised again as createExportObject with this prefix.
    BridgeArray views = rethrowAs<ExportToJsonError>(
        Case::createExportObject, {{Case::getViews, "Error get views failed : "}},
        [&] { return getViews(catalogue(db, viewQuery)); });
    const BridgeArray tableRows = catalogue(db, tableQuery);
    // With no user table the answer is an empty dictionary, before sync_table is checked, so even
    // partial mode does not fail here.
    if (tableRows.empty()) return {};
    const bool hasSyncTable =
        rethrowAs<ExportToJsonError>(Case::createExportObject, {UtilsJsonError::Case::tableNotExists},
                                     [&] { return UtilsJson::isTableExists(db, "sync_table"); });
    // Only partial mode needs sync_table; full mode runs without it.
    if (*mode == "partial" && !hasSyncTable) fail(Case::createExportObject, "No sync_table available");

    // Whichever loop runs, its failures are raised again as createExportObject with a prefix that
    // names the mode.
    const CasePrefix loopFailures[] = {{Case::getTablesFull, "Error get tables 'Full' failed : "},
                                       {Case::getTablesPartial, "Error get tables 'Partial' failed : "}};
    BridgeArray tables = rethrowAs<ExportToJsonError>(Case::createExportObject, loopFailures, [&] {
        if (*mode == "partial") return getTablesPartial(db, tableRows);
        if (*mode == "full") return getTablesFull(db, tableRows);
        // The mode is compared exactly, so "Full" is not defined. fail never returns, so the
        // lambda's deduced BridgeArray return type needs no return after it.
        fail(Case::createExportObject, "expMode " + *mode + " not defined");
    });
    // In partial mode this is the case where nothing has changed since syncDate.
    if (tables.empty()) return {};

    // A non-conformant database is named by its path, which has no suffix to cut.
    std::string database = *dbName;
    // A name shorter than the suffix, or not ending in it, is kept whole.
    if (database.size() >= databaseSuffix.size() &&
        database.compare(database.size() - databaseSuffix.size(), databaseSuffix.size(), databaseSuffix) == 0)
        database.resize(database.size() - databaseSuffix.size());
    BridgeObject object{{"database", database}, {"version", *version}, {"encrypted", *encrypted}, {"mode", *mode}};
    // Moved in, not listed: a braced list would copy every row.
    object.emplace("tables", std::move(tables));
    // The "views" key is only present when at least one view was found.
    if (!views.empty()) object.emplace("views", std::move(views));
    return object;
}

}  // namespace ExportToJson
