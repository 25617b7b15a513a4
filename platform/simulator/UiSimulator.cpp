/*
 * Answers the sim/ methods for the user interface: two post a host notification, sim/resize
 * changes the window and related insets, and sim/uiState reports every connected scene, its
 * windows and view trees, the presented controllers and both status bars.
 * registerUiSimulatorMethods binds each handler to its method name together with the parameter
 * names it takes. describeView recurses through subviews and describePresented walks the
 * presentation chain; both feed uiState and are exposed for other simulators. resize ends in
 * resizeWindow, which other code also calls.
 */
#include "platform/simulator/UiSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/simulator/CameraSimulator.h"
#include "platform/simulator/DocumentSimulator.h"
#include "platform/simulator/PhotosSimulator.h"
#include "platform/simulator/ScreenSimulator.h"
#include "platform/simulator/ShareSimulator.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

BridgeObject statusBarTap(const BridgeObject&, SimulatorContext&) {
    NotificationCenter::defaultCenter().post(hostStatusBarTapped);
    return {};
}

BridgeObject viewAppeared(const BridgeObject&, SimulatorContext&) {
    NotificationCenter::defaultCenter().post(hostViewAppeared);
    return {};
}

// All parameters are read before the window is checked, so a missing or negative width or height
// is refused even when there is no window.
BridgeObject resize(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    const Size size{p.required("width").number(NumberRange::nonNegative()),
                    p.required("height").number(NumberRange::nonNegative())};
    auto statusBarHeight = p.number("statusBarHeight", NumberRange::nonNegative());
    auto safeAreaTop = p.number("safeAreaTop", NumberRange::nonNegative());
    if (!context.window) throw SimulatorError("No window");
    // The status bar height and the inset are set before resizeWindow runs, so observers of
    // hostViewWillResize already see the new values.
    if (statusBarHeight)
        if (auto scene = context.window->windowScene()) scene->statusBarManager()->setStatusBarHeight(*statusBarHeight);
    // Without a runtime or a host web view, safeAreaTop is accepted but has no effect.
    if (safeAreaTop && context.runtime)
        if (auto* webView = context.runtime->host().hostWebView()) {
            // Starting from the current insets keeps left, right and bottom unchanged.
            auto insets = webView->safeAreaInsets();
            insets.top = *safeAreaTop;
            webView->setSafeAreaInsets(insets);
        }
    resizeWindow(context, size);
    return {};
}

// The numbers are the platform's keyboard appearance values; choiceName answers "default" for any
// value not listed here.
const Choices<long> kKeyboardAppearances{{"default", 0}, {"dark", 1}, {"light", 2}};

// What the page's content shows of the web view's settings: scrolling, the
// form accessory bar above the keyboard, and the keyboard's appearance.
void describeWebContent(const WebView& webView, BridgeObject& description) {
    description["scrollEnabled"] = webView.scrollView()->isScrollEnabled();
    description["accessoryBar"] = webView.inputAccessoryView() != nullptr;
    description["keyboardAppearance"] = choiceName(kKeyboardAppearances, webView.keyboardAppearance());
}

// foregroundActive, and any value outside the listed cases, is reported as "foregroundActive".
std::string activationStateName(SceneActivationState state) {
    switch (state) {
    case SceneActivationState::unattached: return "unattached";
    case SceneActivationState::foregroundInactive: return "foregroundInactive";
    case SceneActivationState::background: return "background";
    case SceneActivationState::foregroundActive: break;
    }
    return "foregroundActive";
}

// keyWindow is the index of the first key window in the array of windows across all scenes. For
// example, if the first scene has two windows and the second scene's first window is key,
// keyWindow is 2. It stays null when no window is key.
BridgeObject uiState(const BridgeObject&, SimulatorContext& context) {
    BridgeArray windows;
    BridgeArray scenes;
    BridgeValue keyIndex;
    std::shared_ptr<WindowScene> firstScene;
    for (const auto& scene : ConnectedScenes::shared().scenes()) {
        scenes.emplace_back(BridgeObject{{"activationState", activationStateName(scene->activationState())}});
        // Every scene gets an entry in "scenes", but only window scenes contribute windows.
        auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene);
        if (!windowScene) continue;
        // The "statusBar" section comes from the first window scene only, and it is left out when
        // there is no window scene.
        if (!firstScene) firstScene = windowScene;
        for (const auto& window : windowScene->windows()) {
            auto description = describeView(*window);
            description["key"] = window->isKeyWindow();
            auto root = window->rootViewController();
            description["presented"] = root ? describePresented(*root) : BridgeArray{};
            // The index is taken before this window is appended, so it is this window's position.
            if (window->isKeyWindow() && keyIndex.isNull()) keyIndex = static_cast<long long>(windows.size());
            windows.emplace_back(std::move(description));
        }
    }
    BridgeObject result;
    result["windows"] = std::move(windows);
    result["keyWindow"] = std::move(keyIndex);
    result["scenes"] = std::move(scenes);
    if (firstScene) {
        auto manager = firstScene->statusBarManager();
        result["statusBar"] = BridgeObject{{"hidden", manager->isStatusBarHidden()},
                                           {"style", statusBarStyleName(manager->statusBarStyle())},
                                           {"animation", statusBarAnimationName(manager->lastAnimation())},
                                           {"frame", rectArray(manager->statusBarFrame())}};
    }
    // The "host" section is present only when a runtime is attached.
    if (context.runtime) {
        auto& host = context.runtime->host();
        result["host"] = BridgeObject{{"statusBarShown", host.hostStatusBarShown()},
                                      {"statusBarStyle", statusBarStyleName(host.hostStatusBarStyle())},
                                      {"statusBarAnimation", statusBarAnimationName(host.hostStatusBarAnimation())}};
    }
    return result;
}

}  // namespace

void resizeWindow(SimulatorContext& context, Size size) {
    // Without a window nothing happens, and the notification is not posted either.
    if (!context.window) return;
    context.window->setFrame(makeRect(0, 0, size.width, size.height));
    NotificationCenter::defaultCenter().post(hostViewWillResize, {},
                                             PlatformDictionary{{"width", size.width}, {"height", size.height}});
}

BridgeObject describeView(const View& view) {
    BridgeObject description;
    // A web view is reported as "WebView" whatever its typeName answers.
    description["type"] = dynamic_cast<const WebView*>(&view) ? std::string("WebView") : view.typeName();
    description["frame"] = rectArray(view.frame());
    description["bounds"] = rectArray(view.bounds());
    description["alpha"] = view.alpha();
    description["hidden"] = view.isHidden();
    description["userInteractionEnabled"] = view.isUserInteractionEnabled();
    if (auto color = view.backgroundColor()) description["backgroundColor"] = hexFromColor(*color);
    // These casts do not exclude each other, so a view matching several of them gets the keys of
    // each.
    if (auto* field = dynamic_cast<const TextField*>(&view)) description["secureTextEntry"] = field->isSecureTextEntry();
    if (auto* webView = dynamic_cast<const WebView*>(&view)) describeWebContent(*webView, description);
    if (auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&view)) {
        description["animating"] = spinner->isAnimating();
        description["style"] = static_cast<int>(spinner->style());
        if (auto color = spinner->color()) description["color"] = hexFromColor(*color);
    }
    if (auto* imageView = dynamic_cast<const ImageView*>(&view)) {
        auto image = imageView->image();
        description["contentMode"] = static_cast<int>(imageView->contentMode());
        description["clipsToBounds"] = imageView->clipsToBounds();
        description["image"] = image ? BridgeValue(image->name) : BridgeValue();
    }
    // The subviews are described recursively, so the output is as deep as the view tree.
    BridgeArray subviews;
    for (const auto& sub : view.subviews()) subviews.emplace_back(describeView(*sub));
    description["subviews"] = std::move(subviews);
    return description;
}

BridgeArray describePresented(const ViewController& root) {
    BridgeArray chain;
    // The chain starts at the controller that root presents, so root itself is not listed; each
    // controller is followed by the one it presents.
    for (auto controller = root.presentedViewController(); controller; controller = controller->presentedViewController()) {
        auto view = controller->view();
        BridgeObject entry;
        // The first describer that recognises the controller supplies its entry. A controller none
        // of them recognises gets only the common keys.
        if (auto document = describeDocumentController(*controller)) entry = std::move(*document);
        else if (auto camera = describeCameraPresenter(*controller)) entry = std::move(*camera);
        else if (auto photos = describePhotosPresenter(*controller)) entry = std::move(*photos);
        else if (auto screen = describeUserActionScreen(*controller)) entry = std::move(*screen);
        else if (auto* sheet = dynamic_cast<const ActivityViewController*>(controller.get())) entry = describeShareSheet(*sheet);
        // The common keys are written after the describer's entry, so they replace any keys of the
        // same name.
        entry["type"] = controller->typeName();
        entry["modalPresentationStyle"] = static_cast<int>(controller->modalPresentationStyle());
        entry["view"] = view ? BridgeValue(describeView(*view)) : BridgeValue();
        chain.emplace_back(std::move(entry));
    }
    return chain;
}

// Any value outside the listed cases is named "default".
std::string statusBarStyleName(StatusBarStyle style) {
    switch (style) {
    case StatusBarStyle::lightContent: return "lightContent";
    case StatusBarStyle::darkContent: return "darkContent";
    case StatusBarStyle::defaultStyle: break;
    }
    return "default";
}

// Any value outside the listed cases is named "fade".
std::string statusBarAnimationName(StatusBarAnimation animation) {
    switch (animation) {
    case StatusBarAnimation::none: return "none";
    case StatusBarAnimation::slide: return "slide";
    case StatusBarAnimation::fade: break;
    }
    return "fade";
}

// Each list holds the parameter names that method takes; an empty list means it takes none.
void registerUiSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/statusBarTap", {}, statusBarTap);
    methods.add("sim/viewAppeared", {}, viewAppeared);
    methods.add("sim/resize", {"width", "height", "statusBarHeight", "safeAreaTop"}, resize);
    methods.add("sim/uiState", {}, uiState);
}
