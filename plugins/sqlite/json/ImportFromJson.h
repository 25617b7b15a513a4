#pragma once
// Import of a database description into an open connection.
//
// The connection's import calls `ImportFromJson::importFromJson` and answers
// {"changes": result}. That one call is atomic: with foreign keys off it
// begins one transaction, sets the user version, drops every object (full
// mode), creates tables, indexes and triggers, writes the rows and creates
// the views, and commits; any failure rolls everything back, so the database
// is left exactly as it was. Foreign keys are switched on again on every path,
// and in full mode the file is vacuumed after the commit. Failures carry the
// cases createDatabaseSchema, createDatabaseData or createViews.
//
// Statements built from description text are run one at a time, each required
// to be a single statement; cells are always bound, never spliced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/json/ImportData.h"

enum class ImportFromJsonErrorCase {
    createDatabaseSchema,
    createDatabaseData,
    createSchema,
    createSchemaStatement,
    createTableData,
    createRowStatement,
    createView,
    createViews,
};

struct ImportFromJsonErrorTraits {
    using Case = ImportFromJsonErrorCase;
    static constexpr std::string_view typeName = "ImportFromJsonError";
    static constexpr std::string_view caseNames[] = {
        "createDatabaseSchema", "createDatabaseData", "createSchema", "createSchemaStatement",
        "createTableData",      "createRowStatement", "createView",   "createViews",
    };
};

using ImportFromJsonError = EngineError<ImportFromJsonErrorTraits>;

namespace ImportFromJson {

// The whole import, as described above; returns the number of rows changed.
std::int64_t importFromJson(SqliteConnection& db, const ImportData& data);

// Steps of the import. Each runs inside the transaction that importFromJson
// holds; none begins or ends one.

// User version, drop of every object in full mode, then the schema; posts
// "Schema creation completed changes: N". Case createDatabaseSchema, message
// "importFromJson:  " + the failed step's message.
std::int64_t createDatabaseSchema(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode,
                                  std::int64_t version);
// Why the schema step cannot set that user version, if it cannot.
std::optional<std::string> versionFault(std::int64_t version);
// Runs the schema statements one by one; case createSchema.
std::int64_t createSchema(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode);

// The first fault of a description that the import refuses whatever the
// app's database holds, in the import's words; nothing when there is none.
// In this order: the mode ("full" or "partial"), the names, the version
// (when there are tables), the schema step's statements in the step's order,
// the rows (their cells, no row without a value and, in full mode, a table
// for them and no more values than it has columns), then each view's name
// and text. The statements run on a private in-memory database: every
// table's, so that a row is measured against the columns the engine makes
// from the schema, as the import measures it; in full mode, where the import
// has dropped everything but the tables it keeps (keptByFullImport), the
// indexes and triggers of the other tables too; and the views, whose names
// the engine looks up only when they are read. The other indexes and
// triggers (of every table in partial mode, of a kept table in full mode)
// are the app database's to decide, and refused only when their text fails
// on every database: a syntax error, or more than one statement. The rows
// are not written, so what they break of the schema's own constraints is
// the import's to find. The validity check and the import both make these
// checks before anything is opened.
std::optional<std::string> findDescriptionFault(const ImportData& data);

// Whether a full import keeps the table of that name, as the app's database
// holds it: the synchronisation table and "_temp_" tables (letter case
// ignored, as the engine's LIKE ignores it).
bool keptByFullImport(std::string_view tableName);

// Statement builders.
std::vector<std::string> createSchemaStatement(const std::vector<ImportTable>& tables);
std::vector<std::string> createTableStatements(const std::vector<ImportColumn>& columns,
                                               const std::string& tableName);
std::vector<std::string> createIndexStatements(const std::vector<ImportIndex>& indexes,
                                               const std::string& tableName);
std::vector<std::string> createTriggerStatements(const std::vector<ImportTrigger>& triggers,
                                                 const std::string& tableName);
// The name of the update trigger that createTableStatements adds to a table
// that takes part in synchronisation.
std::string lastModifiedTriggerName(const std::string& tableName);

// The rows of every table; posts one text per table with rows. Then the
// foreign keys that reference the rows it deleted take their ON DELETE
// actions (ImportDeleteActions.h), whose changes count with the rows'. Case
// createDatabaseData with the failing table's message, or the actions'.
std::int64_t createDatabaseData(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode);
// One table's rows; case createTableData. Its deletes take no ON DELETE
// action: createDatabaseData applies them once all tables are written.
void createTableData(SqliteConnection& db, const std::string& mode, const std::vector<ImportRow>& rows,
                     const std::string& tableName);
// The first reason the rows step refuses a row for its shape alone: it has
// no value, or, when the table's columns are known, the table has none or
// fewer than the row has values. In the step's words.
std::optional<std::string> rowShapeFault(const ImportRow& row, const std::vector<std::string>* columns,
                                         const std::string& tableName, std::size_t pos);
// The rows step's refusal of rows for a table that is not there.
std::string missingTableMessage(const std::string& tableName);
// The statement for one row, from the context {"pos", "mode", "tableName"}:
// INSERT, UPDATE (key placeholder last) or DELETE; case createRowStatement.
std::string createRowStatement(SqliteConnection& db, const BridgeObject& context, const ImportRow& row,
                               const std::vector<std::string>& names);

// Every view; the first one that fails (or has no name or select text) fails
// the step with case createViews.
std::int64_t createViews(SqliteConnection& db, const std::vector<ImportView>& views);
// Why the views step refuses the view before running it (no name or no
// select text), if it does.
std::optional<std::string> viewFault(const ImportView& view);
// Runs createViewStatement; case createView.
void createView(SqliteConnection& db, const ImportView& view);
// "CREATE VIEW IF NOT EXISTS name AS select;".
std::string createViewStatement(const ImportView& view);

// Posts "importJsonProgress" on the default centre, no object, user
// information {"progress": std::string("Import: " + text)}, synchronously on
// the calling thread.
void notifyImportProgress(const std::string& text);

}  // namespace ImportFromJson
