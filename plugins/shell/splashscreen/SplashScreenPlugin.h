#pragma once
// The launch screen over the web view, shown again and hidden on request.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "plugins/shell/splashscreen/SplashScreen.h"

class SplashScreenPlugin final : public BridgePlugin {
public:
    SplashScreenPlugin();
    SplashScreenPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void show(const CallPtr& call);
    void hide(const CallPtr& call);
    SplashScreenConfig readSplashConfig() const;

    // The implementation object, once the load step found the host view.
    std::shared_ptr<SplashScreen> splashScreenObject() const { return splashScreen; }

    const std::string identifier = "SplashScreenPlugin";
    const std::string jsName = "SplashScreen";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    std::shared_ptr<SplashScreen> splashScreen;  // written in the load step, before any call
};

// The options of a show or hide call; absent or mistyped ones take their defaults.
SplashScreenSettings readSplashSettings(const BridgeCall& call);
