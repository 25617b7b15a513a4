#pragma once
// One connection of the database plugin to one database file: its settings,
// its SQLCipher handle and its two state flags, and the operations through
// which every statement, transaction, version, synchronisation, export and
// import request reaches the file. The connection manager fills every field
// when it makes the record; a record is made closed. Operations run on the
// caller's thread; the caller serialises the calls on one record.

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/secret/GlobalSQLite.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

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

class Database {
public:
    Database(std::string dbName, int dbVersion, bool encrypted, bool isEncryption, std::string mode,
             std::map<int, BridgeObject> vUpgDict, std::string databaseLocation, std::string account,
             std::string path, GlobalSQLite globalData, bool readOnly, bool ncDB)
        : dbName(std::move(dbName)),
          dbVersion(dbVersion),
          encrypted(encrypted),
          isEncryption(isEncryption),
          mode(std::move(mode)),
          vUpgDict(std::move(vUpgDict)),
          databaseLocation(std::move(databaseLocation)),
          account(std::move(account)),
          path(std::move(path)),
          globalData(std::move(globalData)),
          readOnly(readOnly),
          ncDB(ncDB) {}

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file with the mode's passphrase, after encrypting or
    // decrypting it in place when the mode asks, and upgrades it to dbVersion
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

    // The handle in mDb is open.
    bool isOpen = false;
    // File name: database name + "SQLite.db", or the path of a non-conformant database.
    std::string dbName;
    // Schema version that the connection is to reach.
    int dbVersion;
    // The connection was requested as encrypted.
    bool encrypted;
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
    // The SQLCipher handle; empty until the first open. Owned: a record that
    // is dropped while open closes its handle rather than leaking it.
    SqliteHandle mDb;
    // The plugin's default passphrases.
    const GlobalSQLite globalData;
    // The upgrade engine is stateless (free functions), so no instance is kept here.
    // Opened read-only and never upgraded.
    bool readOnly;
    // Non-conformant database: a file outside the database folder, opened by its path.
    bool ncDB;
    // A transaction begun by beginTransaction is open.
    bool isAvailableTransaction = false;
};
