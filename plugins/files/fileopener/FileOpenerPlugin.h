#pragma once
// The file opener: shows a file of the app's own folders or its bundle to the
// user, in the document preview or in the open-in menu that hands it to
// another app (on a tablet without an anchor, in the share sheet). It never
// copies or changes the file; anything else of the device is "not found".
//
// open reads its options on the call thread; the rest runs on the main queue,
// which alone touches `documentInteractionController` and `call`. A call that
// gets as far as presenting its file replaces both; the call it replaces, if
// still waiting for its preview to end, is rejected as superseded. The end of
// a preview answers only the call that showed it; a preview that leaves with
// the screen it was shown over (another plugin's, closed under it) has ended.
// The open-in menu and the share sheet answer when they come on screen (held
// under the privacy cover, when it has gone), or fail (8) if they can't then.
// Every screen goes over the topmost controller shown.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/Url.h"
#include "platform/ui/DocumentInteractionController.h"

class FileOpenerPlugin final : public BridgePlugin {
public:
    FileOpenerPlugin();
    FileOpenerPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void open(const CallPtr& call);

    // The controller's delegate operations (main queue): the topmost view
    // controller above the host's, and the end of a preview.
    std::shared_ptr<ViewController> viewControllerForPreview() const;
    void previewEnded(const DocumentInteractionController& controller);

    // The latest presentation (main queue).
    const std::shared_ptr<DocumentInteractionController>& documentInteractionController() const {
        return documentInteractionController_;
    }
    const CallPtr& call() const { return call_; }

    const std::string identifier = "FileOpenerPlugin";
    const std::string jsName = "FileOpener";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    class Delegate;
    struct Request {
        std::string filePath;
        std::optional<std::string> contentType;  // none when empty
        bool openWithDefault = true;
    };

    void presentFile(const Request& request, const CallPtr& call);
    std::string uniformType(const Request& request, const Url& file) const;
    void adopt(std::shared_ptr<DocumentInteractionController> controller, const CallPtr& call);
    void presentPreview();
    void presentOpenIn(const CallPtr& call);

    WeakSelf<FileOpenerPlugin> weakSelf_{this};
    const std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<DocumentInteractionController> documentInteractionController_;  // main queue only
    CallPtr call_;                                                                  // main queue only
};
