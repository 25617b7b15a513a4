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
// Runs the schema statements one by one; case createSchema.
std::int64_t createSchema(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode);

// Statement builders.
std::vector<std::string> createSchemaStatement(const std::vector<ImportTable>& tables);
std::vector<std::string> createTableStatements(const std::vector<ImportColumn>& columns,
                                               const std::string& tableName);
std::vector<std::string> createIndexStatements(const std::vector<ImportIndex>& indexes,
                                               const std::string& tableName);
std::vector<std::string> createTriggerStatements(const std::vector<ImportTrigger>& triggers,
                                                 const std::string& tableName);

// The rows of every table; posts one text per table with rows. Case
// createDatabaseData with the failing table's message.
std::int64_t createDatabaseData(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode);
// One table's rows; case createTableData.
void createTableData(SqliteConnection& db, const std::string& mode, const std::vector<ImportRow>& rows,
                     const std::string& tableName);
// The first fault of a parsed description's rows that the rows step refuses
// whatever the database holds (a row without values, a cell that is no text,
// number, byte array or null), in the step's words, with the columns named as
// the tables declare them; nothing when there is none. The validity check's
// rule, for a description whose records have been read without failure.
std::optional<std::string> findRowFault(const ParsedDescription& description);
// The statement for one row, from the context {"pos", "mode", "tableName"}:
// INSERT, UPDATE (key placeholder last) or DELETE; case createRowStatement.
std::string createRowStatement(SqliteConnection& db, const BridgeObject& context, const ImportRow& row,
                               const std::vector<std::string>& names);

// Every view; the first one that fails (or has no name or select text) fails
// the step with case createViews.
std::int64_t createViews(SqliteConnection& db, const std::vector<ImportView>& views);
// "CREATE VIEW IF NOT EXISTS name AS select;"; case createView.
void createView(SqliteConnection& db, const ImportView& view);

// Posts "importJsonProgress" on the default centre, no object, user
// information {"progress": std::string("Import: " + text)}, synchronously on
// the calling thread.
void notifyImportProgress(const std::string& text);

}  // namespace ImportFromJson
