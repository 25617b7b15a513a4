#pragma once
// Base of every plugin class, and what a plugin publishes to the runtime.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/PluginSettings.h"
#include "platform/ui/Geometry.h"

class BridgeHost;
class ViewController;
class WebView;

enum class MethodReturnKind { promise, callback };

struct PluginMethodEntry {
    std::string name;
    MethodReturnKind returnType = MethodReturnKind::promise;
};

struct ExportedPlugin {
    std::string identifier;
    std::string jsName;
    std::vector<PluginMethodEntry> pluginMethods;
};

class BridgePlugin {
public:
    BridgePlugin() = default;
    BridgePlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    virtual ~BridgePlugin() = default;
    BridgePlugin(const BridgePlugin&) = delete;
    BridgePlugin& operator=(const BridgePlugin&) = delete;

    virtual ExportedPlugin exportedPlugin() const = 0;
    // The load step, run by the runtime once after construction.
    virtual void load() {}
    // Runs the method of that name with the call; false when there is none.
    virtual bool invokeMethod(const std::string& name, const CallPtr& call) = 0;

    // Gives a plainly constructed plugin its host, id and name (the runtime does this).
    void attach(BridgeHost* host, std::string pluginId, std::string pluginName);

    BridgeHost* host() const { return host_; }
    WebView* hostWebView() const;
    const PluginSettings& pluginSettings() const { return settings_; }
    const std::string& registeredPluginId() const { return pluginId_; }
    const std::string& registeredPluginName() const { return pluginName_; }

    void emitEvent(const std::string& event, const std::optional<BridgeObject>& data = std::nullopt,
                   bool keepUntilHeard = false);
    bool hasListeners(const std::string& event) const;
    // Places a popover in the middle of the host view, pointing nowhere.
    void centerPopover(ViewController& controller, std::optional<Size> preferredSize = std::nullopt) const;

private:
    BridgeHost* host_ = nullptr;
    std::string pluginId_;
    std::string pluginName_;
    PluginSettings settings_;
};

// A plugin's method table: name, return kind and member function, in the
// plugin's published order.
template <class Plugin>
struct PluginMethod {
    const char* name;
    MethodReturnKind returnType;
    void (Plugin::*handler)(const CallPtr&);
};

template <class Plugin>
std::vector<PluginMethodEntry> methodEntries(const std::vector<PluginMethod<Plugin>>& table) {
    std::vector<PluginMethodEntry> out;
    out.reserve(table.size());
    for (const auto& m : table) out.push_back({m.name, m.returnType});
    return out;
}

template <class Plugin>
bool invokeFromTable(Plugin& plugin, const std::vector<PluginMethod<Plugin>>& table, const std::string& name,
                     const CallPtr& call) {
    for (const auto& m : table) {
        if (name == m.name) {
            (plugin.*(m.handler))(call);
            return true;
        }
    }
    return false;
}
