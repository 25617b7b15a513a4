#pragma once
// The database plugin's connection manager: the configuration, the database
// folder prepared once, the start-up biometric check, and the registry of
// named connections ("RW_" or "RO_" + normalised name; "RO_" + path for a
// non-conformant database).
//
// Every operation except echo and closeAllConnections first fails with the
// set-up message when the manager is not initialised; an operation on a
// connection then looks it up through withConnection ("Connection to <name>
// not available", then the checks of its Access). Failures the manager raises
// itself are PelloraSQLiteError (`failed`).
//
// Calls arrive on several call threads, biometric replies on others: the
// registry is guarded by registryMutex_, each connection object by its own
// mutex (RegisteredConnection), the set-up state by stateMutex_. Opening a
// connection and replacing or removing database files exclude each other
// (placementMutex_), so that no connection opens between the check that a
// file is not in use and its change. Lock order: placement, then the
// registry, then a connection; never the other way round, and never two
// connections at once.
//
// The operations are spread over files by concern: set-up, rules and registry
// here and in PelloraSQLite.cpp; connections in PelloraSQLiteConnections.cpp;
// statements and transactions in PelloraSQLiteStatements.cpp. Further groups
// of operations add their own files and use the rules below.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/BiometricIDAuthentication.h"
#include "plugins/sqlite/Database.h"
#include "plugins/sqlite/PelloraSQLiteError.h"
#include "plugins/sqlite/ReturnHandler.h"
#include "plugins/sqlite/SqliteConfig.h"
#include "plugins/sqlite/engine/files/FilePlacement.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/ImportData.h"

// Upgrade entries of one database: target version → {"statements": [...]}.
using UpgradeEntries = std::map<int, BridgeObject>;

// One registered connection object. Its mutex serialises the operations on it.
class RegisteredConnection {
public:
    explicit RegisteredConnection(std::unique_ptr<Database> database) : database_(std::move(database)) {}

    template <class Body>
    auto with(Body&& body) -> decltype(body(std::declval<Database&>())) {
        std::lock_guard lock(mutex_);
        return body(*database_);
    }

private:
    // Guards *database_. Taken after PelloraSQLite::registryMutex_ when both
    // are held (closeAllConnections); never held while taking the registry's.
    std::mutex mutex_;
    std::unique_ptr<Database> database_;
};

// What an operation needs of the connection it looks up, checked in this
// order once the connection is found.
struct Access {
    enum class State { any, open, openWritable };
    // The operation writes: it takes the read-write connection whatever the
    // request says, and refuses a read-only request ("not allowed in
    // read-only mode").
    bool writes = false;
    // open: "Database <name> not opened"; openWritable (open and not
    // non-conformant): "Database <name> not opened or in read-only".
    State state = State::any;
};

inline constexpr Access readsAny{false, Access::State::any};
inline constexpr Access readsOpen{false, Access::State::open};
inline constexpr Access writesAny{true, Access::State::any};
inline constexpr Access writesOpen{true, Access::State::open};
inline constexpr Access writesOpenWritable{true, Access::State::openWritable};

// A connection's registry key and the name its messages show (the
// normalised database name, or the path of a non-conformant database).
struct ConnectionName {
    std::string key;
    std::string shown;
};

using ConnectionPtr = std::shared_ptr<RegisteredConnection>;

class PelloraSQLite : public std::enable_shared_from_this<PelloraSQLite> {
    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    // Use create().
    PelloraSQLite(ConstructionToken, SqliteConfig config);

    // Builds the manager and runs its set-up (biometric check, database
    // folder, recovery of what a stopped program left in the folder); never
    // fails: a failed set-up shows in every later operation.
    static std::shared_ptr<PelloraSQLite> create(SqliteConfig config);

    PelloraSQLite(const PelloraSQLite&) = delete;
    PelloraSQLite& operator=(const PelloraSQLite&) = delete;

    std::string echo(const std::string& value) const { return value; }

    // ---- connections
    void createConnection(const std::string& dbName, bool encrypted, const std::string& mode, int version,
                          UpgradeEntries upgrades, bool readOnly);
    void open(const std::string& dbName, bool readOnly);
    void close(const std::string& dbName, bool readOnly);
    void closeConnection(const std::string& dbName, bool readOnly);
    // Accepts only paths inside the app's container (bundle and data folders).
    void createNCConnection(const std::string& databasePath, int version);
    void closeNCConnection(const std::string& databasePath);
    std::string getNCDatabasePath(const std::string& folderPath, const std::string& dbName);
    // 1 when the registry matches the names and open modes, else 0 (and every connection is closed).
    int checkConnectionsConsistency(const std::vector<std::string>& dbNames, const std::vector<std::string>& openModes);

    // ---- statements and transactions
    BridgeObject execute(const std::string& dbName, const std::string& statements, bool transaction, bool readOnly);
    BridgeObject executeSet(const std::string& dbName, const BridgeArray& set, bool transaction, bool readOnly,
                            const std::string& returnMode);
    BridgeObject run(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                     bool transaction, bool readOnly, const std::string& returnMode);
    BridgeArray query(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                      bool readOnly);
    BridgeObject beginTransaction(const std::string& dbName);
    BridgeObject commitTransaction(const std::string& dbName);
    BridgeObject rollbackTransaction(const std::string& dbName);
    bool isTransactionActive(const std::string& dbName);

    // ---- status and information (PelloraSQLiteStatus.cpp); the is... answers are 1 or 0
    std::string getUrl(const std::string& dbName, bool readOnly);
    std::int64_t getVersion(const std::string& dbName, bool readOnly);
    int isDatabase(const std::string& dbName);
    int isDatabaseEncrypted(const std::string& dbName);
    // Sees only paths inside the app's container (bundle and data folders).
    int isNCDatabase(const std::string& databasePath);
    int isTableExists(const std::string& dbName, const std::string& tableName, bool readOnly);
    int isDBExists(const std::string& dbName, bool readOnly);
    int isDBOpen(const std::string& dbName, bool readOnly);
    void deleteDatabase(const std::string& dbName, bool readOnly);
    std::vector<std::string> getTableList(const std::string& dbName, bool readOnly);

    // ---- encryption secret (PelloraSQLiteSecret.cpp)
    bool isSecretStored();
    void setEncryptionSecret(const std::string& passphrase);
    // Answers the call itself once its first checks have passed, possibly
    // later (after a biometric check).
    void changeEncryptionSecret(const CallPtr& call, const std::string& passphrase, const std::string& oldPassphrase);
    void clearEncryptionSecret();
    int checkEncryptionSecret(const std::string& passphrase);

    // ---- JSON import and export, synchronisation, upgrade statements
    // (PelloraSQLiteJson.cpp, PelloraSQLiteSync.cpp)
    void isJsonValid(const std::string& jsonText);
    // {"changes": n}.
    BridgeObject importFromJson(const std::string& jsonText);
    BridgeObject exportToJson(const std::string& dbName, const std::string& expMode, bool readOnly, bool encrypted);
    void deleteExportedRows(const std::string& dbName, bool readOnly);
    std::int64_t createSyncTable(const std::string& dbName, bool readOnly);
    void setSyncDate(const std::string& dbName, const std::string& syncDate, bool readOnly);
    std::int64_t getSyncDate(const std::string& dbName, bool readOnly);
    // The entries by target version; the database name is not used.
    UpgradeEntries addUpgradeStatement(const std::string& dbName, const BridgeArray& upgrades);

    // ---- database files (PelloraSQLiteFiles.cpp)
    std::vector<std::string> getDatabaseList();
    std::vector<std::string> getMigratableDbList(const std::string& folderPath);
    void addSQLiteSuffix(const std::string& folderPath, const std::vector<std::string>& dbNameList);
    void deleteOldDatabases(const std::string& folderPath, const std::vector<std::string>& dbNameList);
    void moveDatabasesAndAddSuffix(const std::string& folderPath, const std::vector<std::string>& dbNameList);
    void copyFromAssets(bool overwrite);
    // Returns at once; the download's completion answers the call, on a thread of its own.
    void getFromHTTPRequest(const CallPtr& call, const std::string& url);

    // Closes every open connection and empties the registry; stops at the
    // first handle that cannot be closed (it and the rest stay registered).
    void closeAllConnections();

    // ---- changes of database files (PelloraSQLitePlacement.cpp)
    // The gate of every replacement or removal of a database file: runs
    // `change` while no connection can open, after refusing (FilePlacementError
    // fileInUse, naming the database) when a registered connection other than
    // `exempt` has one of the files open.
    void changeFiles(const std::vector<FileChange>& files, const std::function<void()>& change,
                     const RegisteredConnection* exempt = nullptr);
    // changeFiles for the engine, which may call it from threads of its own.
    PlacementGate placementGate();

    // The gate of a secret change: with biometric protection configured,
    // `proceed` runs (on the main queue) only after a successful check, and
    // `refuse` gets the check's message, or "Biometric not set-up" when the
    // device has no biometry; without it, `proceed` runs now.
    void authorizeSecretChange(std::function<void()> proceed, std::function<void(const std::string&)> refuse) const;

    // ---- rules shared by every operation
    // A name without "/" ending with ".db" loses that ending (case-sensitive).
    static std::string normalizeName(const std::string& dbName);
    // The normalised name of a database in the database folder; a name that
    // normalises to "", "." or ".." names no database file of its own and
    // fails (`failed`).
    static std::string databaseName(const std::string& dbName);
    // databaseName for a database the app makes (a connection, an import):
    // a name whose file would begin with "backup-" is refused too (`failed`),
    // since that file would be taken for another database's upgrade backup.
    static std::string newDatabaseName(const std::string& dbName);
    static std::string connectionKey(const std::string& normalizedName, bool readOnly);
    // The connection of a database name: "RW_" or "RO_" + the normalised name.
    static ConnectionName named(const std::string& dbName, bool readOnly);
    // The connection of a non-conformant database: "RO_" + its path as given.
    static ConnectionName nonConformant(const std::string& databasePath);
    // failed(initMessage) when the set-up failed.
    void requireInit() const;

    // The one connection look-up of the operations: the set-up check, the
    // registry (the read-write connection for a writing access), the access's
    // checks, then `body` with the connection object under its lock.
    template <class Body>
    auto withConnection(const ConnectionName& name, bool readOnlyRequest, Access access, Body&& body)
        -> decltype(body(std::declval<Database&>())) {
        requireInit();
        auto found = connection(access.writes ? connectionKey(name.shown, false) : name.key, name.shown);
        if (access.writes && readOnlyRequest) throw PelloraSQLiteError("not allowed in read-only mode");
        return found->with([&](Database& db) {
            requireState(db, name.shown, access.state);
            return body(db);
        });
    }
    // The same for a database name, as most operations take it.
    template <class Body>
    auto withConnection(const std::string& dbName, bool readOnly, Access access, Body&& body)
        -> decltype(body(std::declval<Database&>())) {
        return withConnection(named(dbName, readOnly), readOnly, access, std::forward<Body>(body));
    }
    // The connection under the key, or failed "Connection to <name> not available".
    ConnectionPtr connection(const std::string& key, const std::string& displayName) const;
    // The connection under the key, or nullptr.
    ConnectionPtr findConnection(const std::string& key) const;
    std::vector<std::string> registryKeys() const;

    // A connection object by the path rule: a file name without "/" or ending
    // with "SQLite.db" lies in the database folder, any other is the path of a
    // non-conformant database (read-only).
    std::unique_ptr<Database> makeDatabase(const std::string& fileName, int version, bool encrypted,
                                           const std::string& mode, UpgradeEntries upgrades, bool readOnly) const;

    // ---- fields (fixed after set-up)
    const SqliteConfig& config() const { return config_; }
    const std::string& databaseLocation() const { return databaseLocation_; }
    bool isEncryption() const { return isEncryption_; }
    const std::string& account() const { return account_; }
    const std::string& prefixKeychain() const { return prefixKeychain_; }
    const BiometricIDAuthentication& bioIdAuth() const { return bioIdAuth_; }
    const ReturnHandler& retHandler() const { return retHandler_; }
    bool isInit() const;
    std::string initMessage() const;
    bool isBiometricAuth() const;

private:
    static void requireState(const Database& db, const std::string& shown, Access::State state);
    // failed(initMessage), then "No Encryption set in pellora.config" when encryption is off.
    void requireEncryption() const;
    ImportData decodeImportData(const std::string& jsonText) const;
    // The file a description's database name imports into: the name passes
    // the rules of every database name and stays inside the database folder.
    static std::string importFileName(const std::string& database);
    // What the validity check and the import both refuse before anything is
    // opened (the name, then ImportFromJson::findDescriptionFault); the file
    // the description imports into otherwise.
    std::string checkDescription(const ImportData& description) const;
    // The check of changeFiles alone: callers that hold placementMutex_, or a
    // refusal made early, before the work that leads to the change.
    void refuseFilesInUse(const std::vector<FileChange>& files, const RegisteredConnection* exempt) const;

    void startBiometricCheck();
    void prepareDatabaseFolder();
    // What a program stopped mid-operation left in the database folder: a
    // recorded replacement of files is carried out, its temporary files are
    // removed (at start-up only: later, an operation on another thread may be
    // using one), as is a download's working archive in the temporary folder,
    // interrupted upgrades restored and an unfinished secret change finished. Failures are written as diagnostic
    // lines at start-up; before a secret operation they fail it.
    void recoverDatabaseFolder();
    void settleBeforeSecretOperation(UtilsSecretError::Case operation) const;
    // Closes the registered connection when open, then removes its key from the registry.
    void closeAndForget(const std::string& key, RegisteredConnection& found);
    // Registers under the key; false when the key is taken.
    bool insertConnection(const std::string& key, std::unique_ptr<Database> database);
    bool eraseConnection(const std::string& key);

    const SqliteConfig config_;
    std::string databaseLocation_ = "Documents";
    const ReturnHandler retHandler_;
    bool isEncryption_ = true;
    BiometricIDAuthentication bioIdAuth_;
    std::string account_ = "PelloraSQLitePlugin";
    std::string prefixKeychain_;

    mutable std::mutex stateMutex_;  // guards initMessage_, isInit_, isBiometricAuth_
    std::string initMessage_;
    bool isInit_ = false;
    bool isBiometricAuth_ = false;

    // Held while a connection opens and while database files are replaced or
    // removed (changeFiles); taken before the registry's and any connection's.
    std::mutex placementMutex_;
    // Guards dbDict_; taken before any connection's own mutex.
    mutable std::mutex registryMutex_;
    std::map<std::string, ConnectionPtr> dbDict_;
};
