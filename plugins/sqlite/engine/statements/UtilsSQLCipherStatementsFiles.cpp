// Removal and restoration of database files beside an open connection's file.
#include <filesystem>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/sqlcipher/DatabaseBackup.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace UtilsSQLCipher {
namespace {

namespace fs = std::filesystem;
using Error = UtilsSQLCipherError;
using Case = UtilsSQLCipherError::Case;

// The location's folder; a refusal becomes the operation's case behind its prefix.
fs::path folderOf(const std::string& location, Case errorCase, const std::string& prefix) {
    // The location is resolved before the file name is checked, so a bad location is reported
    // first. Only the getFolderURLFailed case is mapped to the caller's case (deleteBackupDB,
    // restoreDB or deleteDB), with the caller's prefix.
    return rethrowAs<Error>(errorCase, {{UtilsFileError::Case::getFolderURLFailed, prefix}},
                            [&] { return UtilsFile::getFolderURL(location); });
}

// A name from outside names a file in the folder, never a path out of it.
void requirePlainName(const std::string& fileName, Case errorCase, const std::string& prefix) {
    const fs::path name(fileName);
    // Each test blocks a different path out of the folder. has_parent_path catches "sub/x.db" and
    // "../x.db", and is_absolute catches a rooted path. "." and ".." are named outright because
    // they have no parent path, yet they would name the folder itself or its parent.
    if (fileName.empty() || name.has_parent_path() || name.is_absolute() || fileName == "." || fileName == "..") {
        throw Error(errorCase, prefix + fileName + " is not a file name");
    }
}

bool fileExists(const fs::path& path) {
    // The error code is not looked at: only the boolean answer decides.
    std::error_code ignored;
    return FileSystem::current()->exists(path, ignored);
}

}  // namespace

void deleteBackupDB(const std::string& databaseLocation, const std::string& fileName) {
    const std::string prefix = "Error: deleteBackupDB: ";
    const fs::path folder = folderOf(databaseLocation, Case::deleteBackupDB, prefix);
    requirePlainName(fileName, Case::deleteBackupDB, prefix);
    // The backup's path comes from backupOf applied to the database's own path. The messages spell
    // it as "backup-" followed by the name.
    const fs::path backup = DatabaseFileNames::backupOf(folder / fileName);
    if (!fileExists(backup)) throw Error(Case::deleteBackupDB, prefix + "backup-" + fileName + " does not exist");
    std::error_code failure;
    // Removal counts as failed both when nothing was removed and when the error code is set. So a
    // backup that disappears between the check and the removal is still reported.
    if (!FileSystem::current()->remove(backup, failure) || failure) {
        throw Error(Case::deleteBackupDB, "Error: deleteBackupDB : " + fileName + " " + failure.message());
    }
}

void restoreDB(const std::string& databaseLocation, const std::string& fileName) {
    const std::string prefix = "Error: restoreDB: ";
    const fs::path folder = folderOf(databaseLocation, Case::restoreDB, prefix);
    requirePlainName(fileName, Case::restoreDB, prefix);
    const fs::path file = folder / fileName;
    const fs::path backup = DatabaseFileNames::backupOf(file);
    // The backup is checked before the database file, so when both are missing the message names
    // the backup.
    if (!fileExists(backup)) throw Error(Case::restoreDB, prefix + "backup-" + fileName + " does not exist");
    if (!fileExists(file)) throw Error(Case::restoreDB, prefix + fileName + " does not exist");

    // A plain backup, written into the file in place (the connection object
    // restores a keyed one with its passphrase).
    DatabaseBackup::restore(file, "");
}

void deleteDB(const std::string& databaseLocation, const std::string& fileName) {
    const std::string prefix = "Error: deleteDB: ";
    const fs::path folder = folderOf(databaseLocation, Case::deleteDB, prefix);
    requirePlainName(fileName, Case::deleteDB, prefix);
    const fs::path file = folder / fileName;
    // A database that is not there is no error here: the call returns quietly, unlike
    // deleteBackupDB.
    if (!fileExists(file)) return;
    std::error_code failure;
    // Only the error code decides the outcome; the returned flag is not used.
    FileSystem::current()->remove(file, failure);
    if (failure) throw Error(Case::deleteDB, prefix + " " + failure.message());
}

}  // namespace UtilsSQLCipher
