#pragma once
// Tactile feedback for the web application. Every method hands its work to
// the main queue and resolves at once.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "plugins/shell/haptics/Haptics.h"

class HapticsPlugin final : public BridgePlugin {
public:
    HapticsPlugin();
    HapticsPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void impact(const CallPtr& call);
    void notification(const CallPtr& call);
    void selectionStart(const CallPtr& call);
    void selectionChanged(const CallPtr& call);
    void selectionEnd(const CallPtr& call);
    void vibrate(const CallPtr& call);

    static ImpactFeedbackStyle impactStyle(const BridgeCall& call);
    static NotificationFeedbackType notificationType(const BridgeCall& call);

    const std::string identifier = "HapticsPlugin";
    const std::string jsName = "Haptics";
    const std::vector<PluginMethodEntry> pluginMethods;
    // Used on the main queue only.
    const std::shared_ptr<Haptics> implementation;

private:
    void onMainQueue(const CallPtr& call, void (*work)(Haptics&));
};
