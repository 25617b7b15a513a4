#pragma once
// Application state and URL-open events for the web application.

#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/NotificationCenter.h"

class AppPlugin final : public BridgePlugin {
public:
    AppPlugin();
    AppPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void exitApp(const CallPtr& call);
    void getInfo(const CallPtr& call);
    void getAppLanguage(const CallPtr& call);
    void getLaunchUrl(const CallPtr& call);
    void getState(const CallPtr& call);
    void minimizeApp(const CallPtr& call);
    void toggleBackButtonHandler(const CallPtr& call);

    virtual void handleUrlOpenedWithNotification(const Notification& notification);
    virtual void handleUniversalLinkWithNotification(const Notification& notification);

    // The "appUrlOpen" payload for a URL notification's dictionary.
    static BridgeObject appUrlOpenData(const PlatformDictionary& object);

    const std::string identifier = "AppPlugin";
    const std::string jsName = "App";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    void sendUrlOpen(const Notification& notification);

    WeakSelf<AppPlugin> weakSelf_{this};
    // Written in the load step; removed, before weakSelf_ goes, when the plugin is destroyed.
    std::vector<ObserverToken> observers_;
};
