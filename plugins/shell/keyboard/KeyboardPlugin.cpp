/*
 * Fits the web view to the on-screen keyboard and gives the page keyboard controls. load reads the
 * plugin settings and subscribes to the four show/hide notifications. It also removes the web
 * view's own subscription to its keyboard notifications. Each notification works out a height, has
 * setKeyboardHeight schedule updateFrame to resize the web view or a page element, and fires
 * matching window and plugin events. The accessory bar and the keyboard appearance are changed by
 * swapping method implementations on web content classes for the whole process, so class names and
 * saved implementations live in a process-wide state under its own mutex, while per-instance
 * settings sit behind mutex_.
 */
#include "plugins/shell/keyboard/KeyboardPlugin.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

// A static table shared by every instance; invokeMethod and pluginMethods both read it.
const std::vector<PluginMethod<KeyboardPlugin>>& methodTable() {
    static const std::vector<PluginMethod<KeyboardPlugin>> table{
        {"show", MethodReturnKind::promise, &KeyboardPlugin::show},
        {"hide", MethodReturnKind::promise, &KeyboardPlugin::hide},
        {"setAccessoryBarVisible", MethodReturnKind::promise, &KeyboardPlugin::setAccessoryBarVisible},
        {"setStyle", MethodReturnKind::promise, &KeyboardPlugin::setStyle},
        {"setResizeMode", MethodReturnKind::promise, &KeyboardPlugin::setResizeMode},
        {"getResizeMode", MethodReturnKind::promise, &KeyboardPlugin::getResizeMode},
        {"setScroll", MethodReturnKind::promise, &KeyboardPlugin::setScroll},
    };
    return table;
}

// The web content classes are kept as pieces, joined when the plugin loads.
const std::array<std::vector<const char*>, 3> webContentClassNamePieces{{
    {"Web", "Content", "View"},
    {"Web", "Form", "Input", "View"},
    {"Web", "Text", "Input", "Traits"},
}};

const std::string accessoryViewSelector = "inputAccessoryView";
const std::string appearanceSelector = "keyboardAppearance";

// State shared by every instance: the method replacements are process-wide.
struct KeyboardProcessState {
    std::mutex mutex;  // guards webContentClassNames and savedAccessoryViewImps (load step and call threads)
    std::array<std::string, 3> webContentClassNames;
    std::array<MethodImplementation, 2> savedAccessoryViewImps;

    // Main queue only.
    std::shared_ptr<std::optional<MainQueue::TaskId>> hideEventTimer = std::make_shared<std::optional<MainQueue::TaskId>>();
    // On iPad, the first willShow stores the measured height here, later notifications reuse it,
    // and didHide resets it to 0.
    double iPadKeyboardHeight = 0;
};

KeyboardProcessState& processState() {
    // A function-local static, so the state is built on first use and shared by all plugin
    // instances.
    static KeyboardProcessState state;
    return state;
}

bool isIPad() { return Device::current().idiom() == DeviceIdiom::pad; }

// Truncates toward zero; values outside the integer range (or not numbers) are pinned.
int truncatedHeight(double height) {
    // For example, 291.7 gives 291, -3.9 gives -3, NaN gives 0 and 1e12 gives INT_MAX.
    if (std::isnan(height)) return 0;
    if (height >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (height <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(height);
}

// Seconds from the notification; a value that is not a sane duration counts as 0.
double animationDuration(const Notification& notification) {
    auto it = notification.userInfo.find(UIKeyboardAnimationDurationUserInfoKey);
    if (it == notification.userInfo.end()) return 0;
    double seconds = 0;
    // The duration may be stored as a double or a float; any other type leaves 0.
    if (auto* d = std::any_cast<double>(&it->second)) seconds = *d;
    else if (auto* f = std::any_cast<float>(&it->second)) seconds = *f;
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    // Capped at 3600 seconds; onKeyboardWillShow adds 0.2 to this to get its layout delay.
    return std::min(seconds, 3600.0);
}

// A rectangle in the view's own coordinates, in the coordinates of the screen
// (the top of the view tree is a window placed on the screen).
Rect rectOnScreen(const View& view, Rect rect) {
    // Walks from the view up to the root, adding each frame origin and subtracting each bounds
    // origin; for example, a view at y 50 inside a window at y 20 moves a rect at y 0 to y 70.
    for (auto current = view.shared_from_this(); current; current = current->superview()) {
        auto frame = current->frame();
        auto bounds = current->bounds();
        rect.origin.x += frame.origin.x - bounds.origin.x;
        rect.origin.y += frame.origin.y - bounds.origin.y;
    }
    return rect;
}

// Formats one number into a 128-byte buffer; snprintf cuts off longer output.
std::string logLine(const char* format, double value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

// Keeps the page from scrolling while the plugin is the scroll view's delegate.
class ScrollLock final : public ScrollViewDelegate {
public:
    // Holds only a weak handle, so a scroll that comes after the plugin is gone does nothing.
    explicit ScrollLock(WeakSelf<KeyboardPlugin>::Handle plugin) : plugin_(std::move(plugin)) {}
    void scrollViewDidScroll(ScrollView& scrollView) override {
        if (auto* plugin = plugin_.lock()) plugin->scrollViewDidScroll(scrollView);
    }

private:
    WeakSelf<KeyboardPlugin>::Handle plugin_;
};

}  // namespace

// The delegate is made once and handed to the scroll view by setDisableScroll; it reaches the
// plugin only through the weak handle.
KeyboardPlugin::KeyboardPlugin() : scrollDelegate_(std::make_shared<ScrollLock>(weakSelf_.handle())) {}

KeyboardPlugin::KeyboardPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      scrollDelegate_(std::make_shared<ScrollLock>(weakSelf_.handle())) {}

KeyboardPlugin::~KeyboardPlugin() {
    // Drops any layout that setKeyboardHeight still has queued.
    if (pendingLayout_) MainQueue::shared().cancel(*pendingLayout_);
}

std::vector<PluginMethodEntry> KeyboardPlugin::pluginMethods() const { return methodEntries(methodTable()); }

bool KeyboardPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void KeyboardPlugin::load() {
    // Scrolling starts disabled when the app settings turn it off.
    if (host()) setDisableScroll(!host()->appSettings().scrollEnabled);
    {
        auto& state = processState();
        std::lock_guard lock(state.mutex);
        // The joined names keep the order of the pieces; the accessory loop uses indices 0–1 and
        // the appearance loop uses indices 1–2.
        for (std::size_t i = 0; i < state.webContentClassNames.size(); ++i) {
            std::string name;
            for (const char* piece : webContentClassNamePieces[i]) name += piece;
            state.webContentClassNames[i] = name;
        }
    }
    // The settings style is upper-cased, so "dark" means DARK; a missing setting passes "", which
    // maps to appearance 0.
    changeKeyboardStyle(Ascii::upperCased(pluginSettings().settingString("style").value_or("")));

    auto resize = pluginSettings().settingString("resize");
    // Any resize value other than none, zephra or body, including a missing one, leaves native.
    KeyboardResizeMode mode = KeyboardResizeMode::native;
    if (resize == "none") {
        mode = KeyboardResizeMode::none;
        SystemLog("KeyboardPlugin: no resize");
    } else if (resize == "zephra") {
        mode = KeyboardResizeMode::zephra;
        SystemLog("KeyboardPlugin: resize mode - zephra");
    } else if (resize == "body") {
        mode = KeyboardResizeMode::body;
        SystemLog("KeyboardPlugin: resize mode - body");
    }
    if (mode == KeyboardResizeMode::native) SystemLog("KeyboardPlugin: resize mode - native");
    {
        std::lock_guard lock(mutex_);
        keyboardResizes_ = mode;
    }

    // The form accessory bar starts hidden; the page can show it through setAccessoryBarVisible.
    setHideFormAccessoryBar(true);

    auto& center = NotificationCenter::defaultCenter();
    using Handler = void (KeyboardPlugin::*)(const Notification&);
    const std::pair<const std::string*, Handler> handlers[] = {
        {&UIKeyboardDidHideNotification, &KeyboardPlugin::onKeyboardDidHide},
        {&UIKeyboardDidShowNotification, &KeyboardPlugin::onKeyboardDidShow},
        {&UIKeyboardWillHideNotification, &KeyboardPlugin::onKeyboardWillHide},
        {&UIKeyboardWillShowNotification, &KeyboardPlugin::onKeyboardWillShow},
    };
    for (const auto& [name, handler] : handlers) {
        // Handlers run on the posting thread and reach the plugin through a weak handle, so a
        // notification that arrives after destruction is dropped; each token is kept with its
        // centre.
        auto token = center.addObserver(*name, NotificationCenter::Delivery::postingThread,
                                        [weak = weakSelf_.handle(), handler](const Notification& n) {
                                            if (auto* plugin = weak.lock()) (plugin->*handler)(n);
                                        });
        keyboardObservers_.emplace_back(center, token);
    }

    // The web view would otherwise also adjust its content to the keyboard.
    if (auto* webView = hostWebView()) {
        // The web view's own address is the observer identity removed for these four
        // notifications.
        const void* webViewObserver = webView;
        for (const auto* name : {&UIKeyboardWillHideNotification, &UIKeyboardWillShowNotification,
                                 &UIKeyboardWillChangeFrameNotification, &UIKeyboardDidChangeFrameNotification})
            center.removeObserver(webViewObserver, *name);
    }

    // The backdrop colour is applied once here and again on every willShow.
    updateBackdropColor();
}

// MARK: plugin methods

void KeyboardPlugin::show(const CallPtr& call) { call->rejectUnimplemented(); }

void KeyboardPlugin::hide(const CallPtr& call) {
    // Only a shared pointer to the web view is captured, so the queued task keeps the view alive
    // and never touches the plugin.
    auto webView = host() ? host()->hostWebViewShared() : nullptr;
    MainQueue::shared().async([webView] {
        if (webView) webView->endEditing(true);
    });
    call->resolve();
}

void KeyboardPlugin::setAccessoryBarVisible(const CallPtr& call) {
    // A missing isVisible counts as false, which hides the bar.
    bool visible = call->boolOption("isVisible", false);
    SystemLog(std::string("Accessory bar visible change ") + (visible ? "1" : "0"));
    setHideFormAccessoryBar(!visible);
    call->resolve();
}

void KeyboardPlugin::setStyle(const CallPtr& call) {
    // The style is stored as given, not upper-cased, so "dark" from the page maps to appearance 0;
    // changeKeyboardStyle then stores it once more.
    auto style = call->stringOption("style", "LIGHT");
    {
        std::lock_guard lock(mutex_);
        keyboardStyle_ = style;
    }
    changeKeyboardStyle(style);
    call->resolve();
}

void KeyboardPlugin::setResizeMode(const CallPtr& call) {
    // A missing or unknown mode ends as none, unlike load, where unknown values become native.
    auto text = call->stringOption("mode", "none");
    KeyboardResizeMode mode = KeyboardResizeMode::none;
    if (text == "zephra") mode = KeyboardResizeMode::zephra;
    else if (text == "body") mode = KeyboardResizeMode::body;
    else if (text == "native") mode = KeyboardResizeMode::native;
    {
        std::lock_guard lock(mutex_);
        keyboardResizes_ = mode;
    }
    call->resolve();
}

void KeyboardPlugin::getResizeMode(const CallPtr& call) {
    const char* name = "none";
    switch (keyboardResizes()) {
        case KeyboardResizeMode::zephra: name = "zephra"; break;
        case KeyboardResizeMode::body: name = "body"; break;
        case KeyboardResizeMode::native: name = "native"; break;
        default: break;
    }
    call->resolve({{"mode", name}});
}

void KeyboardPlugin::setScroll(const CallPtr& call) {
    // isDisabled defaults to false, so a call without it re-enables scrolling.
    setDisableScroll(call->boolOption("isDisabled", false));
    call->resolve();
}

// MARK: keyboard notifications

double KeyboardPlugin::keyboardHeight(const Notification& notification, ShowPhase phase) {
    // Starts from the height of the end frame; a missing frame, or a value of another type, gives
    // 0.
    double frameHeight = 0;
    if (auto it = notification.userInfo.find(UIKeyboardFrameEndUserInfoKey); it != notification.userInfo.end())
        if (auto* frame = std::any_cast<Rect>(&it->second)) frameHeight = frame->height();
    double height = frameHeight;
    if (isIPad()) {
        auto& state = processState();
        // On iPad the reported frame is not used directly. A cached height wins; otherwise the
        // height is how far the web view's bottom reaches below the keyboard's top. For example,
        // on a 1024-high screen with a 300-high keyboard the top is at 724, so a bottom at 1024
        // gives 300 and a bottom at 700 gives 0.
        if (state.iPadKeyboardHeight > 0) {
            height = state.iPadKeyboardHeight;
        } else {
            // The part of the web view that the keyboard covers.
            height = 0;
            if (auto* webView = hostWebView()) {
                double bottom = rectOnScreen(*webView, webView->frame()).maxY();
                height = std::max(0.0, bottom - (Device::current().screenSize().height - frameHeight));
            }
            // Only the will phase fills the cache; didShow then reuses it until didHide clears it.
            if (phase == ShowPhase::will) state.iPadKeyboardHeight = height;
        }
    }
    if (shouldIgnoreResizeForHeight(height)) {
        SystemLog(phase == ShowPhase::will
                      ? logLine("KeyboardPlugin: Ignoring QuickType Bar (%.1f) -> treat as 0.", height)
                      : logLine("KeyboardPlugin: (didShow) Ignoring QuickType Bar (%.1f) -> report 0.", height));
        height = 0;
    }
    return height;
}

// True only on iPad for a positive height under 20% of the screen height; for example, 150 of 1024
// (about 15%) is ignored and 300 (about 29%) is kept.
bool KeyboardPlugin::shouldIgnoreResizeForHeight(double height) {
    if (!isIPad() || !(height > 0)) return false;
    double screenHeight = Device::current().screenSize().height;
    return screenHeight > 0 && height / screenHeight < 0.2;
}

void KeyboardPlugin::onKeyboardWillShow(const Notification& notification) {
    // A willShow that arrives before the queued willHide event has run cancels that event, so the
    // page gets no hide right after a show.
    auto& timer = *processState().hideEventTimer;
    if (timer) {
        MainQueue::shared().cancel(*timer);
        timer.reset();
    }
    updateBackdropColor();
    double height = keyboardHeight(notification, ShowPhase::will);
    // Layout waits for the keyboard animation plus 0.2 seconds, so a 0.25-second animation resizes
    // after 0.45 seconds.
    setKeyboardHeight(truncatedHeight(height), animationDuration(notification) + 0.2);
    resetScrollView();
    fireKeyboardEvent("keyboardWillShow", height);
}

void KeyboardPlugin::onKeyboardDidShow(const Notification& notification) {
    double height = keyboardHeight(notification, ShowPhase::did);
    resetScrollView();
    fireKeyboardEvent("keyboardDidShow", height);
}

void KeyboardPlugin::onKeyboardWillHide(const Notification&) {
    // A delay of 0.01 still goes through asyncAfter, because only an exact 0 lays out at once.
    setKeyboardHeight(0, 0.01);
    resetScrollView();
    auto slot = processState().hideEventTimer;
    // The id is filled in after scheduling; the task clears the shared slot only if that slot
    // still holds its own id, that is, if no later willHide has replaced it.
    auto id = std::make_shared<MainQueue::TaskId>(0);
    *id = MainQueue::shared().asyncAfter(std::chrono::nanoseconds(0), [weak = weakSelf_.handle(), slot, id] {
        if (*slot == *id) slot->reset();
        if (auto* plugin = weak.lock()) plugin->fireKeyboardEvent("keyboardWillHide", std::nullopt);
    });
    *slot = *id;
}

void KeyboardPlugin::onKeyboardDidHide(const Notification&) {
    fireKeyboardEvent("keyboardDidHide", std::nullopt);
    resetScrollView();
    // Clears the iPad height cache so the next willShow measures again.
    processState().iPadKeyboardHeight = 0;
}

void KeyboardPlugin::fireKeyboardEvent(const std::string& name, std::optional<double> height) {
    // Without a height, the window event carries no data and the plugin event no payload.
    if (!height) {
        if (host()) host()->fireWindowEvent(name);
        emitEvent(name);
        return;
    }
    char data[64];
    // The window event data uses the truncated integer, while the plugin event carries the raw
    // value; 291.7 is sent as 291 and as 291.7.
    std::snprintf(data, sizeof data, "{ 'keyboardHeight': %d }", truncatedHeight(*height));
    if (host()) host()->fireWindowEvent(name, std::string(data));
    emitEvent(name, BridgeObject{{"keyboardHeight", *height}});
}

// MARK: layout

void KeyboardPlugin::setKeyboardHeight(int height, double delaySeconds) {
    // A repeat of the current height does nothing, so no layout is queued or cancelled.
    if (height == paddingBottom_) return;
    paddingBottom_ = height;
    auto& queue = MainQueue::shared();
    // Only the newest height is laid out; an earlier deferred layout is dropped.
    if (pendingLayout_) {
        queue.cancel(*pendingLayout_);
        pendingLayout_.reset();
    }
    if (delaySeconds == 0) {
        updateFrame();
        return;
    }
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delaySeconds));
    // The task clears pendingLayout_ before laying out, so the destructor or a later call won't
    // cancel a task that has already finished.
    pendingLayout_ = queue.asyncAfter(delay, [weak = weakSelf_.handle()] {
        if (auto* plugin = weak.lock()) {
            plugin->pendingLayout_.reset();
            plugin->updateFrame();
        }
    });
}

void KeyboardPlugin::updateFrame() {
    Size windowSize;
    if (auto window = currentKeyWindow()) windowSize = window->bounds().size;
    auto* webView = hostWebView();
    Point origin = webView ? webView->frame().origin : Point{};
    switch (keyboardResizes()) {
        // native resizes the web view itself; for example, a 390×844 window with origin 0,0 and
        // padding 300 gives a 390×544 frame. body and zephra set a CSS height by script, and none
        // changes nothing.
        case KeyboardResizeMode::native:
            // Never a negative size, whatever the keyboard reported.
            if (webView)
                webView->setFrame(makeRect(origin.x, origin.y, std::max(0.0, windowSize.width - origin.x),
                                           std::max(0.0, windowSize.height - origin.y - paddingBottom_)));
            break;
        case KeyboardResizeMode::body:
            resizeElement("document.body", paddingBottom_, truncatedHeight(windowSize.height));
            break;
        case KeyboardResizeMode::zephra:
            resizeElement("document.querySelector('zph-app')", paddingBottom_, truncatedHeight(windowSize.height));
            break;
        default:
            break;
    }
    resetScrollView();
}

void KeyboardPlugin::resizeElement(const std::string& element, int paddingBottom, int screenHeight) {
    // A positive padding gives the screen height minus the padding, so 844 − 300 sets 544px;
    // otherwise -1 makes the script clear the inline height.
    long long height = paddingBottom > 0 ? static_cast<long long>(screenHeight) - paddingBottom : -1;
    std::string script = "(function() { var el = " + element + "; var height = " + std::to_string(height) +
                         "; if (el) { el.style.height = height > -1 ? height + 'px' : null; } })()";
    if (host()) host()->runScript(script);
}

void KeyboardPlugin::resetScrollView() {
    // Runs after every layout and on each keyboard notification except willHide's deferred event.
    if (auto* webView = hostWebView()) webView->scrollView()->setContentInset({});
}

// MARK: scrolling

void KeyboardPlugin::setDisableScroll(bool disable) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged value returns early, so no main-queue work is queued.
        if (disable == disableScroll_) return;
        disableScroll_ = disable;
    }
    auto webView = host() ? host()->hostWebViewShared() : nullptr;
    std::weak_ptr<ScrollViewDelegate> delegate;
    // An empty weak pointer removes the delegate when scrolling is re-enabled.
    if (disable) delegate = scrollDelegate_;
    MainQueue::shared().async([webView, delegate, disable] {
        if (!webView) return;
        webView->scrollView()->setScrollEnabled(!disable);
        webView->scrollView()->setDelegate(delegate);
    });
}

// Pins the offset to the origin on every scroll, which keeps the page still while scrolling is
// disabled.
void KeyboardPlugin::scrollViewDidScroll(ScrollView& scrollView) { scrollView.setContentOffset({0, 0}); }

// MARK: accessory bar and appearance

void KeyboardPlugin::setHideFormAccessoryBar(bool hide) {
    {
        std::lock_guard lock(mutex_);
        // Returns early when the bar is already in the requested state; the flag is written only
        // after the implementations have been swapped.
        if (hide == hideFormAccessoryBar_) return;
    }
    auto& state = processState();
    auto& runtime = ObjectRuntime::shared();
    {
        std::lock_guard lock(state.mutex);
        auto noView = makeImplementation([](const std::any&) -> std::any { return std::shared_ptr<View>(); });
        // Covers the first two class names, one for each saved slot; a class without the method is
        // skipped.
        for (std::size_t i = 0; i < state.savedAccessoryViewImps.size(); ++i) {
            const auto& className = state.webContentClassNames[i];
            auto current = runtime.instanceMethod(className, accessoryViewSelector);
            if (!current) continue;
            auto& saved = state.savedAccessoryViewImps[i];
            if (hide) {
                // Only the first save holds the original: a later instance (or a
                // reload) would otherwise keep the replacement and never get the bar back.
                if (!saved) saved = current;
                runtime.setImplementation(className, accessoryViewSelector, noView);
            } else if (saved) {
                runtime.setImplementation(className, accessoryViewSelector, saved);
            }
        }
    }
    std::lock_guard lock(mutex_);
    hideFormAccessoryBar_ = hide;
}

void KeyboardPlugin::changeKeyboardStyle(const std::optional<std::string>& style) {
    // DARK gives 1, LIGHT gives 2, and anything else, including no value, gives 0.
    long appearance = 0;
    if (style == "DARK") appearance = 1;
    else if (style == "LIGHT") appearance = 2;
    auto implementation = makeImplementation([appearance](const std::any&) -> std::any { return appearance; });
    auto& state = processState();
    auto& runtime = ObjectRuntime::shared();
    {
        std::lock_guard lock(state.mutex);
        // Only the classes at indices 1 and 2 get the appearance; where the method is missing, it
        // is added with the type string "l@:".
        for (std::size_t i = 1; i < 3; ++i) {
            const auto& className = state.webContentClassNames[i];
            if (runtime.instanceMethod(className, appearanceSelector))
                runtime.setImplementation(className, appearanceSelector, implementation);
            else
                runtime.addMethod(className, appearanceSelector, implementation, "l@:");
        }
    }
    std::lock_guard lock(mutex_);
    keyboardStyle_ = style.value_or("");
}

// MARK: backdrop

std::shared_ptr<Window> KeyboardPlugin::currentKeyWindow() {
    // The application delegate's window is preferred when there is one.
    if (auto delegate = Application::shared().delegate())
        if (auto window = delegate->window()) return window;
    // Otherwise the key window of the first connected window scene.
    if (auto scene = ConnectedScenes::shared().firstWindowScene()) return scene->keyWindow();
    return nullptr;
}

void KeyboardPlugin::forceBackdropColor(const Color& color) {
    auto window = currentKeyWindow();
    if (!window) return;
    // The colour is set on the main queue, and the task keeps the window alive until then.
    MainQueue::shared().async([window, color] { window->setBackgroundColor(color); });
}

void KeyboardPlugin::updateBackdropColor() {
    // In "auto" mode the app's background colour is used, or the page's colour if there is none.
    // "dom" always reads the page, and "off" or any other value does nothing.
    auto mode = pluginSettings().settingString("autoBackdropColor", "off");
    if (mode == "auto") {
        std::optional<Color> appColor;
        if (host() && host()->appSettings().backgroundColor) appColor = colorFromHex(*host()->appSettings().backgroundColor);
        // A background colour that is no colour counts as none.
        if (appColor) forceBackdropColor(*appColor);
        else updateBackdropColorFromDom();
    } else if (mode == "dom") {
        updateBackdropColorFromDom();
    }
}

void KeyboardPlugin::updateBackdropColorFromDom() {
    auto webView = host() ? host()->hostWebViewShared() : nullptr;
    if (!webView) return;
    // An error, a non-string result or a plugin that no longer exists leaves the backdrop
    // unchanged.
    webView->evaluateJavaScript("window.getComputedStyle(document.body).backgroundColor",
                                [weak = weakSelf_.handle()](std::optional<BridgeValue> result,
                                                            std::optional<std::string> error) {
                                    if (error || !result || !result->isString()) return;
                                    if (auto* plugin = weak.lock())
                                        plugin->forceBackdropColor(colorFromCssColorString(*result->getString()));
                                });
}

// MARK: properties

bool KeyboardPlugin::disableScroll() const {
    std::lock_guard lock(mutex_);
    return disableScroll_;
}
bool KeyboardPlugin::hideFormAccessoryBar() const {
    std::lock_guard lock(mutex_);
    return hideFormAccessoryBar_;
}
bool KeyboardPlugin::keyboardIsVisible() const {
    std::lock_guard lock(mutex_);
    return keyboardIsVisible_;
}
KeyboardResizeMode KeyboardPlugin::keyboardResizes() const {
    std::lock_guard lock(mutex_);
    return keyboardResizes_;
}
std::string KeyboardPlugin::keyboardStyle() const {
    std::lock_guard lock(mutex_);
    return keyboardStyle_;
}
// Read without mutex_, unlike the other properties.
int KeyboardPlugin::paddingBottom() const { return paddingBottom_; }
