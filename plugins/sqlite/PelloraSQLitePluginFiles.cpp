// The database file methods of the plugin: lists, migrations, shipped
// databases and downloads.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

#include "platform/foundation/MainQueue.h"

namespace {

// The text elements of "dbNameList", in order; other elements are dropped.
std::vector<std::string> databaseNameList(const CallPtr& call) {
    std::vector<std::string> names;
    // When the option is missing, the empty default is used, so the migrations run with no names
    // instead of rejecting.
    for (const auto& item : call->arrayOption("dbNameList", BridgeArray{})) {
        if (const std::string* name = item.getString()) names.push_back(*name);
    }
    return names;
}

// The texts are taken by value so each one can be moved into the array instead of copied.
BridgeArray textValues(std::vector<std::string> texts) {
    BridgeArray values;
    values.reserve(texts.size());
    for (auto& text : texts) values.emplace_back(std::move(text));
    return values;
}

}  // namespace

void PelloraSQLitePlugin::getDatabaseList(const CallPtr& call) {
    withManager(call, "getDatabaseList: ",
                [&](PelloraSQLite& manager) { retHandler.rValues(call, textValues(manager.getDatabaseList())); });
}

void PelloraSQLitePlugin::getMigratableDbList(const CallPtr& call) {
    // folderPath defaults to "default". None of these file methods has a required option, so they
    // reject only before load or when the manager throws.
    const std::string folderPath = call->stringOption("folderPath", "default");
    withManager(call, "getMigratableDbList: ", [&](PelloraSQLite& manager) {
        retHandler.rValues(call, textValues(manager.getMigratableDbList(folderPath)));
    });
}

void PelloraSQLitePlugin::addSQLiteSuffix(const CallPtr& call) {
    const std::string folderPath = call->stringOption("folderPath", "default");
    const auto names = databaseNameList(call);
    withManager(call, "AddSQLiteSuffix: ", [&](PelloraSQLite& manager) {
        manager.addSQLiteSuffix(folderPath, names);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::deleteOldDatabases(const CallPtr& call) {
    const std::string folderPath = call->stringOption("folderPath", "default");
    const auto names = databaseNameList(call);
    withManager(call, "DeleteOldDatabases: ", [&](PelloraSQLite& manager) {
        manager.deleteOldDatabases(folderPath, names);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::moveDatabasesAndAddSuffix(const CallPtr& call) {
    const std::string folderPath = call->stringOption("folderPath", "default");
    const auto names = databaseNameList(call);
    withManager(call, "moveDatabasesAndAddSuffix: ", [&](PelloraSQLite& manager) {
        manager.moveDatabasesAndAddSuffix(folderPath, names);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::copyFromAssets(const CallPtr& call) {
    // overwrite defaults to true, so a call without it replaces the existing databases.
    const bool overwrite = call->boolOption("overwrite", true);
    withManager(call, "copyFromAssets: ", [&](PelloraSQLite& manager) {
        manager.copyFromAssets(overwrite);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::getFromHTTPRequest(const CallPtr& call) {
    auto url = requiredText(call, "url");
    if (!url) return retHandler.rReject(call, "GetFromHTTPRequest: Must provide a database url");
    // Past the option check the call is answered off the call thread: by the
    // download's completion, or from the main queue when it cannot start.
    auto refuseLater = [call](std::string message) {
        MainQueue::shared().async([call, message = std::move(message)] { ReturnHandler().rReject(call, message); });
    };
    const std::string prefix = "GetFromHTTPRequest: ";
    auto manager = implementation();
    // Even before load the rejection is queued, not answered at once, so every answer past the
    // option check comes from off the call thread.
    if (!manager) return refuseLater(prefix + "Plugin not loaded");
    try {
        // On success nothing is answered here; the call is handed to the manager, which answers
        // it.
        manager->getFromHTTPRequest(call, *url);
    } catch (const PelloraSQLiteError& error) {
        // A throw while starting becomes a queued rejection, so no exception leaves this method.
        refuseLater(prefix + error.message());
    } catch (const std::exception& error) {
        refuseLater(prefix + errorTextForm(error));
    }
}
