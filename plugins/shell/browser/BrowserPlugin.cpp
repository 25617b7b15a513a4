/*
 * Gives the web application open and close calls over a Browser. open checks its options on the
 * call thread, has Browser create and keep the controller, then presents it on the main queue.
 * waitingOpen_ holds the open until its presentation completes, so a finish or close before then
 * rejects it instead. close dismisses on the main queue and releases the controller before
 * resolving. Every callback reaches the plugin and the Browser through weak handles.
 */
#include "plugins/shell/browser/BrowserPlugin.h"

#include <utility>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/MainQueue.h"

namespace {

const std::vector<PluginMethod<PLRBrowserPlugin>>& methodTable() {
    static const std::vector<PluginMethod<PLRBrowserPlugin>> table{
        {"open", MethodReturnKind::promise, &PLRBrowserPlugin::open},
        {"close", MethodReturnKind::promise, &PLRBrowserPlugin::close},
    };
    return table;
}

const std::string kInvalidUrl = "Must provide a valid URL to open";
const std::string kUnableToDisplay = "Unable to display URL";
const std::string kNothingToClose = "No active window to close!";

// Null when there is no plugin or it has no host.
std::shared_ptr<WebHostViewController> hostControllerOf(PLRBrowserPlugin* plugin) {
    if (!plugin || !plugin->host()) return nullptr;
    return plugin->host()->hostViewControllerShared();
}

}  // namespace

PLRBrowserPlugin::PLRBrowserPlugin()
    : pluginMethods(methodEntries(methodTable())),
      implementation(std::make_shared<Browser>()) {}

PLRBrowserPlugin::PLRBrowserPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      implementation(std::make_shared<Browser>()) {}

bool PLRBrowserPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void PLRBrowserPlugin::open(const CallPtr& call) {
    auto text = call->stringOption("url");
    // A missing url option and one Url::parse refuses both get kInvalidUrl.
    auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url) {
        call->reject(kInvalidUrl);
        return;
    }
    std::optional<Color> tint;
    if (auto color = call->stringOption("toolbarColor")) tint = colorFromHex(*color);
    // Only exactly "popover" gives a popover; a missing or other value gives full screen.
    auto style = call->stringOption("presentationStyle") == std::optional<std::string>("popover")
                     ? ModalPresentationStyle::popover
                     : ModalPresentationStyle::fullScreen;

    std::shared_ptr<BrowserViewController> controller;
    // prepareFor refuses when a browser is already kept or the scheme is not http or https, and
    // both cases reject with kUnableToDisplay.
    if (implementation->prepareFor(*url, tint, style)) controller = implementation->viewController();
    if (!controller) {
        call->reject(kUnableToDisplay);
        return;
    }
    auto weak = weakSelf_.handle();
    // Replaced on every open; events reach the plugin only while it lives.
    implementation->setBrowserEventDidOccur([weak](BrowserEvent event) {
        if (auto* plugin = weak.lock()) plugin->handleBrowserEvent(event);
    });
    std::weak_ptr<Browser> browser = implementation;
    // The strong controller capture keeps the browser alive until it is presented, even if Browser
    // drops it first.
    MainQueue::shared().async(
        [style, call, weak, browser, controller] { presentBrowser(style, call, weak, browser, controller); });
}

void PLRBrowserPlugin::presentBrowser(ModalPresentationStyle style, const CallPtr& call,
                                      WeakSelf<PLRBrowserPlugin>::Handle weak, std::weak_ptr<Browser> browser,
                                      std::shared_ptr<BrowserViewController> controller) {
    auto* plugin = weak.lock();
    // The popover is centred only while the plugin lives; a size is passed only with both width
    // and height, so width 400 alone gives none.
    if (style == ModalPresentationStyle::popover && plugin) {
        auto width = call->intOption("width");
        auto height = call->intOption("height");
        std::optional<Size> size;
        if (width && height) size = Size{static_cast<double>(*width), static_cast<double>(*height)};
        plugin->centerPopover(*controller, size);
    }
    // Over whatever is shown; a refused presentation would never complete:
    // reject, and let go of the browser so the next open can succeed.
    auto presenter = topmostPresentedViewController(hostControllerOf(plugin));
    // Recorded before presenting, so a finish that arrives first can find and reject it.
    if (plugin) plugin->setWaitingOpen(call);
    const auto presented = [weak, call] {
        auto* p = weak.lock();
        // Resolves only if the open is still waiting (or the plugin is gone), so an open already
        // rejected by a close or finish is not answered twice.
        if (!p || p->takeWaitingOpen(call)) call->resolve();
    };
    // Fails when there is no host or nothing to present over, or when presenting is refused.
    if (!presenter || !presenter->present(controller, true, presented)) {
        if (auto* p = weak.lock()) p->takeWaitingOpen(call);
        if (auto kept = browser.lock()) kept->release(*controller);
        call->reject(kUnableToDisplay);
    }
}

void PLRBrowserPlugin::setWaitingOpen(CallPtr call) {
    std::lock_guard lock(waitingOpenMutex_);
    waitingOpen_ = std::move(call);
}

CallPtr PLRBrowserPlugin::takeWaitingOpen(const CallPtr& call) {
    std::lock_guard lock(waitingOpenMutex_);
    // With a call given, only that call is taken, so a newer open's call stays.
    if (!waitingOpen_ || (call && waitingOpen_ != call)) return nullptr;
    return std::exchange(waitingOpen_, nullptr);
}

void PLRBrowserPlugin::handleBrowserEvent(BrowserEvent event) {
    if (event == BrowserEvent::loaded) {
        // A load event does not touch the waiting open.
        emitEvent("browserPageLoaded");
        return;
    }
    // The browser has left the screen already (the user closed it, or it left
    // with the screen under it); dismissing anything now would take another's.
    // One that left before it ever came up never displayed its page.
    if (auto open = takeWaitingOpen()) open->reject(kUnableToDisplay);
    // "browserFinished" is emitted only while a host view controller exists.
    if (hostControllerOf(this)) emitEvent("browserFinished");
}

void PLRBrowserPlugin::close(const CallPtr& call) {
    // The whole close runs on the main queue, where the browser is presented.
    MainQueue::shared().async([weak = weakSelf_.handle(), call] {
        auto* plugin = weak.lock();
        auto controller = plugin ? plugin->implementation->viewController() : nullptr;
        // Rejects when no browser is kept or there is no host to dismiss from.
        if (!controller || !hostControllerOf(plugin)) {
            call->reject(kNothingToClose);
            return;
        }
        // The browser and what is over it; never a screen under it.
        controller->dismiss(true, [weak, call, controller] {
            // Dropped before answering, so an open sent on the answer finds no browser.
            if (auto* p = weak.lock()) {
                p->implementation->release(*controller);
                // Closed before it came up: its open never displayed the page.
                if (auto open = p->takeWaitingOpen()) open->reject(kUnableToDisplay);
            }
            // The close resolves even when the plugin is gone by the time the dismissal completes.
            call->resolve();
        });
    });
}
