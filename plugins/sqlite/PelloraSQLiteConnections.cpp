// The manager's connection operations: create, open, close and remove named
// and non-conformant connections, and the registry's consistency check.
#include "plugins/sqlite/PelloraSQLite.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "plugins/sqlite/PelloraSQLiteContainerPaths.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/files/UtilsNCDatabase.h"

using namespace manager_failures;

namespace {

// A non-conformant path is usable only when it names an existing file inside
// the app's container (its bundle or its data folders).
bool isReachableDatabaseFile(const std::string& path) {
    const auto status = container_paths::statusInsideAppContainer(path);
    return status && status->isRegular();
}

// What opening the connection does to its file in place: "encrypt", "decrypt",
// or nothing (a read-only connection's open refuses to convert).
std::optional<std::string> conversionOnOpen(const Database& db) {
    // A read-only connection never converts on open, so its open needs no file-in-use check even
    // when its mode is "encryption".
    if (db.readOnly) return std::nullopt;
    if (db.mode == "encryption") return "encrypt";
    if (db.mode == "decryption") return "decrypt";
    return std::nullopt;
}

}  // namespace

void PelloraSQLite::createConnection(const std::string& dbName, bool encrypted, const std::string& mode, int version,
                                     UpgradeEntries upgrades, bool readOnly) {
    requireInit();
    // Called only for its refusals (empty, ".", ".." or "backup-" names); the result is dropped,
    // and named normalises the name again.
    newDatabaseName(dbName);
    const auto [key, name] = named(dbName, readOnly);
    // An early refusal before the connection object is built. insertConnection checks again,
    // because another call may register the same key meanwhile.
    if (findConnection(key)) throw PelloraSQLiteError("Connection " + name + " already exists");
    if (encrypted && !isEncryption_) throw PelloraSQLiteError(encryptionNotConfigured);
    // For example, "users.db" normalises to "users" and becomes "usersSQLite.db". By the path rule
    // of makeDatabase, that file lies in the database folder.
    auto database = makingFilePath(
        [&] { return makeDatabase(name + "SQLite.db", version, encrypted, mode, std::move(upgrades), readOnly); });
    if (!insertConnection(key, std::move(database))) throw PelloraSQLiteError("Connection " + name + " already exists");
}

void PelloraSQLite::open(const std::string& dbName, bool readOnly) {
    requireInit();
    const ConnectionName name = named(dbName, readOnly);
    // An unregistered name fails "Connection to <name> not available" before the placement lock is
    // taken.
    const ConnectionPtr own = connection(name.key, name.shown);
    // No file of the folder changes while a connection opens.
    std::lock_guard placement(placementMutex_);
    // The conversion is read under the connection's lock, which is released before
    // refuseFilesInUse looks at other connections. Two connections' locks are never held at once.
    const auto conversion = own->with([](Database& db) -> std::optional<FileChange> {
        if (auto verb = conversionOnOpen(db)) return FileChange{db.path, *verb};
        return std::nullopt;
    });
    if (conversion) {
        // The connection being opened is exempt, so its own handle on the file does not count as
        // in use.
        keepingMessageOf({FilePlacementError::Case::fileInUse}, [&] { refuseFilesInUse({*conversion}, own.get()); });
    }
    // The registry is looked up again and the set-up is checked again. This happens under the
    // placement lock, which follows the lock order of placement, then registry, then connection.
    withConnection(name, readOnly, readsAny,
                   [](Database& db) { keepingMessageOf({DatabaseError::Case::open}, [&] { db.open(); }); });
}

void PelloraSQLite::close(const std::string& dbName, bool readOnly) {
    // The connection stays registered; only closeConnection and closeNCConnection remove it.
    withConnection(dbName, readOnly, readsAny,
                   [](Database& db) { keepingMessageOf({DatabaseError::Case::close}, [&] { db.close(); }); });
}

void PelloraSQLite::closeConnection(const std::string& dbName, bool readOnly) {
    requireInit();
    const std::string key = named(dbName, readOnly).key;
    // Closing what is not registered is no failure.
    if (auto found = findConnection(key)) closeAndForget(key, *found);
}

void PelloraSQLite::createNCConnection(const std::string& databasePath, int version) {
    requireInit();
    const std::string key = nonConformant(databasePath).key;
    // The key is "RO_" plus the path exactly as given, so two spellings of one file register as
    // two connections.
    if (findConnection(key)) throw PelloraSQLiteError("Connection " + databasePath + " already exists");
    auto database =
        makingFilePath([&] { return makeDatabase(databasePath, version, false, "no-encryption", {}, true); });
    // A conformant name lies in the database folder; any other path must be reachable.
    std::error_code ignored;
    // A path without "/" or ending in "SQLite.db" is conformant (ncDB false) and only needs to
    // exist. Any other path must be a regular file inside the container.
    const bool exists = database->ncDB ? isReachableDatabaseFile(database->path)
                                       : FileSystem::current()->exists(database->path, ignored);
    if (!exists) {
        throw PelloraSQLiteError(errorTextForm(PelloraSQLiteError("database " + databasePath + " does not exist")));
    }
    if (!insertConnection(key, std::move(database))) {
        throw PelloraSQLiteError("Connection " + databasePath + " already exists");
    }
}

void PelloraSQLite::closeNCConnection(const std::string& databasePath) {
    requireInit();
    const ConnectionName name = nonConformant(databasePath);
    // Unlike closeConnection, an unregistered path fails "Connection to <path> not available".
    closeAndForget(name.key, *connection(name.key, name.shown));
}

void PelloraSQLite::closeAndForget(const std::string& key, RegisteredConnection& found) {
    // The close runs under the connection's lock, and eraseConnection runs after that lock is
    // released. When close fails, the key stays registered.
    found.with([](Database& db) {
        if (db.isOpen) keepingMessageOf({DatabaseError::Case::close}, [&] { db.close(); });
    });
    eraseConnection(key);
}

int PelloraSQLite::checkConnectionsConsistency(const std::vector<std::string>& dbNames,
                                                const std::vector<std::string>& openModes) {
    requireInit();
    // Extra open modes beyond the names are ignored.
    if (openModes.size() < dbNames.size()) throw PelloraSQLiteError("Must provide a OpenModes Array");
    auto inconsistent = [&] {
        allToFailed({}, [&] { closeAllConnections(); });
        return 0;
    };
    // An empty name list always closes everything and answers 0.
    if (dbNames.empty()) return inconsistent();

    std::vector<std::string> expected;
    // Names are not normalised. For example, names {"users"} with modes {"RW"} expect key
    // "RW_users", whereas "users.db" would expect "RW_users.db", which is never registered.
    for (std::size_t i = 0; i < dbNames.size(); ++i) expected.push_back(openModes[i] + "_" + dbNames[i]);
    const std::set<std::string> expectedSet(expected.begin(), expected.end());

    auto keys = registryKeys();
    if (keys.size() < expected.size()) return inconsistent();
    // Extra keys are dropped. For example, registry {RW_a, RO_b, RW_c} against expected {RW_a,
    // RW_c} closes and erases RO_b, leaving two keys.
    if (keys.size() > expected.size()) {
        for (const auto& key : keys) {
            if (expectedSet.count(key)) continue;
            // A connection dropped from the registry is closed, never left open and unreachable.
            if (auto dropped = findConnection(key)) {
                // The connection's lock is released before eraseConnection takes the registry's
                // lock.
                allToFailed({}, [&] { dropped->with([](Database& db) { db.close(); }); });
            }
            eraseConnection(key);
        }
        keys = registryKeys();
    }
    if (keys.size() != expected.size()) return inconsistent();
    // Equal counts still need equal keys. For example, registry {RW_a, RO_b} against expected
    // {RW_a, RW_b} gives 0 and closes all.
    if (std::set<std::string>(keys.begin(), keys.end()) != expectedSet) return inconsistent();
    return 1;
}

std::string PelloraSQLite::getNCDatabasePath(const std::string& folderPath, const std::string& dbName) {
    requireInit();
    // Any failure of the lookup is raised as the manager's failure.
    return allToFailed({}, [&] { return UtilsNCDatabase::getNCDatabasePath(folderPath, dbName); });
}
