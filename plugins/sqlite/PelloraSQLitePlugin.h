#pragma once
// The database plugin's bridge class: its identity, its 49 methods, its
// configuration read at load, and the progress and biometric notifications
// turned into web events.
//
// Every method reads its options (the first missing required one rejects at
// once with its fixed message), calls one manager operation and answers: a
// manager `failed` rejects with the method's prefix and its message, any other
// error with the prefix and the error's text form. Before load there is no
// manager and every method that needs one rejects with "<Prefix>Plugin not
// loaded" (addUpgradeStatement with its own message); the two configuration
// queries answer false.
//
// The plain methods are rows of one table (PelloraSQLitePluginMethods.cpp);
// the others are written by hand (PelloraSQLitePluginSpecial.cpp).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/ReturnHandler.h"
#include "plugins/sqlite/SqliteConfig.h"

class PelloraSQLitePlugin final : public BridgePlugin {
public:
    PelloraSQLitePlugin();
    PelloraSQLitePlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~PelloraSQLitePlugin() override;

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    // Runs the method of the table (PelloraSQLitePluginMethods.cpp) by its name.
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    SqliteConfig loadSqliteSettings() const;
    void addObserversToNotificationCenter();
    void importJsonProgress(const Notification& notification);
    void exportJsonProgress(const Notification& notification);
    void biometricEvent(const Notification& notification);

    // The methods that answer otherwise than a plain method of the table
    // (PelloraSQLitePluginSpecial.cpp).
    void addUpgradeStatement(const CallPtr& call);
    void changeEncryptionSecret(const CallPtr& call);
    void getFromHTTPRequest(const CallPtr& call);
    void isInConfigEncryption(const CallPtr& call);
    void isInConfigBiometricAuth(const CallPtr& call);

    const std::string identifier = "PelloraSQLitePlugin";
    const std::string jsName = "PelloraSQLite";
    const std::vector<PluginMethodEntry> pluginMethods;
    // The modes an encrypted connection may be created with: those that open
    // with the passphrase (any other would write a plain file).
    const std::vector<std::string> modeList{"encryption", "secret", "decryption"};
    const ReturnHandler retHandler;

    // The manager; nullptr before load.
    std::shared_ptr<PelloraSQLite> implementation() const;
    // The configuration read by load.
    std::optional<SqliteConfig> config() const;

    // The upgrade store: entries registered for a database, by its normalised
    // name, so that "mydb.db" and "mydb" share them.
    void addVersionUpgrades(const std::string& dbName, const UpgradeEntries& entries);
    UpgradeEntries versionUpgradesFor(const std::string& dbName) const;

    // Runs `body` with the manager and answers failures with `prefix`: the
    // message of `failed`, the text form of any other error ("always text
    // form" also for `failed`, as one method wants). Before load it rejects
    // with prefix + "Plugin not loaded".
    enum class FailedForm { message, textForm };
    template <class Body>
    void withManager(const CallPtr& call, const std::string& prefix, Body&& body,
                     FailedForm failedForm = FailedForm::message) const {
        auto manager = implementation();
        if (!manager) {
            retHandler.rReject(call, prefix + "Plugin not loaded");
            return;
        }
        try {
            body(*manager);
        } catch (const PelloraSQLiteError& error) {
            retHandler.rReject(call, prefix + (failedForm == FailedForm::message ? error.message()
                                                                                   : errorTextForm(error)));
        } catch (const std::exception& error) {
            retHandler.rReject(call, prefix + errorTextForm(error));
        }
    }

private:
    // The table's names in order, each a promise.
    static std::vector<PluginMethodEntry> publishedMethods();
    void forwardNotification(const std::string& eventName, const Notification& notification);

    mutable std::mutex stateMutex_;  // guards implementation_, config_ and versionUpgrades_
    std::shared_ptr<PelloraSQLite> implementation_;
    std::optional<SqliteConfig> config_;
    std::map<std::string, UpgradeEntries> versionUpgrades_;

    // Written by load, removed at destruction.
    ObserverToken importObserver_;
    ObserverToken exportObserver_;
    ObserverToken biometricObserver_;
    // Lets queued event work and observer blocks see whether the plugin still exists.
    WeakSelf<PelloraSQLitePlugin> weakSelf_{this};
};
