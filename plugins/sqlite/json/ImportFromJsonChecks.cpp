// The checks of a description that need no database of the app's: one set,
// made by the validity check and by the import before it opens anything, so
// that what one accepts the other takes.
#include <optional>
#include <set>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJson.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using Fault = std::optional<std::string>;

// Where the statements run: a database of the check's own, in memory, opened
// as every connection is and gone with the check.
class ScratchDatabase {
public:
    ScratchDatabase() : connection_("scratch", false) {
        connection_.mDb = UtilsSQLCipher::openOrCreateDatabase(":memory:", "", false);
        connection_.isOpen = true;
    }
    SqliteConnection& connection() { return connection_; }
    sqlite3* handle() { return connection_.mDb.get(); }

private:
    SqliteConnection connection_;
};

// Where the statements that the app's database may decide are read: a table
// of one column stands in for each table they are made on, so that the engine
// reads a trigger up to its end; their columns and other names are missing.
// Made only when such a statement comes.
class StandInDatabase {
public:
    sqlite3* withTable(const std::string& name) {
        if (!scratch_) scratch_.emplace();
        if (made_.insert(Ascii::upperCased(name)).second) {
            const std::string standIn =
                "CREATE TABLE IF NOT EXISTS " + UtilsSQLStatement::quoteName(name) + " (standin);";
            try {
                ImportSql::runSingleStatement(scratch_->handle(), standIn);
            } catch (const ImportSql::SqlError&) {
                // A name kept for the engine: the statement then lacks its table, as it lacks a column.
            }
        }
        return scratch_->handle();
    }

private:
    std::optional<ScratchDatabase> scratch_;
    std::set<std::string> made_;
};

Fault modeFault(const std::string& mode) {
    if (mode == "full" || mode == "partial") return std::nullopt;
    return "Json mode \"" + mode + "\" should be 'full' or 'partial'";
}

// One statement of the schema step, in the step's order.
struct SchemaStatement {
    enum class Kind { table, index, trigger };
    Kind kind;
    std::string sql;
    std::string table;   // the table it is made on
    std::string object;  // the index or trigger it makes (the table for a table)
};

std::vector<SchemaStatement> schemaStatements(const std::vector<ImportTable>& tables) {
    using Kind = SchemaStatement::Kind;
    std::vector<SchemaStatement> out;
    for (const auto& table : tables) {
        const std::string name = table.name();
        if (const auto schema = table.schema(); !schema.empty()) {
            const auto made = createTableStatements(schema, name);
            out.push_back({Kind::table, made.front(), name, name});
            for (std::size_t i = 1; i < made.size(); ++i)
                out.push_back({Kind::trigger, made[i], name, lastModifiedTriggerName(name)});
        }
        const auto indexes = table.indexes();
        const auto indexSql = createIndexStatements(indexes, name);
        for (std::size_t i = 0; i < indexes.size(); ++i)
            out.push_back({Kind::index, indexSql[i], name, indexes[i].name()});
        const auto triggers = table.triggers();
        const auto triggerSql = createTriggerStatements(triggers, name);
        for (std::size_t i = 0; i < triggers.size(); ++i)
            out.push_back({Kind::trigger, triggerSql[i], name, triggers[i].name()});
    }
    return out;
}

// Which indexes and triggers a full import makes as the scratch database
// makes them. The import has dropped every object but the tables it keeps
// before the step, so an index or trigger of another table meets the same
// tables there, made by the same statements, except where a kept table's
// index or trigger of the same name (made or not, as that table decides)
// turns it into nothing.
class ExactInFullMode {
public:
    ExactInFullMode(const std::vector<SchemaStatement>& statements, bool full) : full_(full) {
        for (const auto& statement : statements)
            if (statement.kind != SchemaStatement::Kind::table && keptByFullImport(statement.table))
                namesOnKeptTables_.insert(Ascii::upperCased(statement.object));
    }
    bool operator()(const SchemaStatement& statement) const {
        return full_ && !keptByFullImport(statement.table) &&
               !namesOnKeptTables_.contains(Ascii::upperCased(statement.object));
    }

private:
    bool full_;
    std::set<std::string> namesOnKeptTables_;
};

Fault runFault(sqlite3* db, const std::string& sql) {
    try {
        ImportSql::runSingleStatement(db, sql);
    } catch (const ImportSql::SqlError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// One index or trigger that the app's database may decide: refused only when
// it fails on every database.
Fault undecidedStatementFault(StandInDatabase& standIns, const SchemaStatement& statement) {
    sqlite3* db = standIns.withTable(statement.table);
    if (statement.kind == SchemaStatement::Kind::index) {
        // The index needs its table, whose name it then takes: never made.
        if (Ascii::equalsIgnoringCase(statement.object, statement.table)) return runFault(db, statement.sql);
        return ImportSql::failureOnEveryDatabase(db, statement.sql, ImportSql::NameLookup::afterTheStatement);
    }
    return ImportSql::failureOnEveryDatabase(db, statement.sql, ImportSql::NameLookup::beforeTheEnd);
}

// The schema step's statements in its order. Each table is made on the
// scratch database, so that rows are measured against the columns the engine
// makes; an index or trigger runs there too where a full import meets what
// the scratch database holds, and is otherwise refused only for what fails on
// every database.
Fault schemaFault(ScratchDatabase& scratch, const std::vector<ImportTable>& tables, bool full) {
    const std::vector<SchemaStatement> statements = schemaStatements(tables);
    const ExactInFullMode exact(statements, full);
    StandInDatabase standIns;
    for (const auto& statement : statements) {
        const bool onScratch = statement.kind == SchemaStatement::Kind::table || exact(statement);
        const Fault fault =
            onScratch ? runFault(scratch.handle(), statement.sql) : undecidedStatementFault(standIns, statement);
        if (fault) return fault;
    }
    return std::nullopt;
}

// One table's rows. Their columns are named as the engine made them from the
// description; in full mode they are the table's, so that a table is needed
// and a row is measured against them. The rows are not written: what they
// break of the table's own constraints is the import's to find.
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

// Each view as the views step makes it, after the tables and the indexes the
// scratch database holds. The engine looks up a view's names only when the
// view is read, so only its text and an index of its name can fail it; the
// scratch database holds no index the app's would lack.
Fault viewsFault(ScratchDatabase& scratch, const std::vector<ImportView>& views) {
    for (const auto& view : views) {
        if (auto fault = viewFault(view)) return fault;
        if (auto fault = runFault(scratch.handle(), createViewStatement(view))) return fault;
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
    if (tables.empty() && views.empty()) return std::nullopt;
    ScratchDatabase scratch;
    if (!tables.empty()) {
        if (auto fault = versionFault(data.version())) return fault;
        if (auto fault = schemaFault(scratch, tables, mode == "full")) return fault;
        for (const auto& table : tables)
            if (auto fault = rowsFault(scratch.connection(), table, mode == "full")) return fault;
    }
    return viewsFault(scratch, views);
}

}  // namespace ImportFromJson
