/*
 * Turns database location strings into folders of the app container and carries out file
 * operations inside them. getFolderURL is the root: it maps a location's first part to a container
 * folder and joins a checked sub-path, and getFilePath, fileExists and the location-based delete
 * and copy build on it. Failures print an engine line where shown and throw UtilsFileError, with
 * outer functions recasting inner cases into their own. createDatabaseLocation uses
 * moveAllDBSQLite and DatabaseFolderMove to fill a new folder outside Documents under a working
 * name before naming it.
 */
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/DatabaseFolderMove.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Case = UtilsFileError::Case;

// `second` is absent when nothing follows the first slash, and `first` is empty when the location
// holds only slashes or nothing.
struct LocationParts {
    std::string first;
    std::optional<std::string> second;
};

// Leading "/" skipped; the first part runs to the next "/", the second is
// everything after it (itself possibly holding "/").
LocationParts splitLocation(const std::string& location) {
    // Example: "/Library/sub/x" gives start 1 and slash 8, so first is "Library" and second
    // "sub/x". "Library/" gives "Library" with no second, and "" or "///" gives an empty first,
    // which getFolderURL then refuses.
    const auto start = location.find_first_not_of('/');
    if (start == std::string::npos) return {};
    const auto slash = location.find('/', start);
    if (slash == std::string::npos) return {location.substr(start), std::nullopt};
    std::string second = location.substr(slash + 1);
    if (second.empty()) return {location.substr(start, slash - start), std::nullopt};
    return {location.substr(start, slash - start), std::move(second)};
}

// Strips the trailing separator lexically_normal keeps, so "/base/sub/" becomes "/base/sub". The
// has_relative_path guard stops at a bare root such as "/", whose filename is also empty.
fs::path withoutTrailingSeparator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// getFolderURL passes either the first part or, for a bad sub-path, the whole location as the text
// shown.
[[noreturn]] void refuseFolder(const std::string& shown) {
    throw UtilsFileError(Case::getFolderURLFailed, "getFolderURL command failed : Folder '" + shown + "' not allowed");
}

// Takes the AppContainer member function to call, so the folder getters differ only in their
// message and case. With no current container it prints the message and throws that case.
fs::path containerFolder(fs::path (AppContainer::*folder)() const, const char* missingLine, Case failure) {
    auto container = AppContainer::current();
    if (!container) {
        printEngineLine(missingLine);
        throw UtilsFileError(failure);
    }
    return ((*container).*folder)();
}

std::string describe(const std::error_code& error) { return error.message(); }

// Empty paths count as absent, and the error code from exists is discarded, so a failed check is
// never reported to callers.
bool existsAt(const std::string& path) {
    std::error_code error;
    return !path.empty() && FileSystem::current()->exists(path, error);
}

// A rename is tried first, and only EXDEV (different file systems) switches to a copy followed by
// removeAll of the source. If the copy fails, the source stays and the copy's error is left in
// `error`.
void movePlatformItem(const std::string& from, const std::string& to, std::error_code& error) {
    const auto fileSystem = FileSystem::current();
    fileSystem->rename(from, to, error);
    if (error.value() != EXDEV) return;
    // Another file system: copy, then remove the original.
    error.clear();
    fileSystem->copy(from, to, error);
    if (!error) fileSystem->removeAll(from, error);
}

void copyPlatformItem(const std::string& from, const std::string& to, std::error_code& error) {
    FileSystem::current()->copy(from, to, error);
}

// Shared checks for moveFile and copyFileByPath, in order: both paths non-empty, then the source
// present, then an existing target. That target either ends the call with true (no overwrite) or
// is deleted first, a failed delete being recast to the caller's case. Success always answers
// true.
bool transferItem(const std::string& fromPath, const std::string& toPath, bool overwrite, const std::string& label,
                  Case failure, const std::function<void(const std::string&, const std::string&, std::error_code&)>& op) {
    if (fromPath.empty() || toPath.empty()) {
        printEngineLine("Error: " + label + " Failed paths count = 0");
        throw UtilsFileError(failure);
    }
    if (!existsAt(fromPath)) {
        printEngineLine("Error: " + label + " Failed pathName does not exist");
        throw UtilsFileError(failure);
    }
    if (existsAt(toPath)) {
        if (!overwrite) return true;
        try {
            UtilsFile::deleteFile(toPath);
        } catch (const UtilsFileError& error) {
            printEngineLine("Error: " + errorTextForm(error));
            throw UtilsFileError(failure);
        }
    }
    std::error_code error;
    op(fromPath, toPath, error);
    if (error) {
        printEngineLine("Error: " + describe(error));
        throw UtilsFileError(failure);
    }
    return true;
}

}  // namespace

namespace UtilsFile {

// Any ".." component is refused even when the path would stay inside, such as "a/../b". Names that
// normalize to nothing or "." (".", "./.") are refused, while "a/./b" is accepted.
bool isContainedRelativePath(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_path()) return false;
    for (const auto& component : path) {
        if (component == "..") return false;
    }
    const fs::path normal = path.lexically_normal();
    return !normal.empty() && normal != ".";
}

fs::path getDatabasesURL() {
    return containerFolder(&AppContainer::documentsFolder, "Error: getDatabasesURL did not find the document folder",
                           Case::getDatabasesURLFailed);
}

fs::path getApplicationURL() {
    return containerFolder(&AppContainer::applicationsFolder,
                           "Error: getApplicationURL did not find the application folder",
                           Case::getApplicationURLFailed);
}

fs::path getCacheURL() {
    return containerFolder(&AppContainer::cachesFolder, "Error: getCacheURL did not find the cache folder",
                           Case::getCacheURLFailed);
}

fs::path getLibraryURL() {
    return containerFolder(&AppContainer::libraryFolder, "Error: getApplicationURL did not find the library folder",
                           Case::getLibraryURLFailed);
}

fs::path getAssetsDatabasesPath() {
    return containerFolder(&AppContainer::assetsDatabasesFolder, "Error: getAssetsDatabasePath did not find app folder",
                           Case::getAssetsDatabasesPathFailed);
}

// The first part picks the base, and anything unlisted is refused. An optional sub-path must pass
// isContainedRelativePath and is joined below the base. Every failure leaves as
// getFolderURLFailed.
fs::path getFolderURL(const std::string& location) {
    fs::path documents;
    try {
        // This look-up runs before the first part is read, so a missing container fails every
        // location with the message getDatabasesURLFailed.
        documents = getDatabasesURL();
    } catch (const UtilsFileError&) {
        throw UtilsFileError(Case::getFolderURLFailed, "getDatabasesURLFailed");
    }
    const LocationParts parts = splitLocation(location);
    fs::path base;
    try {
        if (parts.first == "Applications") {
            try {
                base = getApplicationURL();
            } catch (const UtilsFileError&) {
                throw UtilsFileError(Case::getFolderURLFailed, "getApplicationURLFailed");
            }
        } else if (parts.first == "Library") {
            base = getLibraryURL();
        } else if (parts.first == "tmp") {
            auto container = AppContainer::current();
            if (!container) throw UtilsFileError(Case::getFolderURLFailed, "getDatabasesURLFailed");
            base = container->temporaryFolder();
        } else if (Ascii::equalsIgnoringCase(parts.first, "cache")) {
            base = getCacheURL();
        } else if (parts.first == "Documents" || parts.first == "default") {
            base = documents;
        } else {
            refuseFolder(parts.first);
        }
    } catch (const UtilsFileError& error) {
        // Cases already getFolderURLFailed (refusals, the Applications and tmp look-ups) pass
        // unchanged. Others, such as getLibraryURLFailed, are rewrapped with their generic
        // description.
        if (error.is(Case::getFolderURLFailed)) throw;
        throw UtilsFileError(Case::getFolderURLFailed,
                             "getFolderURL command failed : " + errorGenericDescription(error));
    }
    if (!parts.second) return base;
    if (!isContainedRelativePath(*parts.second)) refuseFolder(location);
    // Example: "Library/sub/" has second "sub/", which is accepted. library/"sub/" normalizes to
    // ".../sub/", and the trailing separator is then stripped to ".../sub".
    return withoutTrailingSeparator((base / *parts.second).lexically_normal());
}

fs::path getDatabaseLocationURL(const std::string& location) {
    return rethrowAs<UtilsFileError>(Case::getDatabaseLocationURLFailed, {Case::getFolderURLFailed},
                                     [&] { return getFolderURL(location); });
}

// Order: resolve the folder, return if a directory already stands there, and fail if something
// else does. Otherwise the folder is either created directly (Documents locations) or built under
// a working name with Documents' databases moved into it.
void createDatabaseLocation(const std::string& location) {
    const fs::path folder = rethrowAs<UtilsFileError>(Case::createDatabaseLocationFailed,
                                                      {ErrorCase::anyOf<UtilsFileError>()},
                                                      [&] { return getFolderURL(location); });
    const auto fileSystem = FileSystem::current();
    std::error_code error;
    // A folder under its own name is a finished move (or one that needs none).
    const FileStatus status = fileSystem->status(folder, error);
    if (status.isDirectory()) return;
    const auto platformFailure = [](const std::error_code& cause) {
        return UtilsFileError(Case::createDatabaseLocationFailed,
                              "CreateDatabaseLocation command failed : " + describe(cause));
    };
    if (!error && status.exists()) error = std::make_error_code(std::errc::not_a_directory);
    if (error) throw platformFailure(error);

    if (location.rfind("Documents", 0) == 0 || location.rfind("default", 0) == 0) {
        // Nothing moves into a folder inside Documents.
        fileSystem->createDirectories(folder, error);
        if (!error) {
            const bool isFolder = fileSystem->status(folder, error).isDirectory();
            if (!error && !isFolder) error = std::make_error_code(std::errc::not_a_directory);
        }
        if (error) throw platformFailure(error);
        if (!excludeFromBackup(folder, error)) throw platformFailure(error);
        return;
    }
    fs::path documents;
    try {
        documents = getDatabasesURL();
    } catch (const UtilsFileError&) {
        throw UtilsFileError(Case::createDatabaseLocationFailed, "getDatabasesURLFailed");
    }
    // Filled under its working name, then named: see DatabaseFolderMove.h.
    const fs::path working = DatabaseFolderMove::workingFolderOf(folder);
    try {
        // The working-folder and final-name steps report std::system_error, which is converted
        // here to createDatabaseLocationFailed with the platform description.
        DatabaseFolderMove::prepare(working);
    } catch (const std::system_error& failure) {
        throw platformFailure(failure.code());
    }
    if (!excludeFromBackup(working, error)) throw platformFailure(error);
    // A replacement a stop left recorded is finished before anything moves:
    // one of this move's in the working folder, and one made in Documents
    // before the setting came, whose files then move whole.
    DatabaseReplacements::completeInterrupted(documents);
    DatabaseReplacements::completeInterrupted(working);
    // Stops at the first database that fails to move; databases already moved stay in the working
    // folder.
    rethrowAs<UtilsFileError>(Case::createDatabaseLocationFailed, {Case::moveAllDBSQLiteFailed},
                              [&] { moveAllDBSQLite(documents, working); });
    try {
        DatabaseFolderMove::finish(working, folder);
    } catch (const std::system_error& failure) {
        throw platformFailure(failure.code());
    }
}

// A refused location and a name leaving the folder both become getFilePathFailed after a printed
// line. The joined path is not normalized.
std::string getFilePath(const std::string& location, const std::string& fileName) {
    fs::path folder;
    try {
        folder = getFolderURL(location);
    } catch (const UtilsFileError& error) {
        printEngineLine("Error: getFilePath Failed " + error.message());
        throw UtilsFileError(Case::getFilePathFailed);
    }
    if (!isContainedRelativePath(fileName)) {
        printEngineLine("Error: getFilePath Failed file name not allowed");
        throw UtilsFileError(Case::getFilePathFailed);
    }
    return (folder / fileName).string();
}

bool fileExists(const std::string& location, const std::string& fileName) {
    try {
        return existsAt(getFilePath(location, fileName));
    } catch (const UtilsFileError&) {
        return false;
    }
}

// With a suffix, dot-names are kept when they end with it, and an empty suffix keeps every name.
// Without one, only names starting with "." are dropped. Sorting is by byte value, so "B.db" comes
// before "a.db".
std::vector<std::string> getFileList(const std::string& folderPath, const std::optional<std::string>& suffix) {
    const auto fail = [](const std::error_code& error) {
        printEngineLine("Error: " + describe(error));
        return UtilsFileError(Case::getFileListFailed);
    };
    std::error_code error;
    std::vector<std::string> names = FileSystem::current()->list(folderPath, error);
    if (error) throw fail(error);
    std::erase_if(names, [&](const std::string& name) {
        return suffix ? !name.ends_with(*suffix) : name.starts_with('.');
    });
    std::sort(names.begin(), names.end());
    return names;
}

// Presence is judged by linkStatus, so a link is looked at itself. An empty or absent path answers
// false without error, and only a failed remove throws.
bool deleteFile(const std::string& path) {
    const auto fileSystem = FileSystem::current();
    std::error_code error;
    if (path.empty() || !fileSystem->linkStatus(path, error).exists()) return false;
    const bool removed = fileSystem->remove(path, error);
    if (error) {
        printEngineLine("Error: " + describe(error));
        printEngineLine("Error: deleteFileFailed");
        throw UtilsFileError(Case::deleteFileFailed);
    }
    return removed;
}

// Every failure, including a refused location or name, is reported as deleteFileFailed.
bool deleteFileInLocation(const std::string& fileName, const std::string& location) {
    try {
        return deleteFile(getFilePath(location, fileName));
    } catch (const UtilsFileError& error) {
        printEngineLine("Error: " + errorTextForm(error));
        throw UtilsFileError(Case::deleteFileFailed);
    }
}

bool deleteFileInFolder(const fs::path& folder, const std::string& fileName) {
    if (!isContainedRelativePath(fileName)) throw UtilsFileError(Case::deleteFileFailed);
    return deleteFile((folder / fileName).string());
}

bool moveFile(const std::string& fromPath, const std::string& toPath, bool overwrite) {
    return transferItem(fromPath, toPath, overwrite, "MoveFile", Case::moveFileFailed, movePlatformItem);
}

bool copyFileByPath(const std::string& fromPath, const std::string& toPath, bool overwrite) {
    return transferItem(fromPath, toPath, overwrite, "CopyFilePath", Case::copyFileFailed, copyPlatformItem);
}

// Only regular files whose names end with "SQLite.db" are moved, in sorted order; folders and
// links are skipped. The first failed move throws, leaving earlier moves done. Leftover companions
// are removed only after every database has moved.
void moveAllDBSQLite(const fs::path& fromFolder, const fs::path& toFolder) {
    std::vector<std::string> names;
    try {
        names = getFileList(fromFolder.string(), std::string("SQLite.db"));
    } catch (const UtilsFileError&) {
        throw UtilsFileError(Case::moveAllDBSQLiteFailed, "getFileList command failed :");
    }
    for (const std::string& name : names) {
        std::error_code error;
        if (!FileSystem::current()->linkStatus(fromFolder / name, error).isRegular()) continue;
        try {
            DatabaseFolderMove::moveDatabase(fromFolder / name, toFolder / name);
        } catch (const UtilsFileError&) {
            throw UtilsFileError(Case::moveAllDBSQLiteFailed, "moveFile command failed :");
        }
    }
    DatabaseFolderMove::removeCompanionsLeftBehind(fromFolder, toFolder);
}

// An existing target is removed by its file name resolved in the location's folder, not by toPath
// itself. The move then runs with overwrite. Any failure becomes renameFileFailed.
void renameFile(const std::string& fromPath, const std::string& toPath, const std::string& location) {
    try {
        if (existsAt(toPath)) deleteFileInLocation(fs::path(toPath).filename().string(), location);
        moveFile(fromPath, toPath, true);
    } catch (const UtilsFileError& error) {
        printEngineLine("Error: " + errorTextForm(error));
        throw UtilsFileError(Case::renameFileFailed);
    }
}

// Both names are resolved in the same location, and the copy always overwrites. A getFilePath
// failure prints a shorter line, since getFilePath printed its own.
bool copyFile(const std::string& fromName, const std::string& toName, const std::string& location) {
    try {
        const std::string fromPath = getFilePath(location, fromName);
        const std::string toPath = getFilePath(location, toName);
        return copyFileByPath(fromPath, toPath, true);
    } catch (const UtilsFileError& error) {
        printEngineLine(error.is(Case::getFilePathFailed) ? std::string("Error: getFilePath Failed")
                                                          : "Error: " + errorTextForm(error));
        throw UtilsFileError(Case::copyFileFailed);
    }
}

}  // namespace UtilsFile
