// The JSON import and export, synchronisation and upgrade statement methods
// of the plugin.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

namespace {

// A required text that also counts the empty text as missing.
std::optional<std::string> requiredNonEmptyText(const CallPtr& call, const std::string& key) {
    // Missing, non-text and empty values all count as absent. For example, jsonstring given as ""
    // rejects with the missing-option message.
    auto* value = findValue(call->optionMap(), key);
    if (!value || !value->isString() || value->getString()->empty()) return std::nullopt;
    return *value->getString();
}

// The upgrade entries: present only as an array of objects.
std::optional<BridgeArray> upgradeEntries(const CallPtr& call) {
    // A single non-object element refuses the whole list, as in [{...}, 5]. An empty array passes
    // and yields no entries.
    auto* value = findValue(call->optionMap(), "upgrade");
    if (!value || !value->isArray()) return std::nullopt;
    for (const auto& item : *value->getArray()) {
        if (!item.isObject()) return std::nullopt;
    }
    return *value->getArray();
}

}  // namespace

void PelloraSQLitePlugin::isJsonValid(const CallPtr& call) {
    auto jsonText = requiredNonEmptyText(call, "jsonstring");
    // Option checks come before withManager, so a missing jsonstring rejects even before load.
    if (!jsonText) return retHandler.rReject(call, "IsJsonValid: Must provide a Stringify Json Object");
    withManager(call, "isJsonValid: ", [&](PelloraSQLite& manager) {
        // The manager reports invalid JSON by throwing, and withManager turns the throw into a
        // rejection. A normal return therefore means valid, and true is answered.
        manager.isJsonValid(*jsonText);
        retHandler.rResult(call, true);
    });
}

void PelloraSQLitePlugin::importFromJson(const CallPtr& call) {
    auto jsonText = requiredNonEmptyText(call, "jsonstring");
    if (!jsonText) return retHandler.rReject(call, "ImportFromJson: Must provide a Stringify Json Object");
    withManager(call, "importFromJson: ", [&](PelloraSQLite& manager) {
        // The manager's result for the import is answered as is through rChanges.
        retHandler.rChanges(call, manager.importFromJson(*jsonText));
    });
}

void PelloraSQLitePlugin::exportToJson(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "ExportToJson: Must provide a database name");
    auto exportMode = requiredNonEmptyText(call, "jsonexportmode");
    if (!exportMode) return retHandler.rReject(call, "ExportToJson: Must provide an export mode");
    // Only the two exact lower-case spellings pass. For example, "Full" is refused.
    if (*exportMode != "full" && *exportMode != "partial") {
        return retHandler.rReject(call, "ExportToJson : Json export mode should be 'full' or 'partial'");
    }
    const bool readOnly = call->boolOption("readonly", false);
    const bool encrypted = call->boolOption("encrypted", false);
    withManager(call, "exportToJson: ", [&](PelloraSQLite& manager) {
        // The readonly and encrypted flags both default to false and are passed through to the
        // manager unchanged.
        retHandler.rExport(call, manager.exportToJson(*dbName, *exportMode, readOnly, encrypted));
    });
}

void PelloraSQLitePlugin::deleteExportedRows(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "DeleteExportedRows: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "exportToJson: ", [&](PelloraSQLite& manager) {
        manager.deleteExportedRows(*dbName, readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::createSyncTable(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "createSyncTable: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "createSyncTable: ", [&](PelloraSQLite& manager) {
        // The count is answered wrapped in an object under "changes", cast to long long.
        const std::int64_t changes = manager.createSyncTable(*dbName, readOnly);
        retHandler.rChanges(call, {{"changes", static_cast<long long>(changes)}});
    });
}

void PelloraSQLitePlugin::setSyncDate(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "setSyncDate: Must provide a database name");
    auto syncDate = requiredText(call, "syncdate");
    if (!syncDate) return retHandler.rReject(call, "setSyncDate: Must provide a synchronization date");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "setSyncDate: ", [&](PelloraSQLite& manager) {
        // The sync date text is passed to the manager as given; the only requirement here is that
        // it is present as text.
        manager.setSyncDate(*dbName, *syncDate, readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::getSyncDate(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "getSyncDate: Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, "getSyncDate: ", [&](PelloraSQLite& manager) {
        // The manager's stored date is answered through rSyncDate.
        retHandler.rSyncDate(call, manager.getSyncDate(*dbName, readOnly));
    });
}

void PelloraSQLitePlugin::addUpgradeStatement(const CallPtr& call) {
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, "deleteDatabase: Must provide a database name");
    auto upgrades = upgradeEntries(call);
    // The database name is checked first, then the upgrade list. Both rejections come before the
    // check for a loaded manager.
    if (!upgrades) return retHandler.rReject(call, "Must provide an upgrade statement");
    if (!implementation()) return retHandler.rReject(call, "addUpgradeStatement: Error in returned upgVersionDict");
    withManager(call, "addUpgradeStatement: ", [&](PelloraSQLite& manager) {
        // Stored only once the whole list has passed.
        addVersionUpgrades(*dbName, manager.addUpgradeStatement(*dbName, *upgrades));
        retHandler.rVoid(call);
    });
}
