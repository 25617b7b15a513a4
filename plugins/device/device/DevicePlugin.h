#pragma once
// Device information for the web application: the vendor identifier, a
// summary of the device and its system, the battery and the preferred
// language. Every method answers at once on the call thread.

#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "plugins/device/device/Device.h"

class DevicePlugin final : public BridgePlugin {
public:
    DevicePlugin();
    DevicePlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void getId(const CallPtr& call);
    void getInfo(const CallPtr& call);
    void getBatteryInfo(const CallPtr& call);
    void getLanguageCode(const CallPtr& call);
    void getLanguageTag(const CallPtr& call);

    const std::string identifier = "DevicePlugin";
    const std::string jsName = "Device";
    const std::vector<PluginMethodEntry> pluginMethods;
    const device_plugin::Device implementation{};
};
