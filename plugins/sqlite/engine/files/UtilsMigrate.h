// Migration of databases kept under other names or in other folders into the
// database folder, under names ending with "SQLite.db".
//
// What is migrated: with an empty name list every regular file of the folder
// whose name ends with ".db"; otherwise the regular files named in the list.
// Names holding "SQLite.db" are never touched, and a database's "-wal" and
// "-journal" files travel with it (never as databases of their own).
// "x.db" becomes "xSQLite.db", "x.db.db" "x.dbSQLite.db", a listed "notes"
// "notesSQLite.db".
#pragma once

#include "plugins/sqlite/engine/EngineError.h"

#include <string>
#include <vector>

enum class UtilsMigrateErrorCase { addSQLiteSuffix, getMigratableList, deleteOldDatabases, moveDatabasesAndAddSuffix };

struct UtilsMigrateErrorTraits {
    using Case = UtilsMigrateErrorCase;
    static constexpr std::string_view typeName = "UtilsMigrateError";
    static constexpr std::string_view caseNames[] = {
        "addSQLiteSuffix", "getMigratableList", "deleteOldDatabases", "moveDatabasesAndAddSuffix",
    };
};

using UtilsMigrateError = EngineError<UtilsMigrateErrorTraits>;

namespace UtilsMigrate {

// Every entry name of the folder that does not begin with ".".
std::vector<std::string> getMigratableList(const std::string& folderPath);

// Copies into the location's folder; the sources stay.
void addSQLiteSuffix(const std::string& databaseLocation, const std::string& folderPath,
                     const std::vector<std::string>& dbNameList);

// Deletes the sources that addSQLiteSuffix migrates, each only once its copy
// (and the copy of each of its companions) exists in the location's folder.
void deleteOldDatabases(const std::string& databaseLocation, const std::string& folderPath,
                        const std::vector<std::string>& dbNameList);

// Moves into the location's folder.
void moveDatabasesAndAddSuffix(const std::string& databaseLocation, const std::string& folderPath,
                               const std::vector<std::string>& dbNameList);

}  // namespace UtilsMigrate
