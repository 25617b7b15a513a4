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
// The methods are defined by group in their own files (PelloraSQLitePlugin*.cpp).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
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
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    SqliteConfig loadSqliteSettings() const;
    void addObserversToNotificationCenter();
    void importJsonProgress(const Notification& notification);
    void exportJsonProgress(const Notification& notification);
    void biometricEvent(const Notification& notification);

    // 1
    void echo(const CallPtr& call);
    // connections
    void createConnection(const CallPtr& call);
    void closeConnection(const CallPtr& call);
    void createNCConnection(const CallPtr& call);
    void closeNCConnection(const CallPtr& call);
    void getNCDatabasePath(const CallPtr& call);
    void open(const CallPtr& call);
    void close(const CallPtr& call);
    void checkConnectionsConsistency(const CallPtr& call);
    // status and information
    void getUrl(const CallPtr& call);
    void getVersion(const CallPtr& call);
    void isDBExists(const CallPtr& call);
    void isDBOpen(const CallPtr& call);
    void deleteDatabase(const CallPtr& call);
    void isDatabase(const CallPtr& call);
    void isNCDatabase(const CallPtr& call);
    void isTableExists(const CallPtr& call);
    void getTableList(const CallPtr& call);
    void isDatabaseEncrypted(const CallPtr& call);
    // statements and transactions
    void execute(const CallPtr& call);
    void executeSet(const CallPtr& call);
    void run(const CallPtr& call);
    void query(const CallPtr& call);
    void beginTransaction(const CallPtr& call);
    void commitTransaction(const CallPtr& call);
    void rollbackTransaction(const CallPtr& call);
    void isTransactionActive(const CallPtr& call);
    // JSON, synchronisation and upgrade statements
    void importFromJson(const CallPtr& call);
    void isJsonValid(const CallPtr& call);
    void exportToJson(const CallPtr& call);
    void deleteExportedRows(const CallPtr& call);
    void createSyncTable(const CallPtr& call);
    void setSyncDate(const CallPtr& call);
    void getSyncDate(const CallPtr& call);
    void addUpgradeStatement(const CallPtr& call);
    // database files
    void copyFromAssets(const CallPtr& call);
    void getDatabaseList(const CallPtr& call);
    void getMigratableDbList(const CallPtr& call);
    void addSQLiteSuffix(const CallPtr& call);
    void deleteOldDatabases(const CallPtr& call);
    void moveDatabasesAndAddSuffix(const CallPtr& call);
    void getFromHTTPRequest(const CallPtr& call);
    // encryption secret
    void isSecretStored(const CallPtr& call);
    void setEncryptionSecret(const CallPtr& call);
    void changeEncryptionSecret(const CallPtr& call);
    void clearEncryptionSecret(const CallPtr& call);
    void checkEncryptionSecret(const CallPtr& call);
    void isInConfigEncryption(const CallPtr& call);
    void isInConfigBiometricAuth(const CallPtr& call);

    const std::string identifier = "PelloraSQLitePlugin";
    const std::string jsName = "PelloraSQLite";
    const std::vector<PluginMethodEntry> pluginMethods;
    // The modes an encrypted connection may be created with.
    const std::vector<std::string> modeList{"no-encryption", "encryption", "secret",
                                            "decryption",    "newsecret",  "wrongsecret"};

    // The manager; nullptr before load.
    std::shared_ptr<PelloraSQLite> implementation() const;
    // The configuration read by load.
    std::optional<SqliteConfig> config() const;

    // The upgrade store: entries registered for a database, by its normalised
    // name, so that "mydb.db" and "mydb" share them.
    void addVersionUpgrades(const std::string& dbName, const UpgradeEntries& entries);
    UpgradeEntries versionUpgradesFor(const std::string& dbName) const;

protected:
    // A required text option: absent when missing or not a text.
    static std::optional<std::string> requiredText(const CallPtr& call, const std::string& key);
    // A required array of texts: absent when missing, not an array, or holding anything but texts.
    static std::optional<std::vector<std::string>> requiredTexts(const CallPtr& call, const std::string& key);

    // Runs `body` with the manager and answers failures with `prefix`: the
    // message of `failed`, the text form of any other error ("always text
    // form" also for `failed`, as one method wants).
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

    const ReturnHandler retHandler;

private:
    void forwardNotification(const std::string& eventName, const Notification& notification);

    mutable std::mutex stateMutex_;  // guards implementation_, config_ and versionUpgrades_
    std::shared_ptr<PelloraSQLite> implementation_;
    std::optional<SqliteConfig> config_;
    std::map<std::string, UpgradeEntries> versionUpgrades_;

    // Written by load, removed at destruction.
    ObserverToken importObserver_;
    ObserverToken exportObserver_;
    ObserverToken biometricObserver_;
    // Lets queued event work see whether the plugin still exists.
    std::shared_ptr<PelloraSQLitePlugin*> self_;
};
