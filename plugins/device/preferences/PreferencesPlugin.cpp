/*
 * Exposes the preferences store to the web side as eight promise methods, dispatched by name
 * through one method table. Each call reads the store currently configured, and configure replaces
 * it with a new one for the given group. Writes go through writeThenResolve, which turns a failed
 * write into a rejection. migrate and removeOld work on entries under the legacy prefix, found by
 * scanning all default keys: the first copies them into the current store, the second deletes
 * them.
 */
#include "plugins/device/preferences/PreferencesPlugin.h"

#include "platform/foundation/UserDefaults.h"

namespace {

const std::vector<PluginMethod<PreferencesPlugin>>& methodTable() {
    // Built once on first use and shared by the exported method list and the dispatch in
    // invokeMethod.
    static const std::vector<PluginMethod<PreferencesPlugin>> table{
        {"configure", MethodReturnKind::promise, &PreferencesPlugin::configure},
        {"get", MethodReturnKind::promise, &PreferencesPlugin::get},
        {"set", MethodReturnKind::promise, &PreferencesPlugin::set},
        {"remove", MethodReturnKind::promise, &PreferencesPlugin::remove},
        {"keys", MethodReturnKind::promise, &PreferencesPlugin::keys},
        {"clear", MethodReturnKind::promise, &PreferencesPlugin::clear},
        {"migrate", MethodReturnKind::promise, &PreferencesPlugin::migrate},
        {"removeOld", MethodReturnKind::promise, &PreferencesPlugin::removeOld},
    };
    return table;
}

const std::string kLegacyPrefix = "_plr_";

std::vector<std::string> legacyKeys(const UserDefaults& defaults) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (key.starts_with(kLegacyPrefix)) keys.push_back(key);
    }
    return keys;
}

BridgeArray textArray(const std::vector<std::string>& texts) { return BridgeArray(texts.begin(), texts.end()); }

std::shared_ptr<const Preferences> makePreferences(const std::optional<std::string>& group = std::nullopt) {
    return std::make_shared<const Preferences>(PreferencesConfiguration::forGroupOption(group));
}

}  // namespace

PreferencesPlugin::PreferencesPlugin() : pluginMethods(methodEntries(methodTable())), preferences(makePreferences()) {}

PreferencesPlugin::PreferencesPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      preferences(makePreferences()) {}

bool PreferencesPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

std::optional<std::string> PreferencesPlugin::requireKey(const CallPtr& call) {
    auto key = call->stringOption("key");
    // The call is already rejected when nothing comes back, so each caller just returns.
    if (!key) call->reject("Must provide a key");
    return key;
}

void PreferencesPlugin::writeThenResolve(const CallPtr& call, const std::function<void()>& change,
                                         const std::function<BridgeObject()>& answer) {
    // Only write errors are caught; the answer is built after the change, so migrate's lists are
    // already filled.
    try {
        change();
    } catch (const UserDefaultsWriteError& error) {
        call->reject(std::string("Could not save the preferences: ") + error.what());
        return;
    }
    if (answer) call->resolve(answer());
    else call->resolve();
}

void PreferencesPlugin::configure(const CallPtr& call) {
    // Later calls use the new store, built for the group text as forGroupOption decides.
    preferences.store(makePreferences(call->stringOption("group")));
    call->resolve();
}

void PreferencesPlugin::get(const CallPtr& call) {
    auto key = requireKey(call);
    if (!key) return;
    auto value = currentPreferences()->get(*key);
    // A key with nothing stored answers a null value, not a rejection.
    call->resolve({{"value", value ? BridgeValue(*value) : BridgeValue()}});
}

void PreferencesPlugin::set(const CallPtr& call) {
    auto key = requireKey(call);
    if (!key) return;
    // Stored as the empty text, it would replace what the key held.
    if (call->hasNonTextOption("value")) {
        call->reject("Must provide a value as text");
        return;
    }
    // An absent value is stored as the empty text.
    writeThenResolve(call, [&] { currentPreferences()->set(call->stringOption("value", ""), *key); });
}

void PreferencesPlugin::remove(const CallPtr& call) {
    auto key = requireKey(call);
    if (!key) return;
    writeThenResolve(call, [&] { currentPreferences()->remove(*key); });
}

// The call only reads, so no write error can arise and it resolves directly.
void PreferencesPlugin::keys(const CallPtr& call) { call->resolve({{"keys", textArray(currentPreferences()->keys())}}); }

void PreferencesPlugin::clear(const CallPtr& call) {
    writeThenResolve(call, [&] { currentPreferences()->removeAll(); });
}

void PreferencesPlugin::migrate(const CallPtr& call) {
    auto store = currentPreferences();
    auto defaults = UserDefaults::standard();
    std::vector<std::string> migrated, existing;
    const auto migrateAll = [&] {
        defaults->batch([&] {
            for (const auto& legacyKey : legacyKeys(*defaults)) {
                // The legacy prefix is cut off: "_plr_token" becomes "token".
                const auto key = legacyKey.substr(kLegacyPrefix.size());
                // A key the store already holds keeps its value and is reported as existing.
                if (store->get(key)) {
                    existing.push_back(key);
                    continue;
                }
                // A legacy entry that is not text is copied as the empty text; legacy entries stay
                // in place.
                store->set(defaults->string(legacyKey).value_or(""), key);
                migrated.push_back(key);
            }
        });
    };
    writeThenResolve(call, migrateAll, [&] {
        return BridgeObject{{"migrated", textArray(migrated)}, {"existing", textArray(existing)}};
    });
}

void PreferencesPlugin::removeOld(const CallPtr& call) {
    auto defaults = UserDefaults::standard();
    writeThenResolve(call, [&] {
        defaults->batch([&] {
            // Legacy entries go whatever group the store is configured with.
            for (const auto& legacyKey : legacyKeys(*defaults)) defaults->removeObject(legacyKey);
        });
    });
}
