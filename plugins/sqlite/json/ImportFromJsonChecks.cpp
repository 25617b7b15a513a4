// The checks of a description that need no database of the app's: one set,
// made by the validity check and by the import before it opens anything, so
// that what one accepts the other takes.
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJson.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using Fault = std::optional<std::string>;

// Where the tables' statements run: a database of the check's own, in
// memory, opened as every connection is and gone with the check.
class ScratchDatabase {
public:
    ScratchDatabase() : connection_("scratch", false) {
        connection_.mDb = UtilsSQLCipher::openOrCreateDatabase(":memory:", "", false);
        connection_.isOpen = true;
    }
    SqliteConnection& connection() { return connection_; }

private:
    SqliteConnection connection_;
};

Fault modeFault(const std::string& mode) {
    if (mode == "full" || mode == "partial") return std::nullopt;
    return "Json mode \"" + mode + "\" should be 'full' or 'partial'";
}

// Each table's CREATE TABLE statement as the schema step writes it, in the
// description's order: a type that would end the statement, or that the
// engine refuses, fails here as it fails there.
Fault tableStatementFault(SqliteConnection& scratch, const std::vector<ImportTable>& tables) {
    for (const auto& table : tables) {
        const std::vector<ImportColumn> schema = table.schema();
        if (schema.empty()) continue;
        try {
            ImportSql::runSingleStatement(scratch.mDb.get(), createTableStatements(schema, table.name()).front());
        } catch (const ImportSql::SqlError& error) {
            return std::string(error.what());
        }
    }
    return std::nullopt;
}

// One table's rows. Their columns are named as the engine made them from the
// description; in full mode they are the table's, so that a table is needed
// and a row is measured against them.
Fault rowsFault(SqliteConnection& scratch, const ImportTable& table, bool full) {
    const ImportRows rows = table.rows();
    if (rows.empty()) return std::nullopt;
    const std::string name = table.name();
    const std::vector<std::string> columns = UtilsJson::getTableColumnNamesTypes(scratch, name).names;
    const bool measured = full && !keptByFullImport(name);
    if (measured && !UtilsJson::isTableExists(scratch, name)) return missingTableMessage(name);
    for (std::size_t pos = 0; pos < rows.size(); ++pos) {
        const UtilsJson::StorableRow row = UtilsJson::storableRow(rows[pos], name, pos, columns);
        if (!row.problem.empty()) return row.problem;
        if (auto fault = rowShapeFault(row.cells, measured ? &columns : nullptr, name, pos)) return fault;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> findDescriptionFault(const ImportData& data) {
    const std::string mode = data.mode();
    if (auto fault = modeFault(mode)) return fault;
    const std::vector<ImportTable> tables = data.tables();
    const std::vector<ImportView> views = data.views();
    if (auto problem = UtilsJson::findNameProblem(tables, views)) return problem->message;
    if (!tables.empty()) {
        if (auto fault = versionFault(data.version())) return fault;
        ScratchDatabase scratch;
        if (auto fault = tableStatementFault(scratch.connection(), tables)) return fault;
        for (const auto& table : tables)
            if (auto fault = rowsFault(scratch.connection(), table, mode == "full")) return fault;
    }
    for (const auto& view : views)
        if (auto fault = viewFault(view)) return fault;
    return std::nullopt;
}

}  // namespace ImportFromJson
