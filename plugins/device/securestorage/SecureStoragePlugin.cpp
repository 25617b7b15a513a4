#include "plugins/device/securestorage/SecureStoragePlugin.h"

#include <algorithm>

namespace {

const std::string kFailed = "error";
const std::string kNoSuchItem = "Item with given key does not exist";
const std::string kRemoveFailed = "Remove failed";

// Every item the store writes: readable after the first unlock, never synchronised.
constexpr KeychainAccessibility kAccessibility = KeychainAccessibility::afterFirstUnlock;
constexpr bool kSynchronizable = false;

const std::vector<PluginMethod<SecureStoragePlugin>>& methodTable() {
    static const std::vector<PluginMethod<SecureStoragePlugin>> table{
        {"set", MethodReturnKind::promise, &SecureStoragePlugin::set},
        {"get", MethodReturnKind::promise, &SecureStoragePlugin::get},
        {"keys", MethodReturnKind::promise, &SecureStoragePlugin::keys},
        {"remove", MethodReturnKind::promise, &SecureStoragePlugin::remove},
        {"clear", MethodReturnKind::promise, &SecureStoragePlugin::clear},
        {"getPlatform", MethodReturnKind::promise, &SecureStoragePlugin::getPlatform},
    };
    return table;
}

const std::string kKeyNotText = "Must provide a key as text";
const std::string kValueNotText = "Must provide a value as text";

// Absent and null are the empty text.
std::string keyOf(const BridgeCall& call) { return call.stringOption("key", ""); }

// False after rejecting the call when the option is given as something other
// than text or null: storing it as the empty text would lose what the key held.
bool isTextOrAbsent(const CallPtr& call, const std::string& option, const std::string& message) {
    if (!call->hasNonTextOption(option)) return true;
    call->reject(message);
    return false;
}


}  // namespace

SecureStoragePlugin::SecureStoragePlugin() : pluginMethods(methodEntries(methodTable())) {}

SecureStoragePlugin::SecureStoragePlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool SecureStoragePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void SecureStoragePlugin::set(const CallPtr& call) {
    if (!isTextOrAbsent(call, "key", kKeyNotText) || !isTextOrAbsent(call, "value", kValueNotText)) return;
    try {
        keychainwrapper.write(call->stringOption("value", ""), keyOf(*call), kAccessibility, kSynchronizable);
        call->resolve({{"value", true}});
    } catch (const KeychainAccessError&) {
        call->reject(kFailed);
    }
}

void SecureStoragePlugin::get(const CallPtr& call) {
    if (!isTextOrAbsent(call, "key", kKeyNotText)) return;
    const std::string key = keyOf(*call);
    try {
        const auto legacy = KeychainAccessWrapper::standard();
        // A lookup that fails rejects: a legacy value never replaces an item that could not be seen.
        const bool inOwn = keychainwrapper.hasItem(key);
        const auto legacyData = legacy.readData(key);
        if (legacyData && !inOwn) {
            // Moved as stored, so a value whose bytes are no text is kept as it is.
            keychainwrapper.write(*legacyData, key, kAccessibility, kSynchronizable);
            if (!legacy.removeItem(key)) {
                call->reject(kFailed);
                return;
            }
        }
        if (!inOwn && !legacyData) {
            call->reject(kNoSuchItem);
            return;
        }
        call->resolve({{"value", keychainwrapper.readText(key).value_or("")}});
    } catch (const KeychainAccessError&) {
        call->reject(kFailed);
    }
}

void SecureStoragePlugin::keys(const CallPtr& call) {
    try {
        BridgeArray keys;
        for (auto& key : keychainwrapper.listKeys()) keys.emplace_back(std::move(key));
        call->resolve({{"value", std::move(keys)}});
    } catch (const KeychainAccessError&) {
        call->reject(kFailed);
    }
}

void SecureStoragePlugin::remove(const CallPtr& call) {
    if (!isTextOrAbsent(call, "key", kKeyNotText)) return;
    const std::string key = keyOf(*call);
    try {
        const auto legacy = KeychainAccessWrapper::standard();
        const bool inOwn = keychainwrapper.hasItem(key);
        const bool inDefault = legacy.hasItem(key);
        if (!inOwn && !inDefault) {
            call->reject(kNoSuchItem);
            return;
        }
        // The legacy item goes first: were it left, the next get would bring the key back.
        if (inDefault) legacy.removeItem(key);
        if (inOwn) keychainwrapper.removeItem(key);
        call->resolve({{"value", true}});
    } catch (const KeychainAccessError&) {
        call->reject(kRemoveFailed);
    }
}

void SecureStoragePlugin::clear(const CallPtr& call) {
    const auto legacy = KeychainAccessWrapper::standard();
    bool failed = false;
    try {
        // An own item whose legacy counterpart stays must stay too: without it,
        // the next get would move the older legacy value back in.
        const auto keys = keychainwrapper.listKeys();
        std::vector<std::string> kept;
        for (const auto& key : keys) {
            try {
                if (legacy.hasItem(key)) legacy.removeItem(key);
            } catch (const KeychainAccessError&) {
                failed = true;
                kept.push_back(key);
            }
        }
        // An empty store is cleared already.
        if (kept.empty()) {
            keychainwrapper.removeAll();
        } else {
            for (const auto& key : keys) {
                if (std::find(kept.begin(), kept.end(), key) != kept.end()) continue;
                for (bool synchronizable : {false, true}) keychainwrapper.removeItem(key, synchronizable);
            }
        }
    } catch (const KeychainAccessError&) {
        failed = true;
    }
    if (failed) call->reject(kFailed);
    else call->resolve({{"value", true}});
}

void SecureStoragePlugin::getPlatform(const CallPtr& call) { call->resolve({{"value", "ios"}}); }
