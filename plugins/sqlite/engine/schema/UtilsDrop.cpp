/*
 * Each Kind pairs a catalogue query with its DROP prefix and its two error cases. listNames runs
 * the query and keeps each text "name" column. dropKind joins the quoted drops into one script and
 * runs it in a transaction. dropAll runs the four kinds in turn, then VACUUM, and measures the
 * growth of the connection's change counter.
 */
#include "plugins/sqlite/engine/schema/UtilsDrop.h"

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/Transaction.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace {

using Case = UtilsDropError::Case;
using CipherError = UtilsSQLCipherError;

// Everything that varies between the four object kinds; listNames and dropKind read nothing else.
struct Kind {
    const char* query;
    const char* dropPrefix;
    Case listingFailure;
    Case dropFailure;
};

// LIKE ignores ASCII case and treats "_" as a wildcard: the escapes make the
// prefixes literal, and the synchronisation table is matched by its exact name.
const Kind tables{
    R"(SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sync_table' AND name NOT LIKE '\_temp\_%' ESCAPE '\' AND name NOT LIKE 'sqlite\_%' ESCAPE '\' ORDER BY rootpage DESC;)",
    "DROP TABLE IF EXISTS ", Case::getTablesNamesFailed, Case::dropTablesFailed};
// There is no ORDER BY, so indexes come in whatever order the catalogue returns them.
const Kind indexes{R"(SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite\_%' ESCAPE '\';)",
                   "DROP INDEX IF EXISTS ", Case::getIndexesNamesFailed, Case::dropIndexesFailed};
// Triggers have no name filter: every trigger in the catalogue is listed.
const Kind triggers{"SELECT name FROM sqlite_master WHERE type='trigger';", "DROP TRIGGER IF EXISTS ",
                    Case::getTriggersNamesFailed, Case::dropTriggersFailed};
const Kind views{
    R"(SELECT name FROM sqlite_master WHERE type='view' AND name NOT LIKE 'sqlite\_%' ESCAPE '\' ORDER BY rootpage DESC;)",
    "DROP VIEW IF EXISTS ", Case::getViewsNamesFailed, Case::dropViewsFailed};

// The connection's read, with the connection's message for a failed query.
std::vector<std::string> listNames(SqliteConnection& db, const Kind& kind) {
    // A failed query is re-raised under the kind's listing case, with "Failed in selectSQL : " put
    // before the connection's message.
    const BridgeArray rows =
        rethrowAs<UtilsDropError>(kind.listingFailure, {{CipherError::Case::querySQL, "Failed in selectSQL : "}},
                                  [&] { return UtilsSQLCipher::querySQL(db, kind.query, {}); });
    std::vector<std::string> names;
    // Element 0 is never read; names come from element 1 onward. Rows whose "name" is missing or
    // not text are passed over.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (const BridgeValue* name = rows[i].find("name"); name != nullptr && name->isString()) {
            names.push_back(*name->getString());
        }
    }
    return names;
}

std::int64_t dropKind(SqliteConnection& db, const Kind& kind) {
    // A listing failure, whatever its UtilsDropError case, is re-raised under the kind's drop
    // case, so the drop functions report only drop cases.
    const std::vector<std::string> names = rethrowAs<UtilsDropError>(
        kind.dropFailure, {ErrorCase::anyOf<UtilsDropError>()}, [&] { return listNames(db, kind); });
    // With no names there is no transaction and no statement, so an empty database returns 0.
    if (names.empty()) return 0;
    std::string statements;
    for (const std::string& name : names) {
        if (!statements.empty()) statements += '\n';
        // Each name goes through quoteName, one statement per line, so two tables make a two-line
        // script.
        statements += kind.dropPrefix + UtilsSQLStatement::quoteName(name) + ";";
    }
    // All or none, with the connection's messages.
    const UtilsSQLCipher::TransactionWording<UtilsDropError> wording{
        kind.dropFailure, "Failed in executeSQL : ", CipherError::Case::execute, "Failed in executeSQL : "};
    return UtilsSQLCipher::runInTransaction(db, wording, true, [&] { UtilsSQLCipher::execute(db, statements); });
}

}  // namespace

namespace UtilsDrop {

std::vector<std::string> getTablesNames(SqliteConnection& db) { return listNames(db, tables); }
std::vector<std::string> getIndexesNames(SqliteConnection& db) { return listNames(db, indexes); }
std::vector<std::string> getTriggersNames(SqliteConnection& db) { return listNames(db, triggers); }
std::vector<std::string> getViewsNames(SqliteConnection& db) { return listNames(db, views); }

std::int64_t dropTables(SqliteConnection& db) { return dropKind(db, tables); }
std::int64_t dropIndexes(SqliteConnection& db) { return dropKind(db, indexes); }
std::int64_t dropTriggers(SqliteConnection& db) { return dropKind(db, triggers); }
std::int64_t dropViews(SqliteConnection& db) { return dropKind(db, views); }

std::int64_t dropAll(SqliteConnection& db) {
    const std::int64_t before = UtilsSQLCipher::totalChanges(db);
    // Failures of the kinds' drops and of preparing the VACUUM are re-raised as dropAllFailed;
    // other errors pass unchanged.
    const CasePrefix failures[] = {ErrorCase::anyOf<UtilsDropError>(), CipherError::Case::prepareSQL};
    rethrowAs<UtilsDropError>(Case::dropAllFailed, failures, [&] {
        // Dropping a table also drops its indexes and triggers in SQLite, so the later kinds find
        // only what is left. Each kind commits in its own transaction.
        for (const Kind* kind : {&tables, &indexes, &triggers, &views}) dropKind(db, *kind);
        UtilsSQLCipher::prepareSQL(db, "VACUUM;", {}, false, "no");
    });
    // The difference includes the changes of every kind and of the VACUUM.
    return UtilsSQLCipher::totalChanges(db) - before;
}

}  // namespace UtilsDrop
