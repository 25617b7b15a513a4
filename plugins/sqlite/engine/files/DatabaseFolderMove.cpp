#include "plugins/sqlite/engine/files/DatabaseFolderMove.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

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
        removed = files->remove(path, error) || removed;
        throwIf(error, "removing " + path.filename().string());
    }
    if (removed) files->syncFolder(folder, error);
    throwIf(error, "syncing " + folder.filename().string());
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
    for (fs::path step = working; !step.empty(); step = step.parent_path()) {
        const FileStatus status = files->status(step, error);
        throwIf(error, "reading " + step.string());
        if (status.isDirectory()) break;
        if (status.exists()) throw std::system_error(std::make_error_code(std::errc::not_a_directory), step.string());
        missing.push_back(step);
        if (step == step.parent_path()) break;
    }
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        files->createDirectory(*step, error);
        throwIf(error, "creating " + step->string());
        // The folder's name survives a power cut before anything is put in it.
        files->syncFolder(DatabaseFileNames::folderOf(*step), error);
        throwIf(error, "syncing the folder of " + step->string());
    }
}

void moveDatabase(const fs::path& from, const fs::path& to) {
    if (!isRegularFile(to)) {
        DatabaseFileTransfer::transfer(from, to, DatabaseFileTransfer::Kind::move);
        return;
    }
    // Put there whole by an earlier start of this move: the copy left behind goes.
    std::vector<fs::path> left{from};
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        left.push_back(DatabaseFileNames::companionOf(from, suffix));
    }
    try {
        removeDurably(left, DatabaseFileNames::folderOf(from));
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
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
        if (!isRegularFile(from / database) && isRegularFile(to / database)) left.push_back(from / name);
    }
    try {
        removeDurably(left, from);
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
    }
}

void finish(const fs::path& working, const fs::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    files->rename(working, folder, error);
    throwIf(error, "naming " + folder.filename().string());
    files->syncFolder(DatabaseFileNames::folderOf(folder), error);
    throwIf(error, "syncing the folder of " + folder.filename().string());
}

}  // namespace DatabaseFolderMove
