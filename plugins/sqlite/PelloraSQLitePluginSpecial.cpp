// The plugin methods that answer otherwise than a plain method of the table:
// the upgrade store's own messages, a secret change or a download answered
// later, and the two configuration queries that need no manager.
#include "platform/foundation/MainQueue.h"
#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "plugins/sqlite/PelloraSQLitePluginOptions.h"

using namespace plugin_options;

void PelloraSQLitePlugin::addUpgradeStatement(const CallPtr& call) {
    static const RequiredOption required[] = {database("deleteDatabase: Must provide a database name"),
                                              objects("upgrade", "Must provide an upgrade statement")};
    auto options = readRequired(call, required);
    if (!options) return;
    if (!implementation()) return retHandler.rReject(call, "addUpgradeStatement: Error in returned upgVersionDict");
    withManager(call, "addUpgradeStatement: ", [&](PelloraSQLite& manager) {
        // Stored only once the whole list has passed.
        addVersionUpgrades(options->text(0), manager.addUpgradeStatement(options->text(0), options->array(1)));
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::changeEncryptionSecret(const CallPtr& call) {
    static const RequiredOption required[] = {
        text("passphrase", "ChangeEncryptionSecret: Must provide a passphrase"),
        text("oldpassphrase", "ChangeEncryptionSecret: Must provide the old passphrase")};
    auto options = readRequired(call, required);
    if (!options) return;
    // Past its first checks the manager answers the call itself, possibly later.
    withManager(call, "ChangeEncryptionSecret: ", [&](PelloraSQLite& manager) {
        manager.changeEncryptionSecret(call, options->text(0), options->text(1));
    });
}

void PelloraSQLitePlugin::getFromHTTPRequest(const CallPtr& call) {
    static const RequiredOption required[] = {text("url", "GetFromHTTPRequest: Must provide a database url")};
    auto options = readRequired(call, required);
    if (!options) return;
    // Past the option check the call is answered off the call thread: by the
    // download's completion, or from the main queue when it cannot start.
    auto refuseLater = [call](std::string message) {
        MainQueue::shared().async([call, message = std::move(message)] { ReturnHandler().rReject(call, message); });
    };
    const std::string prefix = "GetFromHTTPRequest: ";
    auto manager = implementation();
    if (!manager) return refuseLater(prefix + "Plugin not loaded");
    try {
        manager->getFromHTTPRequest(call, options->text(0));
    } catch (const PelloraSQLiteError& error) {
        refuseLater(prefix + error.message());
    } catch (const std::exception& error) {
        refuseLater(prefix + errorTextForm(error));
    }
}

void PelloraSQLitePlugin::isInConfigEncryption(const CallPtr& call) {
    const auto settings = config();
    retHandler.rResult(call, settings && settings->iosIsEncryption == 1);
}

void PelloraSQLitePlugin::isInConfigBiometricAuth(const CallPtr& call) {
    const auto settings = config();
    retHandler.rResult(call, settings && settings->biometricAuth == 1);
}
