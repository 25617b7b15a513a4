#pragma once
// The device orientation for the web application, its change event
// "screenOrientationChange", and locking the interface to an orientation.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/shell/orientation/ScreenOrientation.h"

class ScreenOrientationPlugin final : public BridgePlugin {
public:
    ScreenOrientationPlugin();
    ScreenOrientationPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~ScreenOrientationPlugin() override;

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void orientation(const CallPtr& call);
    void lock(const CallPtr& call);
    void unlock(const CallPtr& call);
    void orientationDidChange(const Notification& notification);

    // Answers the call on its first run; a later failure (a geometry update
    // refused after the call was answered) is only logged.
    static ScreenOrientation::Completion completionFor(const CallPtr& call);

    const std::string identifier = "ScreenOrientationPlugin";
    const std::string jsName = "ScreenOrientation";
    const std::vector<PluginMethodEntry> pluginMethods;
    const std::shared_ptr<ScreenOrientation> implementation;
};
