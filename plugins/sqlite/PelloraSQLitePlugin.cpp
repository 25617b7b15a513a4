#include "plugins/sqlite/PelloraSQLitePlugin.h"

#include <any>

#include "platform/foundation/MainQueue.h"
#include "plugins/sqlite/BiometricIDAuthentication.h"

namespace {

using Plugin = PelloraSQLitePlugin;

const std::vector<PluginMethod<Plugin>>& methodTable() {
    constexpr auto promise = MethodReturnKind::promise;
    static const std::vector<PluginMethod<Plugin>> table{
        {"echo", promise, &Plugin::echo},
        {"createConnection", promise, &Plugin::createConnection},
        {"closeConnection", promise, &Plugin::closeConnection},
        {"createNCConnection", promise, &Plugin::createNCConnection},
        {"closeNCConnection", promise, &Plugin::closeNCConnection},
        {"getNCDatabasePath", promise, &Plugin::getNCDatabasePath},
        {"open", promise, &Plugin::open},
        {"close", promise, &Plugin::close},
        {"getUrl", promise, &Plugin::getUrl},
        {"getVersion", promise, &Plugin::getVersion},
        {"execute", promise, &Plugin::execute},
        {"executeSet", promise, &Plugin::executeSet},
        {"run", promise, &Plugin::run},
        {"query", promise, &Plugin::query},
        {"isDBExists", promise, &Plugin::isDBExists},
        {"isDBOpen", promise, &Plugin::isDBOpen},
        {"deleteDatabase", promise, &Plugin::deleteDatabase},
        {"importFromJson", promise, &Plugin::importFromJson},
        {"isJsonValid", promise, &Plugin::isJsonValid},
        {"exportToJson", promise, &Plugin::exportToJson},
        {"deleteExportedRows", promise, &Plugin::deleteExportedRows},
        {"createSyncTable", promise, &Plugin::createSyncTable},
        {"setSyncDate", promise, &Plugin::setSyncDate},
        {"getSyncDate", promise, &Plugin::getSyncDate},
        {"addUpgradeStatement", promise, &Plugin::addUpgradeStatement},
        {"copyFromAssets", promise, &Plugin::copyFromAssets},
        {"isDatabase", promise, &Plugin::isDatabase},
        {"isNCDatabase", promise, &Plugin::isNCDatabase},
        {"isTableExists", promise, &Plugin::isTableExists},
        {"getDatabaseList", promise, &Plugin::getDatabaseList},
        {"getTableList", promise, &Plugin::getTableList},
        {"getMigratableDbList", promise, &Plugin::getMigratableDbList},
        {"addSQLiteSuffix", promise, &Plugin::addSQLiteSuffix},
        {"deleteOldDatabases", promise, &Plugin::deleteOldDatabases},
        {"moveDatabasesAndAddSuffix", promise, &Plugin::moveDatabasesAndAddSuffix},
        {"checkConnectionsConsistency", promise, &Plugin::checkConnectionsConsistency},
        {"isSecretStored", promise, &Plugin::isSecretStored},
        {"setEncryptionSecret", promise, &Plugin::setEncryptionSecret},
        {"changeEncryptionSecret", promise, &Plugin::changeEncryptionSecret},
        {"clearEncryptionSecret", promise, &Plugin::clearEncryptionSecret},
        {"getFromHTTPRequest", promise, &Plugin::getFromHTTPRequest},
        {"checkEncryptionSecret", promise, &Plugin::checkEncryptionSecret},
        {"isInConfigEncryption", promise, &Plugin::isInConfigEncryption},
        {"isInConfigBiometricAuth", promise, &Plugin::isInConfigBiometricAuth},
        {"isDatabaseEncrypted", promise, &Plugin::isDatabaseEncrypted},
        {"beginTransaction", promise, &Plugin::beginTransaction},
        {"commitTransaction", promise, &Plugin::commitTransaction},
        {"rollbackTransaction", promise, &Plugin::rollbackTransaction},
        {"isTransactionActive", promise, &Plugin::isTransactionActive},
    };
    return table;
}

// A notification value as a bridge value; nothing for a type the web cannot take.
std::optional<BridgeValue> bridgeValueOf(const std::any& value) {
    if (auto* v = std::any_cast<BridgeValue>(&value)) return *v;
    if (auto* v = std::any_cast<std::string>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<const char*>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<bool>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<int>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<long>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<long long>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<double>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<BridgeObject>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<BridgeArray>(&value)) return BridgeValue(*v);
    return std::nullopt;
}

// The user information as an event's data; nothing when it cannot be sent.
std::optional<BridgeObject> convertUserInfo(const PlatformDictionary& userInfo) {
    BridgeObject data;
    for (const auto& [key, value] : userInfo) {
        auto converted = bridgeValueOf(value);
        if (!converted) return std::nullopt;
        data.emplace(key, std::move(*converted));
    }
    return data;
}

}  // namespace

PelloraSQLitePlugin::PelloraSQLitePlugin()
    : pluginMethods(methodEntries(methodTable())), self_(std::make_shared<PelloraSQLitePlugin*>(this)) {}

PelloraSQLitePlugin::PelloraSQLitePlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      self_(std::make_shared<PelloraSQLitePlugin*>(this)) {}

// The observer tokens remove their registrations; open connections stay open.
PelloraSQLitePlugin::~PelloraSQLitePlugin() = default;

bool PelloraSQLitePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void PelloraSQLitePlugin::load() {
    auto settings = loadSqliteSettings();
    {
        std::lock_guard lock(stateMutex_);
        config_ = settings;
    }
    // Registered before the manager exists: its set-up may already post "biometricEvent".
    addObserversToNotificationCenter();
    auto manager = PelloraSQLite::create(std::move(settings));
    std::lock_guard lock(stateMutex_);
    implementation_ = std::move(manager);
}

SqliteConfig PelloraSQLitePlugin::loadSqliteSettings() const { return ::loadSqliteSettings(pluginSettings()); }

void PelloraSQLitePlugin::addObserversToNotificationCenter() {
    auto& center = NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (PelloraSQLitePlugin::*handler)(const Notification&)) {
        std::weak_ptr<PelloraSQLitePlugin*> weak = self_;
        auto token = center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                        [weak, handler](const Notification& notification) {
                                            if (auto plugin = weak.lock()) ((**plugin).*handler)(notification);
                                        });
        return ObserverToken(center, token);
    };
    importObserver_ = observe("importJsonProgress", &PelloraSQLitePlugin::importJsonProgress);
    exportObserver_ = observe("exportJsonProgress", &PelloraSQLitePlugin::exportJsonProgress);
    auto settings = config();
    if (settings && settings->biometricAuth == 1) {
        biometricObserver_ = observe(kBiometricEventNotification, &PelloraSQLitePlugin::biometricEvent);
    }
}

void PelloraSQLitePlugin::importJsonProgress(const Notification& notification) {
    forwardNotification("sqliteImportProgressEvent", notification);
}

void PelloraSQLitePlugin::exportJsonProgress(const Notification& notification) {
    forwardNotification("sqliteExportProgressEvent", notification);
}

void PelloraSQLitePlugin::biometricEvent(const Notification& notification) {
    forwardNotification("sqliteBiometricEvent", notification);
}

void PelloraSQLitePlugin::forwardNotification(const std::string& eventName, const Notification& notification) {
    if (notification.userInfo.empty()) return;
    auto data = convertUserInfo(notification.userInfo);
    if (!data) return;
    std::weak_ptr<PelloraSQLitePlugin*> weak = self_;
    MainQueue::shared().async([weak, eventName, data = std::move(*data)] {
        if (auto plugin = weak.lock()) (**plugin).emitEvent(eventName, data, true);
    });
}

std::shared_ptr<PelloraSQLite> PelloraSQLitePlugin::implementation() const {
    std::lock_guard lock(stateMutex_);
    return implementation_;
}

std::optional<SqliteConfig> PelloraSQLitePlugin::config() const {
    std::lock_guard lock(stateMutex_);
    return config_;
}

void PelloraSQLitePlugin::addVersionUpgrades(const std::string& dbName, const UpgradeEntries& entries) {
    std::lock_guard lock(stateMutex_);
    auto& stored = versionUpgrades_[PelloraSQLite::normalizeName(dbName)];
    for (const auto& [version, entry] : entries) stored[version] = entry;
}

UpgradeEntries PelloraSQLitePlugin::versionUpgradesFor(const std::string& dbName) const {
    std::lock_guard lock(stateMutex_);
    auto it = versionUpgrades_.find(PelloraSQLite::normalizeName(dbName));
    return it == versionUpgrades_.end() ? UpgradeEntries{} : it->second;
}

std::optional<std::string> PelloraSQLitePlugin::requiredText(const CallPtr& call, const std::string& key) {
    auto* value = findValue(call->optionMap(), key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->getString();
}

std::optional<std::vector<std::string>> PelloraSQLitePlugin::requiredTexts(const CallPtr& call,
                                                                           const std::string& key) {
    auto* value = findValue(call->optionMap(), key);
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *value->getArray()) {
        if (!item.isString()) return std::nullopt;
        texts.push_back(*item.getString());
    }
    return texts;
}

void PelloraSQLitePlugin::echo(const CallPtr& call) {
    const std::string value = call->stringOption("value", "");
    auto manager = implementation();
    if (!manager) {
        retHandler.rReject(call, "Echo: Plugin not loaded");
        return;
    }
    retHandler.rValue(call, manager->echo(value));
}
