// The connection methods of the plugin.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

#include <algorithm>
#include <climits>

namespace {

// Reads the "version" option as an int, defaulting to 1. A value outside int's range is clamped
// instead of wrapped: 3000000000 becomes INT_MAX, and a very negative value becomes INT_MIN.
int versionOption(const CallPtr& call) {
    const auto version = call->intOption("version", 1);
    return static_cast<int>(std::clamp<std::int64_t>(version, INT_MIN, INT_MAX));
}

}  // namespace

void PelloraSQLitePlugin::createConnection(const CallPtr& call) {
    const std::string prefix = "CreateConnection: ";
    // Every required option is checked before withManager, so a missing name rejects with its own
    // message even before load.
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    const int version = versionOption(call);
    const bool encrypted = call->boolOption("encrypted", false);
    // The mode is validated only when encrypted is true. An unencrypted call may carry any mode,
    // and that mode is passed to the manager as given.
    const std::string mode = call->stringOption("mode", "no-encryption");
    const bool readOnly = call->boolOption("readonly", false);
    // With encrypted true and no mode given, the default "no-encryption" is not in modeList and is
    // refused here.
    if (encrypted && std::find(modeList.begin(), modeList.end(), mode) == modeList.end()) {
        return retHandler.rReject(call, prefix + "inMode must be in['encryption','secret','decryption']");
    }
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        // The entries registered for this name are read at creation time. addUpgradeStatement must
        // therefore run before createConnection for its entries to reach this connection.
        manager.createConnection(*dbName, encrypted, mode, version, versionUpgradesFor(*dbName), readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::open(const CallPtr& call) {
    const std::string prefix = "Open: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        manager.open(*dbName, readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::close(const CallPtr& call) {
    const std::string prefix = "Close: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        manager.close(*dbName, readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::closeConnection(const CallPtr& call) {
    const std::string prefix = "CloseConnection: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        manager.closeConnection(*dbName, readOnly);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::createNCConnection(const CallPtr& call) {
    const std::string prefix = "CreateNCConnection: ";
    auto databasePath = requiredText(call, "databasePath");
    if (!databasePath) return retHandler.rReject(call, prefix + "Must provide a database path");
    const int version = versionOption(call);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        // The connection is keyed by databasePath instead of a database name, and no encryption
        // options, read-only flag or upgrade entries are passed.
        manager.createNCConnection(*databasePath, version);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::closeNCConnection(const CallPtr& call) {
    const std::string prefix = "CloseNCConnection: ";
    auto databasePath = requiredText(call, "databasePath");
    if (!databasePath) return retHandler.rReject(call, prefix + "Must provide a database path");
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        manager.closeNCConnection(*databasePath);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::getNCDatabasePath(const CallPtr& call) {
    const std::string prefix = "getNCDatabasePath: ";
    auto folderPath = requiredText(call, "path");
    if (!folderPath) return retHandler.rReject(call, prefix + "Must provide a folder path");
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        // The manager's path is answered through rPath. If the manager throws, nothing is answered
        // here and withManager rejects instead.
        retHandler.rPath(call, manager.getNCDatabasePath(*folderPath, *dbName));
    });
}

void PelloraSQLitePlugin::checkConnectionsConsistency(const CallPtr& call) {
    const std::string prefix = "CheckConnectionsConsistency: ";
    auto dbNames = requiredTexts(call, "dbNames");
    if (!dbNames) return retHandler.rReject(call, prefix + "Must provide a Connection Array");
    // openModes may be longer than dbNames; only a shorter array is refused. Two names with one
    // mode rejects, while two names with three modes passes.
    auto openModes = requiredTexts(call, "openModes");
    // One open mode per name, at the same index.
    if (!openModes || openModes->size() < dbNames->size()) {
        return retHandler.rReject(call, prefix + "Must provide a OpenModes Array");
    }
    withManager(
        call, prefix,
        [&](PelloraSQLite& manager) {
            // The manager's integer is answered as a boolean: 1 gives true and any other value
            // false. textForm makes a manager failure reject with its text form instead of its
            // message.
            retHandler.rResult(call, manager.checkConnectionsConsistency(*dbNames, *openModes) == 1);
        },
        FailedForm::textForm);
}
