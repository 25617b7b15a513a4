/*
 * Serves the simulator's UI methods: status-bar taps and view appearance become notifications, and
 * sim/resize reshapes the window, status bar and web view inset before it posts
 * hostViewWillResize. sim/uiState walks every window scene, the first scene's status bar, the
 * host's status-bar state and the controllers presented from the host. The presented chain is
 * shared with the camera and photos simulators through hostPresentedChain. Each controller in the
 * chain is described by the camera describer, then by the photos one, and otherwise as "other".
 */
#include "platform/bridge/simulator/UiSimulator.h"

#include <cmath>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/bridge/simulator/CameraSimulator.h"
#include "platform/bridge/simulator/PhotosSimulator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

BridgeArray rectArray(Rect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// An absent key gives nothing; a key that is present but not a number, is infinite or is negative
// throws, so 0 is accepted and -1 is not.
std::optional<double> numberParam(const BridgeObject& params, const std::string& key) {
    auto* v = findValue(params, key);
    if (!v) return std::nullopt;
    auto number = v->asDouble();
    if (!number || !std::isfinite(*number) || *number < 0) throw SimulatorError("Must provide " + key + " as a number of points");
    return number;
}

BridgeObject statusBarTap(const BridgeObject&, SimulatorContext&) {
    NotificationCenter::defaultCenter().post(hostStatusBarTapped);
    return {};
}

BridgeObject viewAppeared(const BridgeObject&, SimulatorContext&) {
    NotificationCenter::defaultCenter().post(hostViewAppeared);
    return {};
}

BridgeObject resize(const BridgeObject& params, SimulatorContext& context) {
    auto width = numberParam(params, "width");
    auto height = numberParam(params, "height");
    // All four values are parsed before the window is touched, so a bad statusBarHeight throws
    // with nothing resized.
    if (!width || !height) throw SimulatorError("Must provide width and height");
    auto statusBarHeight = numberParam(params, "statusBarHeight");
    auto safeAreaTop = numberParam(params, "safeAreaTop");
    if (!context.window) throw SimulatorError("No window");
    context.window->setFrame(makeRect(0, 0, *width, *height));
    // The status-bar height applies only when the window has a scene, and the inset only when a
    // runtime has a host web view; otherwise either one is skipped silently.
    if (statusBarHeight)
        if (auto scene = context.window->windowScene()) scene->statusBarManager()->setStatusBarHeight(*statusBarHeight);
    if (safeAreaTop && context.runtime)
        if (auto* webView = context.runtime->host().hostWebView()) {
            auto insets = webView->safeAreaInsets();
            insets.top = *safeAreaTop;
            webView->setSafeAreaInsets(insets);
        }
    // Posted last, so observers already see the new frame, status-bar height and inset.
    NotificationCenter::defaultCenter().post(hostViewWillResize, {},
                                             PlatformDictionary{{"width", *width}, {"height", *height}});
    return {};
}

BridgeObject uiState(const BridgeObject&, SimulatorContext& context) {
    BridgeArray windows;
    BridgeValue keyIndex;
    std::shared_ptr<WindowScene> firstScene;
    // The windows of all window scenes go into one flat list, and keyIndex is the position of the
    // first key window in it: scenes with two windows and one window, whose third window is key,
    // give 2; the value stays null when no window is key.
    for (const auto& scene : ConnectedScenes::shared().scenes()) {
        auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene);
        if (!windowScene) continue;
        if (!firstScene) firstScene = windowScene;
        for (const auto& window : windowScene->windows()) {
            auto description = describeView(*window);
            description["key"] = window->isKeyWindow();
            if (window->isKeyWindow() && keyIndex.isNull()) keyIndex = static_cast<long long>(windows.size());
            windows.emplace_back(std::move(description));
        }
    }
    BridgeObject result;
    result["windows"] = std::move(windows);
    result["keyWindow"] = std::move(keyIndex);
    // The status bar is read from the first window scene only; with no window scene the key is
    // left out.
    if (firstScene) {
        auto manager = firstScene->statusBarManager();
        result["statusBar"] = BridgeObject{{"hidden", manager->isStatusBarHidden()},
                                           {"style", statusBarStyleName(manager->statusBarStyle())},
                                           {"animation", statusBarAnimationName(manager->lastAnimation())},
                                           {"frame", rectArray(manager->statusBarFrame())}};
    }
    if (context.runtime) {
        auto& host = context.runtime->host();
        result["host"] = BridgeObject{{"statusBarShown", host.hostStatusBarShown()},
                                      {"statusBarStyle", statusBarStyleName(host.hostStatusBarStyle())},
                                      {"statusBarAnimation", statusBarAnimationName(host.hostStatusBarAnimation())}};
    }
    BridgeArray presented;
    for (const auto& controller : hostPresentedChain(context)) {
        // A controller that neither describer recognises becomes {"type": "other"}, so there is
        // one entry per controller in the chain.
        auto description = describeCameraPresenter(*controller);
        if (!description) description = describePhotosPresenter(*controller);
        presented.emplace_back(description ? std::move(*description) : BridgeObject{{"type", "other"}});
    }
    result["hostPresented"] = std::move(presented);
    return result;
}

}  // namespace

std::vector<std::shared_ptr<ViewController>> hostPresentedChain(SimulatorContext& context) {
    std::vector<std::shared_ptr<ViewController>> chain;
    // Empty without a runtime, a host controller or anything presented; otherwise it takes each
    // presentedViewController in turn until one presents nothing.
    auto host = context.runtime ? context.runtime->host().hostViewControllerShared() : nullptr;
    for (auto controller = host ? host->presentedViewController() : nullptr; controller;
         controller = controller->presentedViewController())
        chain.push_back(controller);
    return chain;
}

BridgeObject describeView(const View& view) {
    BridgeObject description;
    // Any WebView reports "WebView" whatever its typeName says; backgroundColor appears only when
    // set, and subviews are described recursively in their order.
    description["type"] = dynamic_cast<const WebView*>(&view) ? std::string("WebView") : view.typeName();
    description["frame"] = rectArray(view.frame());
    description["bounds"] = rectArray(view.bounds());
    description["alpha"] = view.alpha();
    description["hidden"] = view.isHidden();
    description["userInteractionEnabled"] = view.isUserInteractionEnabled();
    if (auto color = view.backgroundColor()) description["backgroundColor"] = hexFromColor(*color);
    BridgeArray subviews;
    for (const auto& sub : view.subviews()) subviews.emplace_back(describeView(*sub));
    description["subviews"] = std::move(subviews);
    return description;
}

std::string statusBarStyleName(StatusBarStyle style) {
    switch (style) {
    case StatusBarStyle::lightContent: return "lightContent";
    case StatusBarStyle::darkContent: return "darkContent";
    // The break falls to the return after the switch, which also answers "default" for any value
    // outside the enumerators.
    case StatusBarStyle::defaultStyle: break;
    }
    return "default";
}

std::string statusBarAnimationName(StatusBarAnimation animation) {
    switch (animation) {
    case StatusBarAnimation::none: return "none";
    case StatusBarAnimation::slide: return "slide";
    // As above, anything other than none or slide is reported as "fade".
    case StatusBarAnimation::fade: break;
    }
    return "fade";
}

void registerUiSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/statusBarTap", statusBarTap);
    methods.add("sim/viewAppeared", viewAppeared);
    methods.add("sim/resize", resize);
    methods.add("sim/uiState", uiState);
}
