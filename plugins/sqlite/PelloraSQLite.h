#pragma once
// The database plugin's connection manager: the configuration, the database
// folder prepared once, the start-up biometric check, and the registry of
// named connections ("RW_" or "RO_" + normalised name; "RO_" + path for a
// non-conformant database).
//
// Every operation except echo and closeAllConnections first fails with the
// set-up message when the manager is not initialised, then looks its
// connection up ("Connection to <name> not available"). Failures the manager
// raises itself are PelloraSQLiteError (`failed`).
//
// Calls arrive on several call threads, biometric replies on others: the
// registry is guarded by registryMutex_, each connection object by its own
// mutex (RegisteredConnection), the set-up state by stateMutex_.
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

#include "platform/bridge/BridgeValue.h"
#include "plugins/sqlite/BiometricIDAuthentication.h"
#include "plugins/sqlite/PelloraSQLiteError.h"
#include "plugins/sqlite/ReturnHandler.h"
#include "plugins/sqlite/SqliteConfig.h"
#include "plugins/sqlite/engine/Database.h"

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
    std::mutex mutex_;  // guards *database_
    std::unique_ptr<Database> database_;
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
    // folder); never fails: a failed set-up shows in every later operation.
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

    // Closes every open connection and empties the registry; stops at the
    // first handle that cannot be closed (it and the rest stay registered).
    void closeAllConnections();

    // The gate of a secret change: with biometric protection configured,
    // `proceed` runs (on the main queue) only after a successful check, and
    // `refuse` gets the check's message, or "Biometric not set-up" when the
    // device has no biometry; without it, `proceed` runs now.
    void authorizeSecretChange(std::function<void()> proceed, std::function<void(const std::string&)> refuse) const;

    // ---- rules shared by every operation
    // A name without "/" ending with ".db" loses that ending (case-sensitive).
    static std::string normalizeName(const std::string& dbName);
    static std::string connectionKey(const std::string& normalizedName, bool readOnly);
    // failed(initMessage) when the set-up failed.
    void requireInit() const;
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
    void startBiometricCheck();
    void prepareDatabaseFolder();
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

    mutable std::mutex registryMutex_;  // guards dbDict_
    std::map<std::string, ConnectionPtr> dbDict_;
};
