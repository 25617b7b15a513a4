/*
 * Puts the status bar's visibility, style, animation, background colour and overlay into effect on
 * the host's scene, and lays the web view out around the bar. The host keeps the status bar state,
 * and redrawStatusBar pushes it to the scene's status bar manager on the main queue. The web
 * view's frame and the coloured background view follow from the overlay flag and the bar's frame.
 * Host notifications and delayed relayouts reach a StatusBar only through weak references, so work
 * queued for a destroyed one does nothing. The free functions translate between the web
 * application's texts and the platform enums.
 */
#include "plugins/shell/statusbar/StatusBar.h"

#include <cmath>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

constexpr auto kRelayoutDelay = std::chrono::milliseconds(100);

// Notification blocks run on the posting thread; the state they touch belongs to the main queue.
void onMainQueue(std::function<void()> task) {
    // On the main thread the task runs at once, before the notification post returns; on any other
    // thread it is queued.
    if (MainQueue::shared().isMainThread()) {
        task();
    } else {
        MainQueue::shared().async(std::move(task));
    }
}

std::string styleName(StatusBarStyle style) {
    switch (style) {
    // Names follow the web application's side: light content on a dark bar is "DARK", matching
    // what parseStatusBarStyle reads back.
    case StatusBarStyle::lightContent: return "DARK";
    case StatusBarStyle::darkContent: return "LIGHT";
    case StatusBarStyle::defaultStyle: break;
    }
    return "DEFAULT";
}

}  // namespace

StatusBarStyle parseStatusBarStyle(const std::string& text) {
    auto lower = Ascii::lowerCased(text);
    if (lower == "dark" || lower == "lightcontent") return StatusBarStyle::lightContent;
    if (lower == "light" || lower == "darkcontent") return StatusBarStyle::darkContent;
    return StatusBarStyle::defaultStyle;
}

StatusBarAnimation parseStatusBarAnimation(const std::string& text) {
    if (text == "SLIDE") return StatusBarAnimation::slide;
    if (text == "NONE") return StatusBarAnimation::none;
    return StatusBarAnimation::fade;
}

// Only the fields set in info become keys, so an empty StatusBarInfo gives an empty object.
BridgeObject statusBarInfoDictionary(const StatusBarInfo& info) {
    BridgeObject out;
    if (info.visible) out["visible"] = *info.visible;
    if (info.style) out["style"] = *info.style;
    if (info.color) out["color"] = *info.color;
    if (info.overlays) out["overlays"] = *info.overlays;
    if (info.height) out["height"] = *info.height;
    return out;
}

double webViewTop(bool overlaying, double statusBarHeight, double safeAreaTop) {
    if (!overlaying) return statusBarHeight;
    // For a bar of 44, a safe area of 47, 0 or NaN gives 0, and one of 20 gives 44 - 20 = 24.
    if (std::isnan(safeAreaTop) || safeAreaTop > statusBarHeight || safeAreaTop <= 0) return 0;
    if (safeAreaTop == 40) return 20;
    return statusBarHeight - safeAreaTop;
}

// Every token that observeBridgeNotifications registered is removed here.
StatusBar::~StatusBar() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto token : observers) center.removeObserver(token);
}

void StatusBar::observeBridgeNotifications(const StatusBarConfig& config) {
    auto& center = NotificationCenter::defaultCenter();
    // The blocks hold only a weak reference, so the center keeps no StatusBar alive, and a block
    // whose bar is gone skips its body.
    std::weak_ptr<StatusBar> weak = weak_from_this();
    // add captures by reference and is used only within this call; each registration's token goes
    // into observers so the destructor can remove it.
    auto add = [&](const std::string& name, std::function<void(StatusBar&)> body) {
        observers.push_back(center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                               [weak, body](const Notification&) {
                                                   onMainQueue([weak, body] {
                                                       if (auto self = weak.lock()) body(*self);
                                                   });
                                               }));
    };
    // The config is copied into the block, so every appearance of the host view re-applies the
    // load-time settings over any calls made since.
    add(hostViewAppeared, [config](StatusBar& bar) {
        bar.applyStatusBarConfig(config.overlaysWebView, config.backgroundColor, config.style);
    });
    add(hostStatusBarTapped, [](StatusBar& bar) { bar.bridge->fireDomEvent("statusTap", "window"); });
    add(hostViewWillResize, [](StatusBar& bar) { bar.scheduleRelayout(); });
}

void StatusBar::applyStatusBarConfig(bool overlay, Color color, StatusBarStyle style) {
    // The colour is stored before the overlay change, so a background view that setOverlaysWebView
    // creates is painted with the new colour.
    setStyle(style);
    setBackgroundColor(color);
    setOverlaysWebView(overlay);
}

void StatusBar::setStyle(StatusBarStyle style) {
    bridge->setHostStatusBarStyle(style);
    redrawStatusBar();
}

void StatusBar::setBackgroundColor(Color color) {
    backgroundColor = color;
    // Before the view exists the colour is only stored; setOverlaysWebView paints a new view with
    // it.
    if (backgroundView) backgroundView->setBackgroundColor(color);
}

void StatusBar::scheduleRelayout() {
    std::weak_ptr<StatusBar> weak = weak_from_this();
    // After kRelayoutDelay (100 ms), the background view takes the current status bar frame and
    // the web view is laid out again; a bar destroyed meanwhile is skipped.
    MainQueue::shared().asyncAfter(kRelayoutDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->backgroundView) self->backgroundView->setFrame(self->currentStatusBarFrame());
        self->layoutWebView();
    });
}

void StatusBar::setAnimation(const std::string& animation) {
    bridge->setHostStatusBarAnimation(parseStatusBarAnimation(animation));
    redrawStatusBar();
}

void StatusBar::hide(const std::string& animation) {
    setAnimation(animation);
    // The animation is written even when the bar is already hidden; only after that does the call
    // stop, with no redraw or relayout.
    if (!bridge->hostStatusBarShown()) return;
    bridge->setHostStatusBarShown(false);
    redrawStatusBar();
    std::weak_ptr<StatusBar> weak = weak_from_this();
    // The relayout and the removal wait kRelayoutDelay after the redraw. The view is detached as
    // well as hidden, so show has to add it back.
    MainQueue::shared().asyncAfter(kRelayoutDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->layoutWebView();
        if (self->backgroundView) {
            self->backgroundView->removeFromSuperview();
            self->backgroundView->setHidden(true);
        }
    });
}

void StatusBar::show(const std::string& animation) {
    setAnimation(animation);
    // Already shown: only the animation changes.
    if (bridge->hostStatusBarShown()) return;
    bridge->setHostStatusBarShown(true);
    redrawStatusBar();
    // Held weakly, as all delayed work here: a status bar kept past its plugin could outlive the host it points to.
    std::weak_ptr<StatusBar> weak = weak_from_this();
    MainQueue::shared().asyncAfter(kRelayoutDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->layoutWebView();
        auto* webView = self->bridge->hostWebView();
        // While overlaying, the background view stays detached. It is reframed and re-added to the
        // web view's superview only when not overlaying and that superview exists.
        if (!self->isOverlayingWebview && self->backgroundView) {
            self->backgroundView->setFrame(self->currentStatusBarFrame());
            if (auto superview = webView ? webView->superview() : nullptr) superview->addSubview(self->backgroundView);
        }
        if (self->backgroundView) self->backgroundView->setHidden(false);
    });
}

StatusBarInfo StatusBar::getInfo() const {
    StatusBarInfo info;
    info.overlays = isOverlayingWebview;
    info.visible = bridge->hostStatusBarShown();
    info.style = styleName(bridge->hostStatusBarStyle());
    // A colour without components has no text form; the key is left out then.
    if (auto hex = hexFromColor(backgroundColor); !hex.empty()) info.color = hex;
    // The height is 0 when any step from the root view to the status bar manager is missing.
    info.height = currentStatusBarFrame().height();
    return info;
}

void StatusBar::setOverlaysWebView(bool overlay) {
    // Passing the current value is a no-op, so no view is created and no layout runs.
    if (overlay == isOverlayingWebview) return;
    isOverlayingWebview = overlay;
    auto* webView = bridge->hostWebView();
    auto superview = webView ? webView->superview() : nullptr;
    if (!overlay) {
        if (!backgroundView) {
            // Created once, on the first switch away from overlaying. It spans the bar's frame,
            // stretches with the width and keeps to the top, and it starts hidden while the host's
            // bar is hidden.
            backgroundView = std::make_shared<View>(currentStatusBarFrame());
            backgroundView->setBackgroundColor(backgroundColor);
            backgroundView->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleBottomMargin);
            backgroundView->setHidden(!bridge->hostStatusBarShown());
        }
        // Without a superview the view is made but not shown; show may add it later.
        if (superview) superview->addSubview(backgroundView);
    } else if (backgroundView) {
        // Overlaying detaches the view but keeps it for reuse.
        backgroundView->removeFromSuperview();
    }
    layoutWebView();
}

std::shared_ptr<View> StatusBar::hostRootView() const {
    auto* controller = bridge->hostViewController();
    return controller ? controller->view() : nullptr;
}

Rect StatusBar::currentStatusBarFrame() const {
    auto root = hostRootView();
    auto window = root ? root->window() : nullptr;
    auto scene = window ? window->windowScene() : nullptr;
    auto manager = scene ? scene->statusBarManager() : nullptr;
    // Any missing step gives an empty Rect, so callers see a height of 0.
    return manager ? manager->statusBarFrame() : Rect{};
}

void StatusBar::layoutWebView() {
    auto* webView = bridge->hostWebView();
    auto root = hostRootView();
    auto window = root ? root->window() : nullptr;
    auto scene = window ? window->windowScene() : nullptr;
    auto keyWindow = scene ? scene->keyWindow() : nullptr;
    // Layout needs both the web view and the scene's key window; without either, the frames stay
    // as they are.
    if (!webView || !keyWindow) return;
    auto bounds = keyWindow->bounds();
    // The root and web views first take the whole window. The web view then moves down by top and
    // shrinks by the same amount, which keeps its bottom at the window's bottom: in an 844-high
    // window, not overlaying, with a bar of 47, it sits at y 47 with a height of 797.
    root->setFrame(bounds);
    webView->setFrame(bounds);

    double barHeight = currentStatusBarFrame().height();
    auto frame = webView->frame();
    double top = webViewTop(isOverlayingWebview, barHeight, webView->safeAreaInsets().top);
    webView->setFrame(makeRect(frame.minX(), top, frame.width(), frame.height() - top));
}

void StatusBar::redrawStatusBar() const {
    // The scene's status bar is written on the main queue only, so redraws never cross.
    if (!MainQueue::shared().isMainThread()) {
        std::weak_ptr<const StatusBar> weak = weak_from_this();
        MainQueue::shared().async([weak] {
            if (auto self = weak.lock()) self->redrawStatusBar();
        });
        return;
    }
    auto root = hostRootView();
    auto window = root ? root->window() : nullptr;
    auto scene = window ? window->windowScene() : nullptr;
    if (!scene) return;
    // The host's state is read at redraw time, so one redraw shows every change made before it;
    // "hidden" is the inverse of the host's shown flag.
    scene->statusBarManager()->update(!bridge->hostStatusBarShown(), bridge->hostStatusBarStyle(),
                                      bridge->hostStatusBarAnimation());
}
