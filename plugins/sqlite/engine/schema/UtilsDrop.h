#pragma once
// Lists and drops the user tables, indexes, triggers and views of an open
// connection. Stateless.
//
// Never listed or dropped: the table "sync_table" (exactly that name), tables
// whose names begin "_temp_" or "sqlite_", indexes and views whose names
// begin "sqlite_" (the engine's own). Tables and views come in descending
// root-page order. Every name read from the catalogue is quoted as an
// identifier in its DROP statement, so a name never runs as SQL.

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/EngineError.h"

#include <cstdint>
#include <string>
#include <vector>

enum class UtilsDropErrorCase {
    getTablesNamesFailed,
    getViewsNamesFailed,
    getIndexesNamesFailed,
    getTriggersNamesFailed,
    dropTablesFailed,
    dropViewsFailed,
    dropIndexesFailed,
    dropTriggersFailed,
    dropAllFailed,
};

struct UtilsDropErrorTraits {
    using Case = UtilsDropErrorCase;
    static constexpr std::string_view typeName = "UtilsDropError";
    static constexpr std::string_view caseNames[] = {
        "getTablesNamesFailed", "getViewsNamesFailed", "getIndexesNamesFailed",
        "getTriggersNamesFailed", "dropTablesFailed", "dropViewsFailed",
        "dropIndexesFailed", "dropTriggersFailed", "dropAllFailed",
    };
};

using UtilsDropError = EngineError<UtilsDropErrorTraits>;

namespace UtilsDrop {

// The names of one kind. A failed query fails with the kind's get case,
// message "Failed in selectSQL : " + the statement layer's message.
std::vector<std::string> getTablesNames(SqliteConnection& db);
std::vector<std::string> getIndexesNames(SqliteConnection& db);
std::vector<std::string> getTriggersNames(SqliteConnection& db);
std::vector<std::string> getViewsNames(SqliteConnection& db);

// Drops every object of one kind in one transaction (all or none) and
// returns the rows changed; 0 without running anything when there is none.
// A failure fails with the kind's drop case carrying the listing's message,
// or "Failed in executeSQL : " + " " + the statement's message (rolled back).
std::int64_t dropTables(SqliteConnection& db);
std::int64_t dropIndexes(SqliteConnection& db);
std::int64_t dropTriggers(SqliteConnection& db);
std::int64_t dropViews(SqliteConnection& db);

// Drops tables, indexes, triggers and views, then VACUUMs; returns the change
// counter's growth. Fails with dropAllFailed carrying the failed step's
// message; kinds dropped before the failure stay dropped.
std::int64_t dropAll(SqliteConnection& db);

}  // namespace UtilsDrop
