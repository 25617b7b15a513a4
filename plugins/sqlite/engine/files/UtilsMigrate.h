// Migration of databases kept under other names or in other folders into the
// database folder, under names ending with "SQLite.db".
//
// What is migrated: with an empty name list every regular file of the folder
// whose name ends with ".db"; otherwise the regular files named in the list.
// Names holding "SQLite.db" are never touched, and a database's companions
// ("-wal", "-journal", "-shm") travel with it (never as databases of their
// own); a replaced target's go in the same replacement (DatabaseFileTransfer.h),
// so a stop leaves each database the old or the new one, whole.
// A database is migrated once a non-empty file stands at its target: the
// copy and the move leave it there, with what was written to it since, and
// take only the others (an empty target, which an open that never wrote
// leaves, is replaced); deleteOldDatabases removes the source of each
// migrated one, with its companions.
// "x.db" becomes "xSQLite.db", "x.db.db" "x.dbSQLite.db", a listed "notes"
// "notesSQLite.db".
#pragma once

#include "plugins/sqlite/engine/EngineError.h"

#include <filesystem>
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

// Copies into the location's folder what is not migrated yet; the sources stay.
void addSQLiteSuffix(const std::string& databaseLocation, const std::string& folderPath,
                     const std::vector<std::string>& dbNameList);

// Deletes the sources that addSQLiteSuffix selects, with their companions,
// each only while its target holds the same files as it (an unchanged
// copy): a target the app made or wrote since may lack the source's rows.
// Each deletion is recorded in the database folder first (DatabaseReplacement.h):
// a stop leaves the source whole or gone.
void deleteOldDatabases(const std::string& databaseLocation, const std::string& folderPath,
                        const std::vector<std::string>& dbNameList);

// Moves into the location's folder what is not migrated yet; the sources of
// the others stay for deleteOldDatabases.
void moveDatabasesAndAddSuffix(const std::string& databaseLocation, const std::string& folderPath,
                               const std::vector<std::string>& dbNameList);

// A database the migrations would take, as they select it.
struct MigrationFiles {
    std::filesystem::path source;  // in the folder to migrate from
    std::filesystem::path target;  // in the location's folder
    // A database stands at the target: the copy and the move keep it.
    bool migrated = false;
    // The target is the source's unchanged copy: deleteOldDatabases deletes
    // the source. Compared only when asked for (it reads both in full).
    bool copied = false;
};

// The databases the three operations above would take now; empty when a
// folder cannot be resolved or listed (the operation itself then fails).
std::vector<MigrationFiles> selectedFiles(const std::string& databaseLocation, const std::string& folderPath,
                                          const std::vector<std::string>& dbNameList, bool compareContents);

}  // namespace UtilsMigrate
