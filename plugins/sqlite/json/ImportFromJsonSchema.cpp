// The schema step of the import: user version, drop of every object in full
// mode, then tables, indexes and triggers, one statement at a time.
#include <limits>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"

namespace ImportFromJson {

namespace {

// The separator goes only between parts: {"a","b"} with "," gives "a,b", and an empty list gives
// "".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// Names of one kind of object, for the drop.
std::vector<std::string> objectNames(sqlite3* db, const std::string& query) {
    // Keeps only rows whose first column is text and skips any other row.
    std::vector<std::string> names;
    for (const auto& row : ImportSql::queryRows(db, query, {}))
        if (!row.empty() && row[0].isString()) names.push_back(*row[0].getString());
    return names;
}

// Drops every table (but the engine's own and the ones a full import keeps),
// index, trigger and view inside the running transaction. The file is
// vacuumed only after the import has committed.
void dropAllObjects(sqlite3* db) {
    // Tables are dropped in descending rootpage order. The escaped underscore makes sqlite_ a
    // literal prefix rather than a LIKE wildcard, so only the engine's own tables are left out.
    const std::string tableQuery =
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY "
        "rootpage DESC;";
    for (const auto& name : objectNames(db, tableQuery)) {
        // A table named sync_table, or one whose name starts with _temp_, survives a full import.
        if (keptByFullImport(name)) continue;
        ImportSql::runSingleStatement(db, "DROP TABLE IF EXISTS " + UtilsSQLStatement::quoteName(name) + ";");
    }
    // These names are queried after the table drops, so only objects that survived them are
    // listed. That includes the indexes and triggers of kept tables, which are dropped too.
    const struct {
        const char* query;
        const char* drop;
    } kinds[] = {
        {"SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';",
         "DROP INDEX IF EXISTS "},
        {"SELECT name FROM sqlite_master WHERE type='trigger';", "DROP TRIGGER IF EXISTS "},
        {"SELECT name FROM sqlite_master WHERE type='view' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';",
         "DROP VIEW IF EXISTS "},
    };
    for (const auto& kind : kinds)
        for (const auto& name : objectNames(db, kind.query))
            ImportSql::runSingleStatement(db, kind.drop + UtilsSQLStatement::quoteName(name) + ";");
}

}  // namespace

// For example, 2147483647 passes, while 2147483648 returns the out-of-range message.
std::optional<std::string> versionFault(std::int64_t version) {
    // The file keeps a 32-bit user version: a larger one would be cut.
    if (version >= std::numeric_limits<std::int32_t>::min() && version <= std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return "Error Set Version: version " + std::to_string(version) + " is out of range";
}

// The match ignores case, so SYNC_TABLE and _Temp_x both count as kept.
bool keptByFullImport(std::string_view tableName) {
    return Ascii::equalsIgnoringCase(tableName, "sync_table") || Ascii::startsWithIgnoringCase(tableName, "_temp_");
}

std::string lastModifiedTriggerName(const std::string& tableName) { return tableName + "_trigger_last_modified"; }

// Each entry joins the name, the FOREIGN KEY clause and the CONSTRAINT clause, then a space and
// the value. For example, column id with value INTEGER PRIMARY KEY gives "id INTEGER PRIMARY KEY".
// The table and column names go into the SQL as given.
std::vector<std::string> createTableStatements(const std::vector<ImportColumn>& columns,
                                               const std::string& tableName) {
    std::vector<std::string> entries;
    bool hasId = false, hasLastModified = false, hasSqlDeleted = false;
    for (const auto& column : columns) {
        std::string entry;
        const std::string name = column.column();
        if (!name.empty()) entry += name;
        if (!column.foreignkey().empty()) entry += "FOREIGN KEY (" + column.foreignkey() + ")";
        if (!column.constraint().empty()) entry += "CONSTRAINT " + column.constraint();
        entry += " " + column.value();
        entries.push_back(std::move(entry));
        hasId = hasId || name == "id";
        hasLastModified = hasLastModified || name == "last_modified";
        hasSqlDeleted = hasSqlDeleted || name == "sql_deleted";
    }
    std::vector<std::string> statements = {"CREATE TABLE IF NOT EXISTS " + tableName + " (" + joined(entries, ",") +
                                           ");"};
    // The trigger keys its update on "id": without that column it could not run.
    if (hasLastModified && hasSqlDeleted && hasId) {
        // After any update that would move last_modified backward, the trigger sets it to the
        // current time in seconds.
        statements.push_back("CREATE TRIGGER IF NOT EXISTS " + lastModifiedTriggerName(tableName) +
                             " AFTER UPDATE ON " + tableName +
                             " FOR EACH ROW WHEN NEW.last_modified < OLD.last_modified BEGIN UPDATE " +
                             tableName + " SET last_modified = (strftime('%s','now')) WHERE id=OLD.id; END;");
    }
    return statements;
}

std::vector<std::string> createIndexStatements(const std::vector<ImportIndex>& indexes,
                                               const std::string& tableName) {
    std::vector<std::string> statements;
    for (const auto& index : indexes) {
        // The mode is compared without regard to case, and any value other than UNIQUE gives a
        // plain index.
        std::string unique = Ascii::upperCased(index.mode()) == "UNIQUE" ? "UNIQUE " : "";
        statements.push_back("CREATE " + unique + "INDEX IF NOT EXISTS " + index.name() + " ON " + tableName + " (" +
                             index.value() + ");");
    }
    return statements;
}

std::vector<std::string> createTriggerStatements(const std::vector<ImportTrigger>& triggers,
                                                 const std::string& tableName) {
    std::vector<std::string> statements;
    for (const auto& trigger : triggers) {
        std::string event = trigger.timeevent();
        const std::string upper = Ascii::upperCased(event);
        // Strips a trailing " ON" in any case so it is not written twice. For example, "AFTER
        // INSERT ON" becomes "AFTER INSERT" before " ON" and the table name are appended.
        if (upper.size() >= 3 && upper.compare(upper.size() - 3, 3, " ON") == 0) event.resize(event.size() - 3);
        statements.push_back("CREATE TRIGGER IF NOT EXISTS " + trigger.name() + " " + event + " ON " + tableName +
                             " " + trigger.condition() + " " + trigger.logic() + ";");
    }
    return statements;
}

// For each table in order, this gives its CREATE TABLE (plus the last_modified trigger when it
// applies), then its indexes, then its triggers. A part that is empty adds no statement.
std::vector<std::string> createSchemaStatement(const std::vector<ImportTable>& tables) {
    std::vector<std::string> statements;
    auto append = [&statements](std::vector<std::string> more) {
        statements.insert(statements.end(), more.begin(), more.end());
    };
    for (const auto& table : tables) {
        const std::string name = table.name();
        if (auto schema = table.schema(); !schema.empty()) append(createTableStatements(schema, name));
        if (auto indexes = table.indexes(); !indexes.empty()) append(createIndexStatements(indexes, name));
        if (auto triggers = table.triggers(); !triggers.empty()) append(createTriggerStatements(triggers, name));
    }
    return statements;
}

// Runs the statements one at a time. The first failure stops the rest and is raised as
// createSchema. The result is the number of rows the statements changed.
std::int64_t createSchema(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string&) {
    sqlite3* handle = db.mDb.get();
    const std::int64_t before = handle ? sqlite3_total_changes64(handle) : 0;
    try {
        for (const auto& statement : createSchemaStatement(tables)) ImportSql::runSingleStatement(handle, statement);
    } catch (const ImportSql::SqlError& error) {
        throw ImportFromJsonError(ImportFromJsonError::Case::createSchema, error.what());
    }
    return sqlite3_total_changes64(handle) - before;
}

// The steps run in this order: check the version's range, set user_version, drop objects in full
// mode, then create the schema. Every SqlError along the way, including the range fault, ends as
// createDatabaseSchema with the prefix "importFromJson:  ". Progress is reported only on success.
std::int64_t createDatabaseSchema(SqliteConnection& db, const std::vector<ImportTable>& tables, const std::string& mode,
                                  std::int64_t version) {
    sqlite3* handle = db.mDb.get();
    std::int64_t count = 0;
    try {
        // The range fault is thrown as an SqlError so that the outer catch wraps it the same way
        // as an engine failure.
        if (auto fault = versionFault(version)) throw ImportSql::SqlError(*fault);
        try {
            ImportSql::runSingleStatement(handle, "PRAGMA user_version = " + std::to_string(version) + ";");
        } catch (const ImportSql::SqlError&) {
            // The engine's own wording for a version that could not be set: no detail.
            throw ImportSql::SqlError("Error Set Version: ");
        }
        // Partial mode keeps the existing objects, and the IF NOT EXISTS on every CREATE lets the
        // schema run over them.
        if (mode == "full") dropAllObjects(handle);
        count = rethrowAs<ImportFromJsonError>(ImportFromJsonError::Case::createDatabaseSchema,
                                               {{ErrorCase::anyOf<ImportFromJsonError>(), "importFromJson:  "}},
                                               [&] { return createSchema(db, tables, mode); });
    } catch (const ImportSql::SqlError& error) {
        throw ImportFromJsonError(ImportFromJsonError::Case::createDatabaseSchema,
                                  std::string("importFromJson:  ") + error.what());
    }
    notifyImportProgress("Schema creation completed changes: " + std::to_string(count));
    return count;
}

}  // namespace ImportFromJson
