#pragma once
// Status bar style, background colour, visibility and overlay for the web application.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "plugins/shell/statusbar/StatusBar.h"

class StatusBarPlugin final : public BridgePlugin {
public:
    StatusBarPlugin();
    StatusBarPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~StatusBarPlugin() override;

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    StatusBarConfig readStatusBarConfig() const;
    void setStyle(const CallPtr& call);
    void setBackgroundColor(const CallPtr& call);
    void hide(const CallPtr& call);
    void show(const CallPtr& call);
    void getInfo(const CallPtr& call);
    void setOverlaysWebView(const CallPtr& call);

    // The implementation object, once the load step found a host.
    std::shared_ptr<StatusBar> statusBarObject() const { return statusBar; }

    const std::string identifier = "StatusBarPlugin";
    const std::string jsName = "StatusBar";
    const std::vector<PluginMethodEntry> pluginMethods;
    const std::string statusBarVisibilityChanged = "statusBarVisibilityChanged";
    const std::string statusBarOverlayChanged = "statusBarOverlayChanged";

private:
    // Runs `work` on the main queue when the plugin and its status bar still exist then.
    void onMain(std::function<void(StatusBarPlugin&, StatusBar&)> work);
    void emitInfo(const std::string& event, const StatusBar& bar);

    std::shared_ptr<StatusBar> statusBar;  // written in the load step, before any call
    WeakSelf<StatusBarPlugin> weakSelf_{this};
};
