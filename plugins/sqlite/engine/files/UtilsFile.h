#pragma once
// The database plugin's file layer: database locations ("Documents",
// "Library/sub", "cache", ...) turned into folders of the app container, and
// the file operations on database files. Stateless; other headers add more
// functions to the namespace (shipped assets, archives).
//
// Folders are std::filesystem::path values, plain paths are std::string.
// Names and sub-folders that come from outside are resolved inside their base
// folder: absolute paths and ".." components are refused.

#include "plugins/sqlite/engine/EngineError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class UtilsFileErrorCase {
    // cases with a message
    copyFromAssetToDatabaseFailed,
    unzipToDatabaseFailed,
    getFolderURLFailed,
    moveAllDBSQLiteFailed,
    createDatabaseLocationFailed,
    getDatabaseLocationURLFailed,
    // cases without a message
    getFilePathFailed,
    copyFileFailed,
    moveFileFailed,
    renameFileFailed,
    deleteFileFailed,
    getAssetsDatabasesPathFailed,
    getDatabasesURLFailed,
    getApplicationURLFailed,
    getCacheURLFailed,
    getLibraryURLFailed,
    getFileListFailed,
    copyFromNamesFailed,
};

struct UtilsFileErrorTraits {
    using Case = UtilsFileErrorCase;
    static constexpr std::string_view typeName = "UtilsFileError";
    static constexpr std::string_view caseNames[] = {
        "copyFromAssetToDatabaseFailed", "unzipToDatabaseFailed", "getFolderURLFailed",
        "moveAllDBSQLiteFailed", "createDatabaseLocationFailed", "getDatabaseLocationURLFailed",
        "getFilePathFailed", "copyFileFailed", "moveFileFailed", "renameFileFailed",
        "deleteFileFailed", "getAssetsDatabasesPathFailed", "getDatabasesURLFailed",
        "getApplicationURLFailed", "getCacheURLFailed", "getLibraryURLFailed",
        "getFileListFailed", "copyFromNamesFailed",
    };
};

using UtilsFileError = EngineError<UtilsFileErrorTraits>;

namespace UtilsFile {

// Folder look-ups in the current app container (see AppContainer.h).
std::filesystem::path getDatabasesURL();
std::filesystem::path getApplicationURL();
std::filesystem::path getCacheURL();
std::filesystem::path getLibraryURL();
// The bundle's "public/assets/databases".
std::filesystem::path getAssetsDatabasesPath();

// Folder of a database location; getFolderURLFailed when refused.
std::filesystem::path getFolderURL(const std::string& location);
// As getFolderURL, failing with getDatabaseLocationURLFailed.
std::filesystem::path getDatabaseLocationURL(const std::string& location);
// Creates the location's folder once; moves Documents' "*SQLite.db" files,
// each with its companions, into a new folder outside Documents. The new
// folder is filled under a working name and named after the last file, so a
// move stopped part-way is completed by the next call (DatabaseFolderMove.h);
// a folder under its own name is left as it is.
void createDatabaseLocation(const std::string& location);

// Path of a file in the location's folder; getFilePathFailed when the
// location is refused or the name would leave the folder.
std::string getFilePath(const std::string& location, const std::string& fileName);
bool fileExists(const std::string& location, const std::string& fileName);

// Entry names of a folder, sorted: with a suffix those ending with it,
// without one those not beginning with ".".
std::vector<std::string> getFileList(const std::string& folderPath,
                                     const std::optional<std::string>& suffix = std::nullopt);

// True when something was removed, false when nothing was there.
bool deleteFile(const std::string& path);
bool deleteFileInLocation(const std::string& fileName, const std::string& location);
bool deleteFileInFolder(const std::filesystem::path& folder, const std::string& fileName);

// With overwrite false and a target present, nothing happens and the answer is true.
bool moveFile(const std::string& fromPath, const std::string& toPath, bool overwrite);
bool copyFileByPath(const std::string& fromPath, const std::string& toPath, bool overwrite);
// Moves every "*SQLite.db" file of the folder with its companions
// (DatabaseFileTransfer.h). A database already in the target folder is kept
// and its copy in the source folder removed, as are companions left in the
// source folder whose database stands in the target folder
// (DatabaseFolderMove::moveDatabase).
void moveAllDBSQLite(const std::filesystem::path& fromFolder, const std::filesystem::path& toFolder);
void renameFile(const std::string& fromPath, const std::string& toPath, const std::string& location);
bool copyFile(const std::string& fromName, const std::string& toName, const std::string& location);

// True when `name` is a relative path that stays inside the folder it is
// appended to (not empty, not absolute, no ".." component, no NUL).
bool isContainedRelativePath(const std::string& name);

}  // namespace UtilsFile
