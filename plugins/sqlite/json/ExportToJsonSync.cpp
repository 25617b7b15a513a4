// The synchronisation side of the export: changed-table detection, the two
// dates of "sync_table" and the purge of exported soft-deleted rows.
#include <algorithm>

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/schema/UtilsDrop.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ExportToJson.h"
#include "plugins/sqlite/json/RemovalBlocker.h"

namespace ExportToJson {
namespace {

using Case = ExportToJsonError::Case;
using CipherError = UtilsSQLCipherError;

// Declared [[noreturn]] so that branches in value-returning functions can end with it the way they
// would end with a throw.
[[noreturn]] void fail(Case errorCase, const std::string& message) { throw ExportToJsonError(errorCase, message); }

// Only the listed tableNotExists case is handed to rethrowAs for mapping. This lets each public
// function below report a missing table under its own case.
bool syncTableExists(SqliteConnection& db, Case errorCase) {
    return rethrowAs<ExportToJsonError>(errorCase, {UtilsJsonError::Case::tableNotExists},
                                        [&] { return UtilsJson::isTableExists(db, "sync_table"); });
}

// The first row's integer under `column`, or nothing when there is no row.
std::optional<BridgeValue> firstValue(SqliteConnection& db, const std::string& sql, const BridgeArray& values,
                                      const std::string& column, Case errorCase, const std::string& queryLabel) {
    // The query result puts one element before the data rows, which is why the first data row is
    // read at index 1.
    const BridgeArray rows = rethrowAs<ExportToJsonError>(errorCase, {{CipherError::Case::querySQL, queryLabel}},
                                                          [&] { return UtilsSQLCipher::querySQL(db, sql, values); });
    // Fewer than two elements means the query matched no row, and that is reported as no value
    // rather than as an error.
    if (rows.size() < 2) return std::nullopt;
    const BridgeValue* value = rows[1].find(column);
    // A row that lacks `column` gives an empty BridgeValue. Callers that require an integer then
    // reject it.
    return value ? *value : BridgeValue();
}

// In sync_table, row id 1 holds the sync date and row id 2 holds the last export date. Both are
// read through this function.
std::int64_t readDate(SqliteConnection& db, int rowId, Case errorCase, const std::string& queryLabel) {
    const auto value = firstValue(db, "SELECT sync_date FROM sync_table WHERE id = ?;", {rowId}, "sync_date",
                                  errorCase, queryLabel);
    // A missing row counts as "no date" and returns -1. It is not an error.
    if (!value) return -1;
    if (!value->isInt()) fail(errorCase, "Error get sync date failed");
    // Only a positive date is returned. For example, 5 gives 5, while 0 or -3 give -1, the same as
    // a missing row.
    return *value->getInt() > 0 ? *value->getInt() : -1;
}

// User tables in descending root-page order, with the connection's message
// for a failed listing.
std::vector<std::string> userTableNames(SqliteConnection& db) {
    // A failed listing is reported under delExportedRows, with "Failed in getTableNames : " added
    // before the message.
    return rethrowAs<ExportToJsonError>(Case::delExportedRows,
                                        {{UtilsDropError::Case::getTablesNamesFailed, "Failed in getTableNames : "}},
                                        [&] { return UtilsDrop::getTablesNames(db); });
}

// The column names are matched exactly, with std::find, so the match is case-sensitive. An empty
// `wanted` list gives true.
bool hasColumns(SqliteConnection& db, const std::string& table, std::initializer_list<const char*> wanted) {
    const JsonNamesTypes columns =
        rethrowAs<ExportToJsonError>(Case::delExportedRows, {UtilsJsonError::Case::getTableColumnNamesTypes},
                                     [&] { return UtilsJson::getTableColumnNamesTypes(db, table); });
    return std::all_of(wanted.begin(), wanted.end(), [&](const char* column) {
        return std::find(columns.names.begin(), columns.names.end(), column) != columns.names.end();
    });
}

// The savepoint that makes the purge all or nothing, inside or outside a
// transaction the application holds.
const char* const purgeSavepoint = "SAVEPOINT delExportedRows;";
// Release commits the purge's changes into whatever transaction encloses it.
const char* const purgeRelease = "RELEASE SAVEPOINT delExportedRows;";
// Rolling back to a savepoint leaves that savepoint open, so the release that follows removes it
// from the savepoint stack.
const char* const purgeRollback = "ROLLBACK TO SAVEPOINT delExportedRows; RELEASE SAVEPOINT delExportedRows;";

void runPurgeStatement(SqliteConnection& db, const char* sql) {
    rethrowAs<ExportToJsonError>(Case::delExportedRows, {CipherError::Case::execute},
                                 [&] { UtilsSQLCipher::execute(db, sql); });
}

// Called only while another exception is already being handled. A failure of the rollback itself
// is swallowed so that it cannot replace that exception.
void rollBackPurge(SqliteConnection& db) noexcept {
    try {
        runPurgeStatement(db, purgeRollback);
    } catch (const std::exception&) {
        // The purge's own failure is the one to report.
    }
}

// The rows of a synchronised table marked deleted before the last export.
void deleteExportedRowsOf(SqliteConnection& db, const std::string& table, std::int64_t lastExport) {
    // A table without both sql_deleted and last_modified does not take part in synchronisation, so
    // it is skipped silently.
    if (!hasColumns(db, table, {"sql_deleted", "last_modified"})) return;
    const auto result = rethrowAs<ExportToJsonError>(Case::delExportedRows, {CipherError::Case::prepareSQL}, [&] {
        return UtilsSQLCipher::prepareSQL(db,
                                          "DELETE FROM " + UtilsSQLStatement::quoteName(table) +
                                              " WHERE sql_deleted = 1 AND last_modified < ?;",
                                          {lastExport}, true, "no");
    });
    // A negative lastId from prepareSQL is treated as a failed delete.
    if (result.lastId < 0) fail(Case::delExportedRows, "DelExportedRows: lastId < 0");
}

// What follows the engine's message when a foreign key stops the purge.
std::string blockingReferenceText(const RemovalBlocker::Reference& blocker) {
    // The referencing table's quoted name is built once because the message uses it twice.
    const std::string referencing = UtilsSQLStatement::quoteName(blocker.referencing);
    return ": rows of " + referencing + " still reference rows of " +
           UtilsSQLStatement::quoteName(blocker.referenced) + " that deleteExportedRows removes; delete those rows of " +
           referencing + " first, or declare its foreign key ON DELETE CASCADE or ON DELETE SET NULL";
}

}  // namespace

// Each element of tableRows must carry a string "name"; the first one that does not stops the
// whole call. The result is keyed by the unquoted name, while the queries use the quoted one.
BridgeObject getTablesModified(SqliteConnection& db, const BridgeArray& tableRows, std::int64_t syncDate) {
    BridgeObject changes;
    const std::string label = "Error get modified tables failed : ";
    for (const BridgeValue& row : tableRows) {
        const BridgeValue* name = row.find("name");
        if (name == nullptr || !name->isString())
            fail(Case::getTablesModified, "Error get modified tables failed: No statement given");
        const std::string table = UtilsSQLStatement::quoteName(*name->getString());
        // The total row count is needed to tell a table whose rows are all new apart from one that
        // was partly changed.
        const auto total = firstValue(db, "SELECT count(*) AS count FROM " + table + ";", {}, "count",
                                      Case::getTablesModified, label);
        if (!total || !total->isInt())
            fail(Case::getTablesModified, "Error get modified tables failed: totalCount not defined");
        const auto modified = firstValue(db, "SELECT count(*) AS count FROM " + table + " WHERE last_modified >= ?;",
                                         {syncDate}, "count", Case::getTablesModified, label);
        if (!modified || !modified->isInt())
            fail(Case::getTablesModified, "Error get modified tables failed:totalModifiedCount not defined");
        const std::int64_t changed = *modified->getInt();
        // The table is marked "No" when no row changed, "Create" when every row changed, and
        // "Modified" otherwise. For example, 10 of 10 gives "Create", 3 of 10 gives "Modified",
        // and an empty table (0 of 0) gives "No" because the zero test comes first.
        changes[*name->getString()] = changed == 0 ? "No" : changed == *total->getInt() ? "Create" : "Modified";
    }
    return changes;
}

BridgeObject getPartialModeData(SqliteConnection& db, const BridgeArray& tableRows) {
    // A value of -1 covers both a missing row and a non-positive stored date.
    const std::int64_t syncDate = getSyncDate(db);
    if (syncDate == -1) fail(Case::getPartialModeData, "Error did not find a sync_date");
    // Failures of getTablesModified are reported again under getPartialModeData.
    BridgeObject modTables = rethrowAs<ExportToJsonError>(Case::getPartialModeData, {Case::getTablesModified},
                                                          [&] { return getTablesModified(db, tableRows, syncDate); });
    return {{"syncDate", syncDate}, {"modTables", std::move(modTables)}};
}

std::int64_t getSyncDate(SqliteConnection& db) {
    if (!syncTableExists(db, Case::getSyncDate)) fail(Case::getSyncDate, "Error no sync_table available");
    // The first row of sync_table holds the sync date.
    return readDate(db, 1, Case::getSyncDate, "Error get sync date failed : ");
}

std::int64_t getLastExportDate(SqliteConnection& db) {
    if (!syncTableExists(db, Case::getLastExportDate)) fail(Case::getLastExportDate, "No sync_table available");
    return readDate(db, 2, Case::getLastExportDate, "Error get last export date failed : ");
}

// The date is written as an upsert on id 2. This creates the row on the first export and
// overwrites sync_date on later ones, and it leaves row 1 untouched.
void setLastExportDate(SqliteConnection& db, std::int64_t date) {
    if (!syncTableExists(db, Case::setLastExportDate)) fail(Case::setLastExportDate, "No sync_table available");
    const auto result = rethrowAs<ExportToJsonError>(Case::setLastExportDate, {CipherError::Case::prepareSQL}, [&] {
        return UtilsSQLCipher::prepareSQL(db,
                                          "INSERT INTO sync_table (id, sync_date) VALUES (2, ?) "
                                          "ON CONFLICT (id) DO UPDATE SET sync_date = excluded.sync_date;",
                                          {date}, false, "no");
    });
    if (result.lastId < 0) fail(Case::setLastExportDate, "lastId < 0");
}

// All checks come before the savepoint is opened: sync_table must exist, a last export date must
// be set, and there must be at least one table. A failure in any of them leaves nothing to roll
// back.
void delExportedRows(SqliteConnection& db) {
    if (!syncTableExists(db, Case::delExportedRows)) fail(Case::delExportedRows, "No sync_table available");
    const std::int64_t lastExport = rethrowAs<ExportToJsonError>(Case::delExportedRows, {Case::getLastExportDate},
                                                                 [&] { return getLastExportDate(db); });
    // Only rows whose last_modified is earlier than this date are purged.
    if (lastExport == -1) fail(Case::delExportedRows, "No last exported date available");
    const std::vector<std::string> tables = userTableNames(db);
    if (tables.empty()) fail(Case::delExportedRows, "No table's names returned");

    // The purge is kept as a callable so that the same steps can be handed to RemovalBlocker::find
    // after a failure.
    const auto removeExported = [&] {
        for (const std::string& table : tables) deleteExportedRowsOf(db, table, lastExport);
    };
    // Every table is purged inside one savepoint, so a failure on any table undoes the tables
    // already purged.
    runPurgeStatement(db, purgeSavepoint);
    try {
        removeExported();
        // Inside the try: a key deferred by its declaration refuses here.
        runPurgeStatement(db, purgeRelease);
    } catch (const ExportToJsonError& error) {
        // The rollback runs first, so the database is back to its state before the purge when the
        // blocker search runs.
        rollBackPurge(db);
        // An error that is not a foreign-key failure, or one for which no blocking reference is
        // found, is rethrown unchanged.
        if (!RemovalBlocker::isForeignKeyFailure(error.message())) throw;
        const auto blocker = RemovalBlocker::find(db, removeExported);
        if (!blocker) throw;
        // The engine's message is kept, and the text naming the referencing and referenced tables
        // is added to it.
        fail(Case::delExportedRows, error.message() + blockingReferenceText(*blocker));
    } catch (...) {
        // Any other exception still rolls the purge back before it propagates.
        rollBackPurge(db);
        throw;
    }
}

}  // namespace ExportToJson
