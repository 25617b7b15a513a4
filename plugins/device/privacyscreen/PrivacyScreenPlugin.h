#pragma once
// Hides the app's content in the app switcher and keeps it out of
// screenshots and recordings; tells the web application about screenshots
// and recordings.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/device/privacyscreen/PrivacyScreen.h"

// The answer to enable and disable before the load step made the implementation.
inline const std::string kPrivacyScreenNotInitialisedMessage = "Privacy screen not initialised";

class PrivacyScreenPlugin final : public BridgePlugin {
public:
    PrivacyScreenPlugin();
    PrivacyScreenPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void enable(const CallPtr& call);
    void disable(const CallPtr& call);

    void handleDidBecomeActiveNotification();
    void handleWillResignActiveNotification();
    void handleCapturedDidChangeNotification();
    void handleUserDidTakeScreenshotNotification();
    void handleDidChangeStatusBarOrientationNotification();

    PrivacyScreenConfig readPrivacyScreenConfig() const;
    // None until the load step.
    PrivacyScreen* privacyScreen() const { return implementation.get(); }

    const std::string identifier = "PrivacyScreenPlugin";
    const std::string jsName = "PrivacyScreen";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    // Written in the load step, before any call or notification reaches the plugin.
    std::unique_ptr<PrivacyScreen> implementation;
    std::vector<ObserverToken> observers_;  // after `implementation`: they go first
    WeakSelf<PrivacyScreenPlugin> weakSelf_{this};
};
