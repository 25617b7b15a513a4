// The manager's operations on database files rather than connections: the
// lists of the database folder and of a migration folder, the migrations,
// the copies of shipped databases and archives, and downloads.
#include <filesystem>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/transfer/UtilsDownloadFromHTTP.h"
#include "plugins/sqlite/engine/files/UtilsFileAssets.h"
#include "plugins/sqlite/engine/files/UtilsMigrate.h"

namespace fs = std::filesystem;
using namespace manager_failures;

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A name of the list must be a file of the migration folder itself.
bool isFileNameOnly(const std::string& name) {
    return UtilsFile::isContainedRelativePath(name) && name.find('/') == std::string::npos && name != ".";
}

// What a migration changes: the targets it replaces and the sources it moves
// or deletes (the copy and the move take what is not migrated yet,
// deleteOldDatabases deletes only sources whose target is their unchanged copy).
enum class MigrationKind { copy, move, deleteOld };

// A source the copy or the move would bring in under a name kept for upgrade
// backups refuses the migration before anything is copied or moved; the app
// leaves it out with a name list.
void refuseBackupTargets(const std::string& prefix, const std::string& databaseLocation,
                         const std::string& folderPath, const std::vector<std::string>& names) {
    for (const auto& files : UtilsMigrate::selectedFiles(databaseLocation, folderPath, names, false)) {
        if (!DatabaseFileNames::isKeptForBackups(files.target.filename().string())) continue;
        const std::string source = files.source.filename().string();
        throw PelloraSQLiteError(prefix + " " + DatabaseFileNames::keptForBackupsRefusal(source));
    }
}

// A migration's own failure and the refusal of a file in use keep their
// message, any other gives its text form; all behind the operation's name.
template <class Body>
void migration(MigrationKind kind, UtilsMigrateError::Case ownCase, const std::string& prefix,
               const std::string& databaseLocation, const std::string& folderPath,
               const std::vector<std::string>& names, const Body& body) {
    for (const auto& name : names) {
        if (!isFileNameOnly(name)) {
            throw PelloraSQLiteError(prefix + " Database name " + name + " is not a file of the folder");
        }
    }
    if (kind != MigrationKind::deleteOld) refuseBackupTargets(prefix, databaseLocation, folderPath, names);
    const std::string operation = prefix + " ";
    allToFailed({{ownCase, operation}, {FilePlacementError::Case::fileInUse, operation}}, {operation}, body);
}

std::vector<FileChange> migrationChanges(const std::string& databaseLocation, const std::string& folderPath,
                                         const std::vector<std::string>& names, MigrationKind kind) {
    std::vector<FileChange> changes;
    const bool deletes = kind == MigrationKind::deleteOld;
    for (const auto& files : UtilsMigrate::selectedFiles(databaseLocation, folderPath, names, deletes)) {
        if (deletes) {
            if (files.copied) changes.push_back({files.source, "delete"});
            continue;
        }
        if (files.migrated) continue;
        if (kind == MigrationKind::move) changes.push_back({files.source, "move"});
        changes.push_back({files.target, "overwrite"});
    }
    return changes;
}

// "x.db" is shipped as the database x, whose file is "xSQLite.db".
std::string targetNameOfShipped(const std::string& shippedName) {
    if (contains(shippedName, "SQLite.db")) return shippedName;
    return shippedName.substr(0, shippedName.size() - 3) + "SQLite.db";
}

// What the bundle ships in its folder of databases.
struct Shipped {
    fs::path assets;
    std::vector<std::string> databases;  // ".db" files
    std::vector<std::string> archives;   // ".zip" files
};

// Every file the copy would replace: the shipped databases and the archives' files.
std::vector<FileChange> shippedTargets(const std::string& databaseLocation, const Shipped& shipped) {
    std::vector<FileChange> changes;
    fs::path folder;
    try {
        folder = UtilsFile::getFolderURL(databaseLocation);
    } catch (const UtilsFileError&) {
        return changes;  // the copy itself reports the location
    }
    for (const auto& name : shipped.databases) changes.push_back({folder / targetNameOfShipped(name), "overwrite"});
    for (const auto& name : shipped.archives) {
        for (auto& file : UtilsFile::archiveTargets(shipped.assets, databaseLocation, name))
            changes.push_back({std::move(file.target), "overwrite"});
    }
    return changes;
}

// A shipped database, or a database entry of a shipped archive, that would
// land under a name kept for upgrade backups refuses the copy before anything
// is copied.
void refuseBackupNames(const std::string& databaseLocation, const Shipped& shipped) {
    for (const auto& name : shipped.databases) {
        if (DatabaseFileNames::isKeptForBackups(targetNameOfShipped(name)))
            throw PelloraSQLiteError(DatabaseFileNames::keptForBackupsRefusal(name));
    }
    for (const auto& archive : shipped.archives) {
        for (const auto& file : UtilsFile::archiveTargets(shipped.assets, databaseLocation, archive)) {
            const std::string name = file.target.filename().string();
            if (name.ends_with(".db") && DatabaseFileNames::isKeptForBackups(name))
                throw PelloraSQLiteError(DatabaseFileNames::keptForBackupsRefusal(file.entryPath));
        }
    }
}

}  // namespace

std::vector<std::string> PelloraSQLite::getDatabaseList() {
    requireInit();
    std::vector<std::string> names = allToFailed({}, [&] {
        const fs::path folder = UtilsFile::getFolderURL(databaseLocation());
        return UtilsFile::getFileList(folder.string(), ".db");
    });
    // A backup is no database of the app, only the copy an upgrade runs behind.
    std::erase_if(names, [](const std::string& name) {
        return !contains(name, "SQLite") || DatabaseFileNames::isBackupName(name);
    });
    return names;
}

std::vector<std::string> PelloraSQLite::getMigratableDbList(const std::string& folderPath) {
    requireInit();
    std::vector<std::string> names = allToFailed({{UtilsMigrateError::Case::getMigratableList, "getMigratableList: "}},
                                                 [&] { return UtilsMigrate::getMigratableList(folderPath); });
    std::erase_if(names, [](const std::string& name) { return contains(name, "SQLite"); });
    return names;
}

void PelloraSQLite::addSQLiteSuffix(const std::string& folderPath, const std::vector<std::string>& dbNameList) {
    requireInit();
    const auto kind = MigrationKind::copy;
    migration(kind, UtilsMigrateError::Case::addSQLiteSuffix, "addSQLiteSuffix:", databaseLocation(), folderPath,
              dbNameList, [&] {
                  changeFiles(migrationChanges(databaseLocation(), folderPath, dbNameList, kind),
                              [&] { UtilsMigrate::addSQLiteSuffix(databaseLocation(), folderPath, dbNameList); });
              });
}

void PelloraSQLite::deleteOldDatabases(const std::string& folderPath, const std::vector<std::string>& dbNameList) {
    requireInit();
    const auto kind = MigrationKind::deleteOld;
    migration(kind, UtilsMigrateError::Case::deleteOldDatabases, "deleteOldDatabases:", databaseLocation(),
              folderPath, dbNameList, [&] {
                  changeFiles(migrationChanges(databaseLocation(), folderPath, dbNameList, kind),
                              [&] { UtilsMigrate::deleteOldDatabases(databaseLocation(), folderPath, dbNameList); });
              });
}

void PelloraSQLite::moveDatabasesAndAddSuffix(const std::string& folderPath,
                                              const std::vector<std::string>& dbNameList) {
    requireInit();
    const auto kind = MigrationKind::move;
    migration(kind, UtilsMigrateError::Case::moveDatabasesAndAddSuffix, "moveDatabasesAndAddSuffix:",
              databaseLocation(), folderPath, dbNameList, [&] {
                  changeFiles(migrationChanges(databaseLocation(), folderPath, dbNameList, kind), [&] {
                      UtilsMigrate::moveDatabasesAndAddSuffix(databaseLocation(), folderPath, dbNameList);
                  });
              });
}

void PelloraSQLite::copyFromAssets(bool overwrite) {
    requireInit();
    using FileCase = UtilsFileError::Case;
    const Shipped shipped = allToFailed({}, [&] {
        const fs::path assets = UtilsFile::getAssetsDatabasesPath();
        std::error_code error;
        if (!FileSystem::current()->status(assets, error).isDirectory())
            throw PelloraSQLiteError("assets database path does not exist");
        return Shipped{assets, UtilsFile::getFileList(assets.string(), ".db"),
                       UtilsFile::getFileList(assets.string(), ".zip")};
    });
    refuseBackupNames(databaseLocation(), shipped);
    allToFailed({FileCase::copyFromAssetToDatabaseFailed, FileCase::unzipToDatabaseFailed,
                 FilePlacementError::Case::fileInUse},
                [&] {
                    // Every target is checked before the first is copied; without
                    // overwrite nothing is replaced, but no connection opens meanwhile.
                    const auto replaced =
                        overwrite ? shippedTargets(databaseLocation(), shipped) : std::vector<FileChange>{};
                    changeFiles(replaced, [&] {
                        for (const auto& name : shipped.databases) {
                            UtilsFile::copyFromAssetToDatabase(databaseLocation(), name, targetNameOfShipped(name),
                                                               overwrite);
                        }
                        for (const auto& name : shipped.archives)
                            UtilsFile::unzipToDatabase(shipped.assets, databaseLocation(), name, overwrite);
                    });
                });
}

void PelloraSQLite::getFromHTTPRequest(const CallPtr& call, const std::string& url) {
    requireInit();
    // Read when the download's first file without the plain header is judged
    // (a ".db" by its first bytes, as they are staged), not when the call comes.
    auto storedPassphrase = [encrypted = isEncryption(), account = account()]() -> std::optional<std::string> {
        if (!encrypted) return std::string();
        try {
            return UtilsSecret::getStoredPassphrase(account);
        } catch (const KeychainWrapperError&) {
            return std::nullopt;
        }
    };
    UtilsDownloadFromHTTP::download(
        databaseLocation(), url,
        [call](const std::optional<UtilsDownloadError>& failure) {
            const ReturnHandler answer;
            if (failure) return answer.rReject(call, "Download from HTTP failed: " + failure->message());
            answer.rVoid(call);
        },
        placementGate(), std::move(storedPassphrase));
}
