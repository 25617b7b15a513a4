#pragma once
// The system share sheet for the web application: a text, a link and files.

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/ui/ActivityViewController.h"

class SharePlugin final : public BridgePlugin {
public:
    SharePlugin();
    SharePlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void canShare(const CallPtr& call);
    void share(const CallPtr& call);

    // The share sheet's items for a call's options: text, link, then files;
    // an entry that is no URL, or a file URL naming something outside the
    // app's folders and its bundle, is left out.
    static std::vector<ActivityItem> activityItems(const BridgeCall& call);

    const std::string identifier = "SharePlugin";
    const std::string jsName = "Share";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    WeakSelf<SharePlugin> weakSelf_{this};
};
