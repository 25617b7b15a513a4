#pragma once
// One connection of the database plugin to one database file: its settings
// over the engine's open connection (SqliteConnection: the handle, its state
// flags, name and encryption), and the operations through which every
// statement, transaction, version, synchronisation, export and import request
// reaches the file. It sits above the engine and the JSON import and export,
// which take the SqliteConnection it is. The connection manager makes it from
// DatabaseOptions; a record is made closed. Operations run on the caller's
// thread; the caller serialises the calls on one record.

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/secret/GlobalSQLite.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ImportData;

enum class DatabaseErrorCase {
    filePath,
    open,
    close,
    getVersion,
    executeSQL,
    runSQL,
    selectSQL,
    deleteDB,
    execSet,
    createSyncTable,
    createSyncDate,
    getSyncDate,
    exportToJson,
    importFromJson,
    getTableNames,
    deleteExportedRows,
    isAvailTrans,
    beginTransaction,
    commitTransaction,
    rollbackTransaction,
};

struct DatabaseErrorTraits {
    using Case = DatabaseErrorCase;
    static constexpr std::string_view typeName = "DatabaseError";
    static constexpr std::string_view caseNames[] = {
        "filePath",        "open",           "close",          "getVersion",         "executeSQL",
        "runSQL",          "selectSQL",      "deleteDB",       "execSet",            "createSyncTable",
        "createSyncDate",  "getSyncDate",    "exportToJson",   "importFromJson",     "getTableNames",
        "deleteExportedRows", "isAvailTrans", "beginTransaction", "commitTransaction", "rollbackTransaction",
    };
};

using DatabaseError = EngineError<DatabaseErrorTraits>;

// What a connection object is made from. Every field has an initializer, so
// a designated list names only the fields that differ from it.
struct DatabaseOptions {
    // File name: database name + "SQLite.db", or the path of a non-conformant database.
    std::string dbName{};
    // Schema version that the connection is to reach.
    int dbVersion = 1;
    // The connection is requested as encrypted.
    bool encrypted = false;
    // Encryption is enabled in the plugin's configuration.
    bool isEncryption = false;
    // "no-encryption", "encryption", "secret", "decryption", ...
    std::string mode = "no-encryption";
    // Upgrade entries by target version, each holding its "statements".
    std::map<int, BridgeObject> vUpgDict{};
    // The database-folder setting.
    std::string databaseLocation{};
    // Keychain account of the passphrase.
    std::string account{};
    // Full path of the file.
    std::string path{};
    // The plugin's default passphrases.
    GlobalSQLite globalData{};
    // Opened read-only and never upgraded.
    bool readOnly = false;
    // Non-conformant database: a file outside the database folder, opened by its path.
    bool ncDB = false;
};

class Database : public SqliteConnection {
public:
    explicit Database(DatabaseOptions options)
        : SqliteConnection(std::move(options.dbName), options.encrypted),
          dbVersion(options.dbVersion),
          isEncryption(options.isEncryption),
          mode(std::move(options.mode)),
          vUpgDict(std::move(options.vUpgDict)),
          databaseLocation(std::move(options.databaseLocation)),
          account(std::move(options.account)),
          path(std::move(options.path)),
          globalData(std::move(options.globalData)),
          readOnly(options.readOnly),
          ncDB(options.ncDB) {}

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file with the mode's passphrase, after encrypting or
    // decrypting it in place when the mode asks (a read-only connection
    // refuses those modes, the file untouched), and upgrades it to dbVersion
    // in place behind a "backup-" copy (a failure restores it: the file is as
    // it was, the connection closed). A backup found before the file is read
    // is that of an interrupted upgrade and is restored first. An open
    // connection is closed first.
    void open();
    // Does nothing when closed.
    void close();
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    // isAvailableTransaction; fails when the connection is closed.
    bool isAvailTrans() const;
    std::int64_t getVersion();
    // Rows changed.
    std::int64_t executeSQL(const std::string& statements, bool transaction);
    // The write result {"changes", "lastId", "values"}.
    BridgeObject execSet(const BridgeArray& set, bool transaction, const std::string& returnMode);
    BridgeObject runSQL(const std::string& statement, const BridgeArray& values, bool transaction,
                        const std::string& returnMode);
    BridgeArray selectSQL(const std::string& statement, const BridgeArray& values);
    std::vector<std::string> getTableNames();
    // Removes the file and its "-journal", "-wal" and "-shm" companions; always true when it returns.
    bool deleteDB(const std::string& databaseName);
    std::int64_t createSyncTable();
    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ" (en_US_POSIX): zones "Z", "+hhmm" or "+hh:mm".
    bool setSyncDate(const std::string& syncDate);
    std::int64_t getSyncDate();
    BridgeObject exportToJson(const std::string& expMode, bool encrypt);
    void deleteExportedRows();
    // {"changes": n}; foreign keys are on again afterwards, also after a failure.
    BridgeObject importFromJson(const ImportData& importData);

    // Schema version that the connection is to reach.
    int dbVersion;
    // Encryption is enabled in the plugin's configuration.
    bool isEncryption;
    // "no-encryption", "encryption", "secret", "decryption", ...
    std::string mode;
    // Upgrade entries by target version, each holding its "statements".
    std::map<int, BridgeObject> vUpgDict;
    // The database-folder setting.
    std::string databaseLocation;
    // Keychain account of the passphrase.
    std::string account;
    // Full path of the file.
    std::string path;
    // The plugin's default passphrases.
    const GlobalSQLite globalData;
    // Opened read-only and never upgraded.
    bool readOnly;
    // Non-conformant database: a file outside the database folder, opened by its path.
    bool ncDB;
};
