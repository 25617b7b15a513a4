#pragma once
// The in-app browser for the web application: opens a page full screen or as
// a popover and closes it, with "browserPageLoaded" and "browserFinished".

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "plugins/shell/browser/Browser.h"

class PLRBrowserPlugin final : public BridgePlugin {
public:
    PLRBrowserPlugin();
    PLRBrowserPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void open(const CallPtr& call);
    void close(const CallPtr& call);

    const std::string identifier = "PLRBrowserPlugin";
    const std::string jsName = "Browser";
    const std::vector<PluginMethodEntry> pluginMethods;
    const std::shared_ptr<Browser> implementation;

private:
    void handleBrowserEvent(BrowserEvent event);
    static void presentBrowser(ModalPresentationStyle style, const CallPtr& call, WeakSelf<PLRBrowserPlugin>::Handle plugin,
                               std::weak_ptr<Browser> browser, std::shared_ptr<BrowserViewController> controller);

    // The open whose browser has not come up yet (it may wait under the
    // privacy cover): its presentation answers it, or a close before that.
    // Guarded by waitingOpenMutex_ (set on the main queue, taken by completions).
    void setWaitingOpen(CallPtr call);
    // Takes the waiting open when it is `call` (or any, for none given).
    CallPtr takeWaitingOpen(const CallPtr& call = nullptr);

    std::mutex waitingOpenMutex_;
    CallPtr waitingOpen_;
    WeakSelf<PLRBrowserPlugin> weakSelf_{this};
};
