#pragma once
// String preferences for the web application, kept in the standard user
// defaults under a group prefix ("PelloraStorage." until `configure` names
// another group). `set` refuses a "value" that is neither text nor null
// (absent or null stores the empty text). Every method answers at once on
// the call thread. A method that changes entries and cannot write them to
// disk is rejected, and its changes are undone in memory too.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "plugins/device/preferences/Preferences.h"

class PreferencesPlugin final : public BridgePlugin {
public:
    PreferencesPlugin();
    PreferencesPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void configure(const CallPtr& call);
    void get(const CallPtr& call);
    void set(const CallPtr& call);
    void remove(const CallPtr& call);
    void keys(const CallPtr& call);
    void clear(const CallPtr& call);
    // Copies the legacy entries ("_plr_" + key) into the current group, leaving
    // those the group already has and the legacy entries themselves.
    void migrate(const CallPtr& call);
    // Removes every legacy entry, whatever the group.
    void removeOld(const CallPtr& call);

    // The store in use now.
    std::shared_ptr<const Preferences> currentPreferences() const { return preferences.load(); }

    const std::string identifier = "PreferencesPlugin";
    const std::string jsName = "Preferences";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    // The key option, or nothing after rejecting the call.
    static std::optional<std::string> requireKey(const CallPtr& call);
    // Runs the change, then resolves the call with `answer`; rejects it when
    // the change could not be written.
    static void writeThenResolve(const CallPtr& call, const std::function<void()>& change,
                                 const std::function<BridgeObject()>& answer = {});

    // Swapped whole by `configure`: a call in flight keeps the store it loaded.
    std::atomic<std::shared_ptr<const Preferences>> preferences;
};
