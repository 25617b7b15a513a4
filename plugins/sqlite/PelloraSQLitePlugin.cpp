/*
 * Loads the plugin's configuration and database manager, keeps the upgrade entries registered per
 * database, and turns the manager's import, export and biometric notifications into web events.
 * load stores the configuration under stateMutex_, registers the observers and only then publishes
 * the manager. The accessors copy their state under that same mutex, so callers on other threads
 * get a snapshot, not a reference. A notification runs its handler on the posting thread, which
 * converts the user information and queues the emit on the main queue. Both steps reach the plugin
 * through a weak handle, so work that outlives the plugin does nothing.
 */
#include "plugins/sqlite/PelloraSQLitePlugin.h"

#include <any>

#include "platform/foundation/MainQueue.h"
#include "plugins/sqlite/BiometricIDAuthentication.h"

namespace {

// A notification value as a bridge value; nothing for a type the web cannot take.
std::optional<BridgeValue> bridgeValueOf(const std::any& value) {
    // Each type is tried in turn. The pointer form of std::any_cast gives null on a mismatch
    // instead of throwing, and it matches only the exact stored type, so an unlisted type such as
    // float or unsigned int falls through to nullopt.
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
        // One value that cannot be converted drops the whole event instead of sending partial
        // data.
        if (!converted) return std::nullopt;
        data.emplace(key, std::move(*converted));
    }
    return data;
}

}  // namespace

// Both constructors build the published list from the same table, so exportedPlugin names the same
// methods in the same order whichever constructor ran.
PelloraSQLitePlugin::PelloraSQLitePlugin() : pluginMethods(publishedMethods()) {}

PelloraSQLitePlugin::PelloraSQLitePlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(publishedMethods()) {}

// The observer tokens remove their registrations; open connections stay open.
PelloraSQLitePlugin::~PelloraSQLitePlugin() = default;

void PelloraSQLitePlugin::load() {
    auto settings = loadSqliteSettings();
    {
        // The lock is scoped so it is released before addObserversToNotificationCenter calls
        // config(), which locks the same non-recursive std::mutex and would otherwise deadlock.
        std::lock_guard lock(stateMutex_);
        config_ = settings;
    }
    // Registered before the manager exists: its set-up may already post "biometricEvent".
    addObserversToNotificationCenter();
    auto manager = PelloraSQLite::create(std::move(settings));
    // The manager is published under a second lock. Until this line implementation() returns
    // nullptr, and withManager rejects with "Plugin not loaded".
    std::lock_guard lock(stateMutex_);
    implementation_ = std::move(manager);
}

SqliteConfig PelloraSQLitePlugin::loadSqliteSettings() const { return ::loadSqliteSettings(pluginSettings()); }

void PelloraSQLitePlugin::addObserversToNotificationCenter() {
    auto& center = NotificationCenter::defaultCenter();
    // The observer block captures the weak handle and the handler, not this, so a block that fires
    // after the plugin is gone does nothing. Each registration is wrapped in an ObserverToken
    // stored in a member.
    auto observe = [&](const char* name, void (PelloraSQLitePlugin::*handler)(const Notification&)) {
        auto token = center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                        [weak = weakSelf_.handle(), handler](const Notification& notification) {
                                            if (auto* plugin = weak.lock()) (plugin->*handler)(notification);
                                        });
        return ObserverToken(center, token);
    };
    importObserver_ = observe("importJsonProgress", &PelloraSQLitePlugin::importJsonProgress);
    exportObserver_ = observe("exportJsonProgress", &PelloraSQLitePlugin::exportJsonProgress);
    auto settings = config();
    // The biometric observer is registered only when a configuration is stored and its
    // biometricAuth is exactly 1. Any other value, or no configuration, leaves it unregistered.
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
    // A notification without user information produces no event at all.
    if (notification.userInfo.empty()) return;
    auto data = convertUserInfo(notification.userInfo);
    if (!data) return;
    // eventName and the converted data are captured by value because the notification is gone when
    // the queued work runs. The emit always happens on the main queue, whatever thread posted.
    MainQueue::shared().async([weak = weakSelf_.handle(), eventName, data = std::move(*data)] {
        if (auto* plugin = weak.lock()) plugin->emitEvent(eventName, data, true);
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
    // operator[] creates an empty set for a name not seen before. Entries for a version already
    // stored are replaced and the others are kept, so calls merge: stored {1, 2} plus new {2, 3}
    // gives 1, the new 2, and 3.
    auto& stored = versionUpgrades_[PelloraSQLite::normalizeName(dbName)];
    for (const auto& [version, entry] : entries) stored[version] = entry;
}

UpgradeEntries PelloraSQLitePlugin::versionUpgradesFor(const std::string& dbName) const {
    std::lock_guard lock(stateMutex_);
    auto it = versionUpgrades_.find(PelloraSQLite::normalizeName(dbName));
    // The result is a copy, so the caller keeps it after the lock is released. An unknown name
    // gives an empty set.
    return it == versionUpgrades_.end() ? UpgradeEntries{} : it->second;
}

