/*
 * Carries out the steps of moving the app's databases into a new folder under a working name.
 * prepare creates the working folder and any missing parents, and makes each name durable.
 * moveDatabase brings each database in, or drops a leftover source that matches the copy already
 * there. removeCompanionsLeftBehind clears companions whose database has already moved, and finish
 * renames the working folder to its own name. Each step that changes a folder syncs that folder,
 * so a stop leaves either the working folder or the finished one. reportMovesForOtherLocations
 * only logs working folders that were made for another location setting.
 */
#include "plugins/sqlite/engine/files/DatabaseFolderMove.h"

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileComparison.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

using FileSteps::throwIf;
using FileSteps::isRegularFile;

namespace {

// The database a companion's name belongs to ("xSQLite.db" for "xSQLite.db-wal"), or "".
std::string databaseOfCompanion(const std::string& name) {
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        if (!name.ends_with(suffix)) continue;
        std::string database = name.substr(0, name.size() - suffix.size());
        // The first suffix that matches decides the result. A companion whose remaining name lacks
        // the plugin's SQLite suffix yields "", so files not named as the plugin's databases are
        // never picked.
        return database.ends_with(DatabaseFileNames::sqliteSuffix) ? database : std::string();
    }
    return {};
}

// Removes the files, then makes their removal durable; the first failure throws.
void removeDurably(const std::vector<fs::path>& paths, const fs::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    bool removed = false;
    for (const fs::path& path : paths) {
        // The || keeps removed true once any removal reports a file gone, so the folder is synced
        // only when something was actually removed.
        removed = files->remove(path, error) || removed;
        throwIf(error, "removing " + path.filename().string());
    }
    if (removed) files->syncFolder(folder, error);
    throwIf(error, "syncing " + folder.filename().string());
}

// A path as a log line names it: from the app's home folder when inside it.
std::string shown(const fs::path& path) {
    const auto container = AppContainer::current();
    if (!container) return path.string();
    const fs::path relative = path.lexically_normal().lexically_relative(container->homeFolder().lexically_normal());
    // A result that is empty or starts with ".." lies outside the home folder, so the full path is
    // shown instead.
    if (relative.empty() || *relative.begin() == "..") return path.string();
    return relative.string();
}

// The folder a working folder is named into (".pellora.db.moving" gives "db").
fs::path namedFolderOf(const fs::path& working) {
    std::string name = working.filename().string();
    // A name that isFolderMove does not accept comes back unchanged. Otherwise the prefix and
    // suffix are cut by their lengths.
    if (!ReservedNames::isFolderMove(name)) return working;
    name = name.substr(ReservedNames::temporaryPrefix.size());
    name.resize(name.size() - ReservedNames::folderMoveSuffix.size());
    return working.parent_path() / name;
}

}  // namespace

namespace DatabaseFolderMove {

fs::path workingFolderOf(const fs::path& folder) {
    return folder.parent_path() / ReservedNames::folderMoveName(folder.filename().string());
}

void prepare(const fs::path& working) {
    const auto files = FileSystem::current();
    std::error_code error;
    std::vector<fs::path> missing;
    // Walks upward until it reaches an existing directory, collecting each missing step on the
    // way. An existing non-directory throws not_a_directory.
    for (fs::path step = working; !step.empty(); step = step.parent_path()) {
        const FileStatus status = files->status(step, error);
        throwIf(error, "reading " + step.string());
        if (status.isDirectory()) break;
        if (status.exists()) throw std::system_error(std::make_error_code(std::errc::not_a_directory), step.string());
        missing.push_back(step);
        // The root is its own parent, so this stops the walk when nothing above the working folder
        // exists. A relative path instead ends with an empty parent.
        if (step == step.parent_path()) break;
    }
    // Folders are created top-down, the reverse of the order they were collected in, because each
    // one needs its parent.
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        files->createDirectory(*step, error);
        throwIf(error, "creating " + step->string());
        // The folder's name survives a power cut before anything is put in it.
        files->syncFolder(DatabaseFileNames::folderOf(*step), error);
        throwIf(error, "syncing the folder of " + step->string());
    }
}

void moveDatabase(const fs::path& from, const fs::path& to) {
    // No database stands at the target yet, so this is a plain move with its companions.
    if (!isRegularFile(to)) {
        DatabaseFileTransfer::transfer(from, to, DatabaseFileTransfer::Kind::move);
        return;
    }
    // A database already stands at the target. The source goes only if it is a byte-for-byte copy
    // with the same companions.
    if (!DatabaseFileComparison::isUnchangedCopy(from, to)) {
        printEngineLine("Database folder move: " + shown(from) + " is kept, as it differs from the database moved " +
                        "before to " + shown(namedFolderOf(DatabaseFileNames::folderOf(to)) / to.filename()));
        return;
    }
    // Put there whole by an earlier start of this move: the copy left behind goes.
    std::vector<fs::path> left{from};
    // Every companion suffix is listed, not only the ones present.
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        left.push_back(DatabaseFileNames::companionOf(from, suffix));
    }
    try {
        removeDurably(left, DatabaseFileNames::folderOf(from));
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        // Removal failures surface as the same moveFileFailed case a move would throw.
        throw UtilsFileError(UtilsFileError::Case::moveFileFailed);
    }
}

void removeCompanionsLeftBehind(const fs::path& from, const fs::path& to) {
    const auto files = FileSystem::current();
    std::error_code error;
    std::vector<fs::path> left;
    for (const std::string& name : files->list(from, error)) {
        const std::string database = databaseOfCompanion(name);
        if (database.empty() || !isRegularFile(from / name)) continue;
        // A companion is removed only when its database has left from and stands in to. A
        // companion whose database is still in from is kept.
        if (!isRegularFile(from / database) && isRegularFile(to / database)) left.push_back(from / name);
    }
    try {
        // Failures are only logged, so a leftover companion does not stop the move.
        removeDurably(left, from);
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
    }
}

void finish(const fs::path& working, const fs::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    // This rename is the point where the move counts as finished. The sync of the parent folder
    // makes the new name durable.
    files->rename(working, folder, error);
    throwIf(error, "naming " + folder.filename().string());
    files->syncFolder(DatabaseFileNames::folderOf(folder), error);
    throwIf(error, "syncing the folder of " + folder.filename().string());
}

void reportMovesForOtherLocations(const std::optional<std::string>& location) {
    const auto container = AppContainer::current();
    if (!container) return;
    std::vector<fs::path> places = container->appDataFolders();
    // Working folders stand beside their folder, so each app folder and the applications folder
    // are searched.
    places.push_back(container->applicationsFolder());
    std::optional<fs::path> own;
    if (location) {
        try {
            const fs::path folder = UtilsFile::getFolderURL(*location);
            // own is the working folder this load itself uses. It is skipped below, since this
            // load completes it.
            own = workingFolderOf(folder).lexically_normal();
            places.push_back(folder.parent_path());
        } catch (const UtilsFileError&) {
            // The set-up reports a location it cannot resolve.
        }
    }
    const auto files = FileSystem::current();
    std::set<fs::path> looked;
    for (const fs::path& place : places) {
        // Places are compared in normal form, so a folder listed twice, such as the load's parent
        // folder matching an app folder, is searched once.
        if (!looked.insert(place.lexically_normal()).second) continue;
        std::error_code error;  // a folder that is not there holds none
        for (const std::string& name : files->list(place, error)) {
            const fs::path found = (place / name).lexically_normal();
            if (!ReservedNames::isFolderMove(name) || found == own) continue;
            // A working name that is not a directory is skipped; linkStatus does not follow a
            // link.
            if (!files->linkStatus(found, error).isDirectory()) continue;
            printEngineLine("Database folder move: a move into another folder than this load's was stopped; its "
                            "databases wait in " + shown(found) +
                            " until a load with that folder's \"iosDatabaseLocation\" completes it");
        }
    }
}

}  // namespace DatabaseFolderMove
