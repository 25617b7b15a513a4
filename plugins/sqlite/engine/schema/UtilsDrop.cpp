#include "plugins/sqlite/engine/schema/UtilsDrop.h"

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

namespace {

using Case = UtilsDropError::Case;
using CipherError = UtilsSQLCipherError;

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
const Kind indexes{R"(SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite\_%' ESCAPE '\';)",
                   "DROP INDEX IF EXISTS ", Case::getIndexesNamesFailed, Case::dropIndexesFailed};
const Kind triggers{"SELECT name FROM sqlite_master WHERE type='trigger';", "DROP TRIGGER IF EXISTS ",
                    Case::getTriggersNamesFailed, Case::dropTriggersFailed};
const Kind views{
    R"(SELECT name FROM sqlite_master WHERE type='view' AND name NOT LIKE 'sqlite\_%' ESCAPE '\' ORDER BY rootpage DESC;)",
    "DROP VIEW IF EXISTS ", Case::getViewsNamesFailed, Case::dropViewsFailed};

std::int64_t totalChanges(Database& db) { return db.mDb ? sqlite3_total_changes64(db.mDb.get()) : 0; }

// The connection's read, with the connection's message for a failed query.
std::vector<std::string> listNames(Database& db, const Kind& kind) {
    BridgeArray rows;
    try {
        rows = UtilsSQLCipher::querySQL(db, kind.query, {});
    } catch (const CipherError& error) {
        if (!error.is(CipherError::Case::querySQL)) throw;
        throw UtilsDropError(kind.listingFailure, "Failed in selectSQL : " + error.message());
    }
    std::vector<std::string> names;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (const BridgeValue* name = rows[i].find("name"); name != nullptr && name->isString()) {
            names.push_back(*name->getString());
        }
    }
    return names;
}

// Runs the statements in one transaction, rolled back when one fails, with
// the connection's messages; returns the rows changed.
std::int64_t executeInTransaction(Database& db, const std::string& statements, Case failure) {
    const std::string prefix = "Failed in executeSQL : ";
    const std::int64_t before = totalChanges(db);
    try {
        UtilsSQLCipher::beginTransaction(db);
    } catch (const CipherError& error) {
        if (!error.is(CipherError::Case::beginTransaction)) throw;
        throw UtilsDropError(failure, prefix + " " + error.message());
    }
    try {
        UtilsSQLCipher::execute(db, statements);
    } catch (const CipherError& error) {
        if (!error.is(CipherError::Case::execute)) throw;
        try {
            UtilsSQLCipher::rollbackTransaction(db);
        } catch (const CipherError& rollback) {
            if (!rollback.is(CipherError::Case::rollbackTransaction)) throw;
            throw UtilsDropError(failure, prefix + " rollback: " + rollback.message() + " " + error.message());
        }
        throw UtilsDropError(failure, prefix + " " + error.message());
    }
    const std::int64_t changes = totalChanges(db) - before;
    try {
        UtilsSQLCipher::commitTransaction(db);
    } catch (const CipherError& error) {
        if (!error.is(CipherError::Case::commitTransaction)) throw;
        try {
            UtilsSQLCipher::rollbackTransaction(db);
        } catch (const CipherError&) {
            // The commit's failure is the one to report.
        }
        throw UtilsDropError(failure, prefix + error.message());
    }
    return changes;
}

std::int64_t dropKind(Database& db, const Kind& kind) {
    std::vector<std::string> names;
    try {
        names = listNames(db, kind);
    } catch (const UtilsDropError& error) {
        throw UtilsDropError(kind.dropFailure, error.message());
    }
    if (names.empty()) return 0;
    std::string statements;
    for (const std::string& name : names) {
        if (!statements.empty()) statements += '\n';
        statements += kind.dropPrefix + UtilsSQLStatement::quoteName(name) + ";";
    }
    return executeInTransaction(db, statements, kind.dropFailure);
}

}  // namespace

namespace UtilsDrop {

std::vector<std::string> getTablesNames(Database& db) { return listNames(db, tables); }
std::vector<std::string> getIndexesNames(Database& db) { return listNames(db, indexes); }
std::vector<std::string> getTriggersNames(Database& db) { return listNames(db, triggers); }
std::vector<std::string> getViewsNames(Database& db) { return listNames(db, views); }

std::int64_t dropTables(Database& db) { return dropKind(db, tables); }
std::int64_t dropIndexes(Database& db) { return dropKind(db, indexes); }
std::int64_t dropTriggers(Database& db) { return dropKind(db, triggers); }
std::int64_t dropViews(Database& db) { return dropKind(db, views); }

std::int64_t dropAll(Database& db) {
    const std::int64_t before = totalChanges(db);
    try {
        for (const Kind* kind : {&tables, &indexes, &triggers, &views}) dropKind(db, *kind);
    } catch (const UtilsDropError& error) {
        throw UtilsDropError(Case::dropAllFailed, error.message());
    }
    try {
        UtilsSQLCipher::prepareSQL(db, "VACUUM;", {}, false, "no");
    } catch (const CipherError& error) {
        if (!error.is(CipherError::Case::prepareSQL)) throw;
        throw UtilsDropError(Case::dropAllFailed, error.message());
    }
    return totalChanges(db) - before;
}

}  // namespace UtilsDrop
