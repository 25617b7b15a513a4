// The manager's status and information operations: a connection's file URL,
// version, open state and tables, whether a database file exists or is
// encrypted, and the deletion of a registered database's file.
#include <filesystem>
#include <system_error>

#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/PelloraSQLiteContainerPaths.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/json/UtilsJson.h"

using namespace manager_failures;

namespace {

// Builds the file name from a normalized name; for example, "users" becomes "usersSQLite.db".
std::string fileNameOf(const std::string& normalizedName) { return normalizedName + "SQLite.db"; }

}  // namespace

std::string PelloraSQLite::getUrl(const std::string& dbName, bool readOnly) {
    return "file://" + withConnection(dbName, readOnly, readsAny, [](Database& db) { return db.path; });
}

std::int64_t PelloraSQLite::getVersion(const std::string& dbName, bool readOnly) {
    return withConnection(dbName, readOnly, readsAny, [](Database& db) {
        return keepingMessageOf({DatabaseError::Case::getVersion}, [&] { return db.getVersion(); });
    });
}

// The name is checked to lie inside the database folder before the file's existence is tested. No
// connection is involved.
int PelloraSQLite::isDatabase(const std::string& dbName) {
    requireInit();
    const std::string fileName = fileNameOf(databaseName(dbName));
    requireNameInsideDatabaseFolder(fileName);
    return UtilsFile::fileExists(databaseLocation(), fileName) ? 1 : 0;
}

int PelloraSQLite::isDatabaseEncrypted(const std::string& dbName) {
    requireInit();
    const std::string fileName = fileNameOf(databaseName(dbName));
    requireNameInsideDatabaseFolder(fileName);
    // A missing file is an error here rather than a 0 answer.
    if (!UtilsFile::fileExists(databaseLocation(), fileName)) throw PelloraSQLiteError("Database does not exist");
    // Only the two encrypted states give 1 and only UNENCRYPTED gives 0; every other probed state
    // throws "Database unknown".
    switch (UtilsSQLCipher::probeDatabaseState(databaseLocation(), fileName, account(), config().globalSecrets)) {
    case DatabaseState::ENCRYPTEDSECRET:
    case DatabaseState::ENCRYPTEDGLOBALSECRET: return 1;
    case DatabaseState::UNENCRYPTED: return 0;
    default: throw PelloraSQLiteError("Database unknown");
    }
}

// A path outside the app container gives no status, so the answer is 0 even when a file exists
// there.
int PelloraSQLite::isNCDatabase(const std::string& databasePath) {
    requireInit();
    // Something exists at the path, and the path lies in the app's container.
    const auto status = container_paths::statusInsideAppContainer(databasePath);
    return status && status->exists() ? 1 : 0;
}

int PelloraSQLite::isTableExists(const std::string& dbName, const std::string& tableName, bool readOnly) {
    return withConnection(dbName, readOnly, readsAny, [&](Database& db) {
        const std::string_view prefix = "IsTableExists: ";
        // A tableNotExists failure keeps its own message behind the prefix, while other failures
        // get the prefix with a generic description.
        return allToFailed({{UtilsJsonError::Case::tableNotExists, prefix}}, {prefix},
                           [&] { return UtilsJson::isTableExists(db, tableName); })
                   ? 1
                   : 0;
    });
}

// withConnection runs with an empty body only for its connection checks. The answer then comes
// from the file named by name.shown.
int PelloraSQLite::isDBExists(const std::string& dbName, bool readOnly) {
    const ConnectionName name = named(dbName, readOnly);
    withConnection(name, readOnly, readsAny, [](Database&) {});
    return UtilsFile::fileExists(databaseLocation(), fileNameOf(name.shown)) ? 1 : 0;
}

int PelloraSQLite::isDBOpen(const std::string& dbName, bool readOnly) {
    return withConnection(dbName, readOnly, readsAny, [](Database& db) { return db.isOpen; }) ? 1 : 0;
}

void PelloraSQLite::deleteDatabase(const std::string& dbName, bool readOnly) {
    requireInit();
    // Deleting writes: always the read-write connection.
    const ConnectionName name = named(dbName, false);
    const std::string fileName = fileNameOf(name.shown);
    // The read-write connection is looked up before a read-only request is refused.
    const ConnectionPtr own = connection(name.key, name.shown);
    if (readOnly) throw PelloraSQLiteError("not allowed in read-only mode");
    // Checked before the connection opens to delete, with no open possible until the file is gone.
    std::lock_guard placement(placementMutex_);
    const std::string path = own->with([](Database& db) { return db.path; });
    keepingMessageOf({FilePlacementError::Case::fileInUse}, [&] { refuseFilesInUse({{path, "delete"}}, own.get()); });
    withConnection(name, readOnly, writesAny, [&](Database& db) {
        allToFailed({DatabaseError::Case::deleteDB, DatabaseError::Case::open}, [&] {
            // For a closed connection the file is probed. An unencrypted file is deleted together
            // with its companions without ever opening it. Any other state opens the connection
            // first and then deletes through Database.
            if (!db.isOpen) {
                const auto state =
                    UtilsSQLCipher::probeDatabaseState(databaseLocation(), fileName, account(), config().globalSecrets);
                const bool encryptedFile =
                    state == DatabaseState::ENCRYPTEDSECRET || state == DatabaseState::ENCRYPTEDGLOBALSECRET;
                // An encrypted file cannot be deleted while encryption is off in the
                // configuration.
                if (!isEncryption() && encryptedFile) {
                    throw PelloraSQLiteError(
                        "Cannot delete an Encrypted database with No Encryption set in pellora.config");
                }
                if (state == DatabaseState::UNENCRYPTED) {
                    keepingMessageOf({UtilsSQLCipherError::Case::deleteDB},
                                     [&] { UtilsSQLCipher::deleteDB(databaseLocation(), fileName); });
                    // A left-over journal would be replayed onto the next file of
                    // that name, and a backup put back as it.
                    std::error_code ignored;
                    // Errors from removing companion files and the backup are ignored, because the
                    // database file itself is already gone.
                    DatabaseFileNames::removeCompanions(db.path, ignored);
                    FileSystem::current()->remove(DatabaseFileNames::backupOf(db.path), ignored);
                    return;
                }
                db.open();
            }
            // A false return from deleteDB becomes a failure under the deleteDB case.
            if (!db.deleteDB(fileName)) throw PelloraSQLiteError("deleteDB return false");
        });
    });
}

std::vector<std::string> PelloraSQLite::getTableList(const std::string& dbName, bool readOnly) {
    // Listing tables needs a readsOpen connection.
    return withConnection(dbName, readOnly, readsOpen, [&](Database& db) {
        return allToFailed({DatabaseError::Case::getTableNames}, [&] { return db.getTableNames(); });
    });
}
