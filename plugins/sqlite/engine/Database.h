#pragma once
// One connection of the database plugin to one database file: its settings,
// its SQLCipher handle and its two state flags. The connection manager fills
// every field when it makes the record; a record is made closed.

#include "platform/bridge/BridgeValue.h"
#include "plugins/sqlite/engine/GlobalSQLite.h"
#include "plugins/sqlite/engine/SqliteHandle.h"

#include <map>
#include <string>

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
