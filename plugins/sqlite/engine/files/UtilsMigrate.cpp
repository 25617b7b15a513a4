/*
 * Carries out the migrations that UtilsMigrate.h declares. Each operation resolves its locations
 * to folders through UtilsFile::getFolderURL, turning that layer's folder failure into the
 * operation's own case. It then requires the folder to migrate from to be a directory and turns
 * its listing into name and target pairs with selectMigrations. The copy and the move share
 * transferSelected, which skips every target that isMigrated and hands the rest to
 * DatabaseFileTransfer. deleteOldDatabases instead removes a source only when isUnchangedCopy
 * confirms its target, through a DatabaseReplacement rooted in the database folder. selectedFiles
 * runs the same selection without changing anything and returns what it gathered before any engine
 * error.
 */
#include "plugins/sqlite/engine/files/UtilsMigrate.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Url.h"
#include "plugins/sqlite/engine/files/DatabaseFileComparison.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

using DatabaseFileComparison::isUnchangedCopy;
using FileSteps::isRegularFile;

namespace {

using Case = UtilsMigrateError::Case;

// One selected source: the bare name as listed and the suffixed name that withSQLiteSuffix gives
// it, each joined to its own folder by the caller.
struct Migration {
    std::string name;    // in the folder to migrate from
    std::string target;  // in the database folder
};

// Only getFolderURLFailed is translated; any other UtilsFileError passes unchanged. A given
// message replaces the error's own text, which getMigratableList uses to report just
// "getFolderURLFailed".
fs::path resolveFolder(const std::string& location, Case operation, const std::optional<std::string>& message = {}) {
    try {
        return UtilsFile::getFolderURL(location);
    } catch (const UtilsFileError& error) {
        if (!error.is(UtilsFileError::Case::getFolderURLFailed)) throw;
        throw UtilsMigrateError(operation, message.value_or(error.message()));
    }
}

// The status error code is ignored, so a missing path, an unreadable one and a path that is a
// plain file all fail the same way, naming the folder as a file URL.
void requireFolder(const fs::path& folder, Case operation, const std::string& prefix) {
    std::error_code error;
    if (!FileSystem::current()->status(folder, error).isDirectory())
        throw UtilsMigrateError(operation, prefix + " command failed : Folder '" +
                                               Url::fileUrl(folder.string()).absoluteString() + "' not found");
}

std::vector<Migration> selectMigrations(const fs::path& folder, const std::vector<std::string>& nameList,
                                        Case operation) {
    std::vector<std::string> listing;
    try {
        // With no names given, the listing is asked only for ".db" entries; with names, everything
        // is listed and the list filters it below.
        listing = nameList.empty() ? UtilsFile::getFileList(folder.string(), std::string(".db"))
                                   : UtilsFile::getFileList(folder.string());
    } catch (const UtilsFileError&) {
        throw UtilsMigrateError(operation, "getFileListFailed");
    }
    std::vector<Migration> selected;
    for (const auto& name : listing) {
        // The suffix is searched anywhere in the name, not only at its end, so "xSQLite.db.bak" is
        // skipped too. Companions are skipped because they travel with their database.
        if (name.find(DatabaseFileNames::sqliteSuffix) != std::string::npos || DatabaseFileNames::isCompanionName(name)) continue;
        // Matching is by exact name; a listed name the folder lacks is simply not selected,
        // without an error.
        if (!nameList.empty() && std::find(nameList.begin(), nameList.end(), name) == nameList.end()) continue;
        // Anything that is not a regular file, a folder for one, is passed over even when it is
        // listed by name.
        if (!isRegularFile(folder / name)) continue;
        selected.push_back({name, DatabaseFileNames::withSQLiteSuffix(name)});
    }
    return selected;
}

// Migrated: a database stands at the target. Its companions need not: a
// close checkpoints the log into the file and removes it. An empty file
// (what an open that never wrote leaves) holds nothing and is not one.
bool isMigrated(const fs::path& target) {
    std::error_code error;
    // linkStatus does not follow a link, so a link at the target counts as not migrated. A missing
    // target gives a non-regular status and also counts as not migrated.
    const FileStatus status = FileSystem::current()->linkStatus(target, error);
    return status.isRegular() && status.size > 0;
}

using TransferFailure = std::function<UtilsMigrateError(const Migration&, const std::exception&)>;

// Transfers every selected database of the folder, with its companions, to
// the database folder under its suffixed name; `failure` words a failed one.
void transferSelected(const std::string& databaseLocation, const std::string& folderPath,
                      const std::vector<std::string>& names, Case operation, const std::string& label,
                      DatabaseFileTransfer::Kind kind, const TransferFailure& failure) {
    // The database folder is resolved before the source folder, so a bad location fails first.
    const fs::path databaseFolder = resolveFolder(databaseLocation, operation);
    const fs::path folder = resolveFolder(folderPath, operation);
    requireFolder(folder, operation, label);
    // The selection is made once, up front. The first failed transfer stops the loop, and the
    // databases transferred before it stay where they went.
    for (const auto& migration : selectMigrations(folder, names, operation)) {
        // The copy made before, and what was written to it since, is kept.
        if (isMigrated(databaseFolder / migration.target)) continue;
        try {
            DatabaseFileTransfer::transfer(folder / migration.name, databaseFolder / migration.target, kind);
        } catch (const std::exception& error) {
            // The operation's callback words the error. Only the move uses the caught exception's
            // text.
            throw failure(migration, error);
        }
    }
}

}  // namespace

namespace UtilsMigrate {

std::vector<std::string> getMigratableList(const std::string& folderPath) {
    const fs::path folder = resolveFolder(folderPath, Case::getMigratableList, "getFolderURLFailed");
    requireFolder(folder, Case::getMigratableList, "getMigratableList");
    try {
        // The full listing, without the ".db" filter or the suffix and companion skips that
        // selectMigrations applies.
        return UtilsFile::getFileList(folder.string());
    } catch (const UtilsFileError&) {
        throw UtilsMigrateError(Case::getMigratableList, "getFileListFailed");
    }
}

void addSQLiteSuffix(const std::string& databaseLocation, const std::string& folderPath,
                     const std::vector<std::string>& dbNameList) {
    transferSelected(
        databaseLocation, folderPath, dbNameList, Case::addSQLiteSuffix, "addSQLiteSuffix",
        DatabaseFileTransfer::Kind::copy,
        [](const Migration& migration, const std::exception&) {
            // The line is printed before the error is built, so it appears even if a caller
            // catches the error.
            printEngineLine("Error: copyFile Failed");
            return UtilsMigrateError(Case::addSQLiteSuffix, "addSQLiteSuffix command failed : Failed in copy '" +
                                                                migration.name + "' to '" + migration.target + "'");
        });
}

void deleteOldDatabases(const std::string& databaseLocation, const std::string& folderPath,
                        const std::vector<std::string>& dbNameList) {
    const fs::path folder = resolveFolder(folderPath, Case::deleteOldDatabases);
    // Unlike transferSelected, this resolves and checks the source folder before the database
    // folder.
    requireFolder(folder, Case::deleteOldDatabases, "addSQLiteSuffix");
    const fs::path databaseFolder = resolveFolder(databaseLocation, Case::deleteOldDatabases);
    for (const auto& migration : selectMigrations(folder, dbNameList, Case::deleteOldDatabases)) {
        const fs::path from = folder / migration.name;
        // A source whose target is missing, differs or was written since is kept, and the loop
        // moves on to the next one.
        if (!isUnchangedCopy(from, databaseFolder / migration.target)) continue;
        // Recorded first: a stop leaves the source whole or gone, never without its log.
        try {
            // The removal is recorded in the database folder before carryOut performs it.
            DatabaseReplacement removal(databaseFolder);
            removal.removeAfterwards(from);
            removal.carryOut();
        } catch (const std::system_error& failure) {
            printEngineLine(std::string("Error: ") + failure.what());
            printEngineLine("Error: deleteFileFailed");
            throw UtilsMigrateError(Case::deleteOldDatabases, "deleteFileFailed");
        }
    }
}

std::vector<MigrationFiles> selectedFiles(const std::string& databaseLocation, const std::string& folderPath,
                                          const std::vector<std::string>& dbNameList, bool compareContents) {
    std::vector<MigrationFiles> files;
    try {
        const fs::path databaseFolder = UtilsFile::getFolderURL(databaseLocation);
        const fs::path folder = UtilsFile::getFolderURL(folderPath);
        std::error_code error;
        // No requireFolder here: a source folder that is missing or not a directory gives an empty
        // result instead of an error.
        if (!FileSystem::current()->status(folder, error).isDirectory()) return files;
        for (const auto& migration : selectMigrations(folder, dbNameList, Case::getMigratableList)) {
            const fs::path source = folder / migration.name;
            const fs::path target = databaseFolder / migration.target;
            // The && keeps both files from being read in full unless compareContents is set;
            // migrated and copied are worked out independently.
            files.push_back({source, target, isMigrated(target), compareContents && isUnchangedCopy(source, target)});
        }
    } catch (const EngineErrorBase&) {
        // The migration itself reports what went wrong.
    }
    return files;
}

void moveDatabasesAndAddSuffix(const std::string& databaseLocation, const std::string& folderPath,
                               const std::vector<std::string>& dbNameList) {
    transferSelected(
        databaseLocation, folderPath, dbNameList, Case::moveDatabasesAndAddSuffix, "moveDatabasesAndAddSuffix",
        DatabaseFileTransfer::Kind::move,
        [](const Migration&, const std::exception& error) {
            // The message carries the transfer's own description of the failure, not the file
            // names.
            return UtilsMigrateError(Case::moveDatabasesAndAddSuffix,
                                     "moveDatabasesAndAddSuffix command failed : " + errorGenericDescription(error));
        });
}

}  // namespace UtilsMigrate
