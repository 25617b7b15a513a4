// The status and information methods of the plugin.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

// "database" is required, so a call without it is rejected before the manager is reached.
// "readonly" defaults to false, which asks for the read-write connection unless the caller says
// otherwise.
void PelloraSQLitePlugin::getUrl(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "GetUrl: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "getUrl: ", [&](PelloraSQLite& manager) {
        const std::string url = manager.getUrl(*dbName, readOnly);
        if (url.empty()) return retHandler.rReject(call, "getUrl: No path returned");
        retHandler.rUrl(call, url);
    });
}

// The manager's version number is answered under the version key, with the same "database" and
// "readonly" options as getUrl.
void PelloraSQLitePlugin::getVersion(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "getVersion: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "GetVersion: ", [&](PelloraSQLite& manager) {
        retHandler.rVersion(call, manager.getVersion(*dbName, readOnly));
    });
}

// isDatabase takes no "readonly" option because the manager only looks for a file by name and
// needs no connection. The manager's 1 or 0 becomes a boolean result.
void PelloraSQLitePlugin::isDatabase(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "isDatabase: Must provide a database name");
    withManager(call, "isDatabase: ",
                [&](PelloraSQLite& manager) { retHandler.rResult(call, manager.isDatabase(*dbName) == 1); });
}

void PelloraSQLitePlugin::isDatabaseEncrypted(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "isDatabaseEncrypted: Must provide a database name");
    withManager(call, "isDatabaseEncrypted: ", [&](PelloraSQLite& manager) {
        retHandler.rResult(call, manager.isDatabaseEncrypted(*dbName) == 1);
    });
}

// This method reads "databasePath", a full path, instead of a database name, and the manager
// checks that path as it stands.
void PelloraSQLitePlugin::isNCDatabase(const CallPtr& call) {
    auto databasePath = requiredText(call, "databasePath");
    if (!databasePath) return retHandler.rReject(call, "isNCDatabase: Must provide a database path");
    withManager(call, "isNCDatabase: ", [&](PelloraSQLite& manager) {
        retHandler.rResult(call, manager.isNCDatabase(*databasePath) == 1);
    });
}

// "database" and "table" are checked in that order, so a call that lacks both is rejected for the
// database name.
void PelloraSQLitePlugin::isTableExists(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "IsTableExists: Must provide a database name");
    auto tableName = requiredText(call, "table");
    if (!tableName) return retHandler.rReject(call, "IsTableExists: Must provide a table name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "IsTableExists: ", [&](PelloraSQLite& manager) {
        retHandler.rResult(call, manager.isTableExists(*dbName, *tableName, readOnly) == 1);
    });
}

void PelloraSQLitePlugin::isDBExists(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "isDBExists: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "isDBExists: ", [&](PelloraSQLite& manager) {
        retHandler.rResult(call, manager.isDBExists(*dbName, readOnly) == 1);
    });
}

void PelloraSQLitePlugin::isDBOpen(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "idDBOpen: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "isDBOpen: ", [&](PelloraSQLite& manager) {
        retHandler.rResult(call, manager.isDBOpen(*dbName, readOnly) == 1);
    });
}

// "readonly" is passed on to the manager, which refuses a true value only after it has resolved
// the name. The call resolves without data only when the manager returns without throwing.
void PelloraSQLitePlugin::deleteDatabase(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "deleteDatabase: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "deleteDatabase: ", [&](PelloraSQLite& manager) {
        manager.deleteDatabase(*dbName, readOnly);
        retHandler.rVoid(call);
    });
}

// The manager's table names are moved one by one into a bridge array, and that array is then moved
// into the answer under the values key.
void PelloraSQLitePlugin::getTableList(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "getDatabaseList: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "getDatabaseList: ", [&](PelloraSQLite& manager) {
        BridgeArray values;
        for (auto& table : manager.getTableList(*dbName, readOnly)) values.emplace_back(std::move(table));
        retHandler.rValues(call, std::move(values));
    });
}
