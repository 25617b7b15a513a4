/*
 * Implements open. The options are read on the call thread. The main queue then turns the path
 * into a file URL, checks that the file is reachable and picks a uniform type. It installs a new
 * controller and call, rejecting any unanswered one they replace, and shows a preview or an
 * open-in screen. A preview answers through the delegate when it ends; the open-in menu and share
 * sheet answer through a callback once they are on screen. Failures on the main queue are thrown
 * as FileOpenerError and become rejections in open's catch.
 */
#include "plugins/files/fileopener/FileOpenerPlugin.h"

#include <cmath>
#include <filesystem>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AppFolderContainment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Device.h"
#include "plugins/files/fileopener/FileOpenerError.h"
#include "plugins/files/fileopener/MimeTypeConverter.h"
#include "plugins/files/fileopener/OpenerFileUrl.h"

namespace {

using Case = FileOpenerError::Case;

// The table is built once on first use. Both constructors export it and invokeMethod dispatches
// through it, so an entry added here is both visible and callable.
const std::vector<PluginMethod<FileOpenerPlugin>>& methodTable() {
    static const std::vector<PluginMethod<FileOpenerPlugin>> table{
        {"open", MethodReturnKind::promise, &FileOpenerPlugin::open},
    };
    return table;
}

// One coordinate of "chooserPosition": a number within the 32-bit float range.
std::optional<float> chooserCoordinate(const BridgeValue* position, const std::string& key) {
    const auto* value = position ? position->find(key) : nullptr;
    auto coordinate = value ? value->asFloat() : std::nullopt;
    // A missing key, a non-number and a non-finite value (infinite or NaN) all count as no
    // coordinate.
    if (!coordinate || !std::isfinite(*coordinate)) return std::nullopt;
    return coordinate;
}

// "chooserPosition" {x, y}, both numbers read as 32-bit floats; a number
// beyond the float range counts as no number.
std::optional<Point> chooserPosition(const BridgeCall& call) {
    const auto* position = findValue(call.optionMap(), "chooserPosition");
    auto x = chooserCoordinate(position, "x");
    auto y = chooserCoordinate(position, "y");
    // Both coordinates are needed. {x: 10} alone gives no position, which on a tablet means the
    // share sheet.
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

// Something exists at the URL, inside the app's folders or the bundle (links
// followed): nothing else of the device is shown or handed to another app.
bool isShownFile(const Url& file) {
    auto files = FileSystem::current();
    // shareableItemOfUrl gives nothing for a URL outside the app's folders and bundle. Such a file
    // is reported as not found, the same as a missing one.
    const auto item = shareableItemOfUrl(file, *files);
    std::error_code error;
    return item && files->status(*item, error).exists();
}

}  // namespace

class FileOpenerPlugin::Delegate final : public DocumentInteractionControllerDelegate {
public:
    // The delegate holds only a weak handle and never keeps the plugin alive. Once the plugin is
    // gone, it offers no view controller and ignores preview ends.
    explicit Delegate(WeakSelf<FileOpenerPlugin>::Handle plugin) : plugin_(std::move(plugin)) {}

    std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController&) override {
        auto* plugin = plugin_.lock();
        return plugin ? plugin->viewControllerForPreview() : nullptr;
    }
    void documentInteractionControllerDidEndPreview(DocumentInteractionController& controller) override {
        if (auto* plugin = plugin_.lock()) plugin->previewEnded(controller);
    }

private:
    const WeakSelf<FileOpenerPlugin>::Handle plugin_;
};

// weakSelf_ is declared before delegate_, so it is already built when its handle is taken here.
FileOpenerPlugin::FileOpenerPlugin()
    : pluginMethods(methodEntries(methodTable())), delegate_(std::make_shared<Delegate>(weakSelf_.handle())) {}

FileOpenerPlugin::FileOpenerPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      delegate_(std::make_shared<Delegate>(weakSelf_.handle())) {}

bool FileOpenerPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void FileOpenerPlugin::open(const CallPtr& call) {
    // These checks run before the hop to the main queue, so a call with no host or no filePath is
    // rejected at once.
    if (!host()) return FileOpenerError(Case::bridgeNotFound).reject(*call);
    auto filePath = call->stringOption("filePath");
    if (!filePath) return FileOpenerError(Case::missingFilePath).reject(*call);
    // openWithDefault defaults to true, so a call with only filePath gets the preview.
    Request request{*filePath, call->stringOption("contentType"), call->boolOption("openWithDefault", true)};
    // An empty contentType counts as none, and the type then comes from the file's extension.
    if (request.contentType && request.contentType->empty()) request.contentType.reset();
    // The block holds the call until it is answered. If the plugin is gone by then, the call is
    // rejected as bridge not found. Only FileOpenerError is caught here.
    MainQueue::shared().async([weak = weakSelf_.handle(), request = std::move(request), call] {
        auto* plugin = weak.lock();
        if (!plugin) return FileOpenerError(Case::bridgeNotFound).reject(*call);
        try {
            plugin->presentFile(request, call);
        } catch (const FileOpenerError& error) {
            error.reject(*call);
        }
    });
}

void FileOpenerPlugin::presentFile(const Request& request, const CallPtr& call) {
    auto file = fileUrlOfOpenerPath(request.filePath);
    // A path that yields no file URL and a file outside the app's folders both end as
    // fileNotFound.
    if (!file || !isShownFile(*file)) throw FileOpenerError(Case::fileNotFound);
    auto controller = std::make_shared<DocumentInteractionController>(*file);
    // uniformType may throw before adopt runs. An unknown or missing type therefore leaves the
    // previous controller and call untouched.
    controller->setUti(uniformType(request, *file));
    controller->setDelegate(delegate_);
    // The call is adopted before presenting. If presenting then throws, open's catch rejects this
    // call, and previewEnded ignores it because it is finished.
    adopt(std::move(controller), call);
    if (request.openWithDefault) presentPreview();
    else presentOpenIn(call);
}

std::string FileOpenerPlugin::uniformType(const Request& request, const Url& file) const {
    const MimeTypeConverter converter;
    std::optional<std::string> type;
    if (request.contentType) {
        type = converter.uniformTypeForMimeType(*request.contentType);
    } else {
        // The extension keeps its dot. For "/a/report.pdf" it is ".pdf" and "pdf" is looked up.
        // "/a/report" gives size 0 and "/a/report." gives size 1, both a missing extension.
        auto extension = std::filesystem::path(file.decodedPath()).extension().string();
        if (extension.size() <= 1) throw FileOpenerError(Case::missingExtension);
        type = converter.uniformTypeForExtension(extension.substr(1));
    }
    if (!type) throw FileOpenerError(Case::unknownFileType);
    return *type;
}

void FileOpenerPlugin::adopt(std::shared_ptr<DocumentInteractionController> controller, const CallPtr& call) {
    // Only an unanswered predecessor is rejected. One already resolved by its preview end or its
    // menu is left alone.
    if (call_ && !call_->isFinished()) FileOpenerError(Case::superseded).reject(*call_);
    call_ = call;
    documentInteractionController_ = std::move(controller);
}

void FileOpenerPlugin::presentPreview() {
    // Without a presenting controller no preview can show. This case is kept apart from the
    // controller refusing, which is previewFailed.
    if (!viewControllerForPreview()) throw FileOpenerError(Case::viewNotFound);
    if (!documentInteractionController_->presentPreview(true)) throw FileOpenerError(Case::previewFailed);
    // Answered when the preview ends.
}

void FileOpenerPlugin::presentOpenIn(const CallPtr& call) {
    auto hostController = host() ? host()->hostViewControllerShared() : nullptr;
    auto view = hostController ? hostController->view() : nullptr;
    if (!view) throw FileOpenerError(Case::viewNotFound);
    // Answered once the menu or sheet is on screen, which under the privacy
    // cover is when the cover has gone; one that can't come up then failed.
    // A newer call may have answered this one meanwhile (superseded).
    const auto answer = [call](bool shown) {
        if (call->isFinished()) return;
        if (shown) call->resolve();
        else FileOpenerError(Case::previewFailed).reject(*call);
    };
    // The default anchor is the whole view, used off a tablet. On a tablet with a position it
    // becomes a zero-size rect at that point, e.g. (120, 40, 0, 0).
    Rect anchor = makeRect(0, 0, view->frame().width(), view->frame().height());
    if (Device::current().idiom() == DeviceIdiom::pad) {
        auto position = chooserPosition(*call);
        if (!position) {
            // No anchor on a tablet: the share sheet, in the middle of the view.
            auto sheet = std::make_shared<ActivityViewController>(std::vector<ActivityItem>{documentInteractionController_->url()});
            centerPopover(*sheet);
            // Its end answers only a call its coming up did not.
            sheet->setCompletionWithItemsHandler([answer](auto&&...) { answer(false); });
            // The sheet is presented over the topmost controller. A refusal to present is thrown
            // as previewFailed to open's catch.
            if (!viewControllerForPreview()->present(sheet, true, [answer] { answer(true); })) {
                throw FileOpenerError(Case::previewFailed);
            }
            return;
        }
        anchor = makeRect(position->x, position->y, 0, 0);
    }
    // A false return means no menu will come up, so the failure is thrown here instead of waiting
    // for answer.
    if (!documentInteractionController_->presentOpenInMenu(anchor, view, true, answer)) {
        throw FileOpenerError(Case::previewFailed);
    }
}

std::shared_ptr<ViewController> FileOpenerPlugin::viewControllerForPreview() const {
    return topmostPresentedViewController(host() ? host()->hostViewControllerShared() : nullptr);
}

void FileOpenerPlugin::previewEnded(const DocumentInteractionController& controller) {
    // Ends from a replaced controller are ignored, as are ends for a call already answered. Only
    // the current, waiting call is resolved.
    if (&controller != documentInteractionController_.get() || !call_ || call_->isFinished()) return;
    call_->resolve();
}
