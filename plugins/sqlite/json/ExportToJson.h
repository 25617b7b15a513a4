#pragma once
// Export of an open database to its JSON description, as a dictionary with
// the description's keys: in full mode every table with its schema, indexes,
// triggers and rows; in partial mode only what changed since the
// synchronisation date. Also the two dates kept in "sync_table" (row 1 the
// last synchronisation, row 2 the last export) and the purge of exported
// soft-deleted rows. Stateless; every operation raises ExportToJsonError with
// the case named after it, unless noted. The row cells come from
// JsonRowValues.h.
//
// The catalogue's CREATE texts are taken apart with a tokenizer that knows
// quotes, comments and nesting; what the description cannot hold (a partial
// index, WITHOUT ROWID, a view's column list, a virtual table) fails the
// export with a message naming it instead of exporting something else.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/json/ExportToJsonError.h"
#include "plugins/sqlite/json/JsonRowValues.h"
#include "plugins/sqlite/json/UtilsJson.h"

namespace ExportToJson {

// ---- Schema, indexes, triggers and views -------------------------------

// Rows of a table's schema, in statement order: {"column", "value"},
// {"foreignkey", "value"} or {"constraint", "value"}; fragments are cut from
// the statement as written (quotes and inner commas kept).
UtilsJson::TextDictionaries createSchema(const std::string& statement);

// The text with every comma inside parentheses (and outside quotes) replaced
// by "§"; unbalanced parentheses fail.
std::string modEmbeddedParentheses(const std::string& text);

// {"name", "value": the indexed column list or expressions, "mode": "UNIQUE"
// only for CREATE UNIQUE INDEX}, in catalogue order.
UtilsJson::TextDictionaries createIndexes(SqliteConnection& db, const std::string& tableName);

// {"name", "timeevent", "logic", "condition" when there is one}.
UtilsJson::TextDictionaries createTriggers(SqliteConnection& db, const std::string& tableName);

// Adds "schema", "indexes" and "triggers" to the table object (which holds
// "name"); answers {"isSchema", "isIndexes", "isTriggers", "table"}.
BridgeObject getSchemaIndexes(SqliteConnection& db, const std::string& statement, const BridgeObject& table);

// View rows {"name", "value": the SELECT after the view's top-level AS} from
// catalogue rows {"name", "sql"}.
BridgeArray getViews(const BridgeArray& viewRows);

// ---- Export --------------------------------------------------------------

// The whole export, named, versioned and wrapped as the connection's settings
// ask (exportDatabase), belongs to the connection object: DatabaseExport.h.


// From the request {"expMode", "dbName", "encrypted", "version"}: the
// description, or an empty dictionary when no table is exported.
BridgeObject createExportObject(SqliteConnection& db, const BridgeObject& request);

// Table rows are catalogue rows {"name", "sql"}.
BridgeArray getTablesFull(SqliteConnection& db, const BridgeArray& tableRows);
BridgeArray getTablesPartial(SqliteConnection& db, const BridgeArray& tableRows);

// {"syncDate", "modTables": table name to "No", "Create" or "Modified"}.
BridgeObject getPartialModeData(SqliteConnection& db, const BridgeArray& tableRows);
BridgeObject getTablesModified(SqliteConnection& db, const BridgeArray& tableRows, std::int64_t syncDate);

// Rows of `select` (its parameters bound to `values`) under the table
// object's "values"; answers {"isValues", "table"}.
BridgeObject getValues(SqliteConnection& db, const std::string& select, const BridgeArray& values,
                       const BridgeObject& table);

// ---- Synchronisation dates and purge ------------------------------------

// Row 1 / row 2 of "sync_table"; -1 when missing or not above 0.
std::int64_t getSyncDate(SqliteConnection& db);
std::int64_t getLastExportDate(SqliteConnection& db);

// Stores the date in row 2, inserting or updating that row by its id, so
// the synchronisation date in row 1 is never touched.
void setLastExportDate(SqliteConnection& db, std::int64_t date);

// In one transaction (a savepoint, so it also works inside an open one),
// removes from every user table that has "sql_deleted" and "last_modified"
// the rows soft-deleted before the last export date; tables without those
// columns are skipped. Any failure leaves every table as it was.
void delExportedRows(SqliteConnection& db);

// Posts "exportJsonProgress" with {"progress": "Export " + text},
// synchronously on the calling thread.
void notifyExportProgress(const std::string& text);

}  // namespace ExportToJson
