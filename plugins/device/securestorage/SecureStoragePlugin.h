#pragma once
// A key-value store of texts for the web application, kept in the keychain
// as generic-password items of the service "plr_sec". Entries an older form of
// the store left under the default service (the bundle identifier) move into
// "plr_sec" when read, and go with their key when it is removed or cleared.
// A "key" (set, get, remove) or "value" (set) given as neither text nor null
// is refused, so nothing is stored under or as a text the caller never gave;
// absent or null is the empty text. Every method runs and answers on the call
// thread.

#include "platform/bridge/BridgePlugin.h"
#include "plugins/device/securestorage/KeychainAccessWrapper.h"

#include <string>
#include <vector>

class SecureStoragePlugin final : public BridgePlugin {
public:
    SecureStoragePlugin();
    SecureStoragePlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void set(const CallPtr& call);
    void get(const CallPtr& call);
    void keys(const CallPtr& call);
    void remove(const CallPtr& call);
    void clear(const CallPtr& call);
    void getPlatform(const CallPtr& call);

    static constexpr const char* serviceName = "plr_sec";

    const std::string identifier = "SecureStoragePlugin";
    const std::string jsName = "SecureStoragePlugin";
    const std::vector<PluginMethodEntry> pluginMethods;
    const KeychainAccessWrapper keychainwrapper{serviceName};
};
