/*
 * Builds the web view's scroll view and a 44-point-high form accessory bar as wide as the frame,
 * and defines the content classes in the shared object runtime once per process. The accessory and
 * keyboard-appearance queries are answered by sending messages through that runtime with this view
 * as the receiver. Each instance observes the keyboard notifications through the default
 * notification center, keyed by its own address, until it is destroyed. Scripts pass through the
 * installed channel, which is copied under the mutex and called outside it.
 */
#include "platform/ui/WebView.h"

#include <mutex>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/ui/Keyboard.h"

namespace {

const std::string contentViewClass = "WebContentView";
const std::string formInputViewClass = "WebFormInputView";
const std::string textInputTraitsClass = "WebTextInputTraits";
const std::string accessorySelector = "inputAccessoryView";
const std::string appearanceSelector = "keyboardAppearance";

const std::string* keyboardNotificationsObserved[] = {
    &UIKeyboardWillShowNotification, &UIKeyboardWillHideNotification, &UIKeyboardWillChangeFrameNotification,
    &UIKeyboardDidChangeFrameNotification};

// Removing each class before defining it means a second run drops any method installed since and
// restores the implementations below.
void defineContentClasses() {
    auto& runtime = ObjectRuntime::shared();
    for (const auto* name : {&contentViewClass, &formInputViewClass, &textInputTraitsClass}) {
        runtime.removeClass(*name);
        runtime.defineClass(*name);
    }
    // The receiver must hold a `const WebView*`. Any other type, or a null pointer, yields an
    // empty view pointer instead of throwing.
    auto accessoryBar = makeImplementation([](const std::any& receiver) -> std::any {
        auto* webView = std::any_cast<const WebView*>(&receiver);
        return webView && *webView ? (*webView)->formAccessoryBar() : std::shared_ptr<View>();
    });
    runtime.addMethod(contentViewClass, accessorySelector, accessoryBar, "@@:");
    runtime.addMethod(formInputViewClass, accessorySelector, accessoryBar, "@@:");
    // The answer is a `long` to match the "l" return type in its signature. "WebTextInputTraits"
    // deliberately gets no method.
    runtime.addMethod(formInputViewClass, appearanceSelector,
                      makeImplementation([](const std::any&) -> std::any { return 0L; }), "l@:");
}

void defineContentClassesOnce() {
    static std::once_flag once;
    std::call_once(once, defineContentClasses);
}

}  // namespace

WebView::WebView(Rect frame)
    : View(frame),
      scrollView_(std::make_shared<ScrollView>(Rect{{0, 0}, frame.size})),
      formAccessoryBar_(std::make_shared<View>(makeRect(0, 0, frame.size.width, 44))) {
    defineContentClassesOnce();
    auto& center = NotificationCenter::defaultCenter();
    for (const auto* name : keyboardNotificationsObserved) {
        // The observer captures `this` and is registered under the view's address, which the
        // destructor uses to remove every registration.
        center.addObserver(static_cast<const void*>(this), *name, [this](const Notification& n) {
            auto frameEnd = n.userInfo.find(UIKeyboardFrameEndUserInfoKey);
            adjustToKeyboard(n.name, frameEnd == n.userInfo.end() ? std::any() : frameEnd->second);
        });
    }
}

WebView::~WebView() { NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }

// Did-change-frame is observed but falls to the last branch and leaves the inset alone. A missing
// end frame, or one that is not a `Rect`, leaves it alone too. For example, an end frame 336 high
// sets the bottom inset to 336.
void WebView::adjustToKeyboard(const std::string& name, const std::any& endFrame) {
    auto insets = scrollView_->contentInset();
    if (name == UIKeyboardWillHideNotification) {
        insets.bottom = 0;
    } else if (name == UIKeyboardWillShowNotification || name == UIKeyboardWillChangeFrameNotification) {
        auto* rect = std::any_cast<Rect>(&endFrame);
        if (!rect) return;
        insets.bottom = rect->height();
    } else {
        return;
    }
    scrollView_->setContentInset(insets);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    ScriptChannel channel;
    {
        std::lock_guard lock(mutex_);
        channel = channel_;
    }
    if (channel) {
        // Called outside the lock, so the channel or its completion may call back into this view,
        // for example `setScriptAnswer`, without blocking on `mutex_`.
        channel(script, std::move(completion));
    } else if (completion) {
        completion(std::nullopt, std::string("No web content"));
    }
}

void WebView::setScriptChannel(ScriptChannel channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}

std::optional<BridgeValue> WebView::scriptAnswer() const {
    std::lock_guard lock(mutex_);
    return scriptAnswer_;
}

void WebView::setScriptAnswer(std::optional<BridgeValue> answer) {
    std::lock_guard lock(mutex_);
    scriptAnswer_ = std::move(answer);
}

void WebView::beginEditing() {
    std::lock_guard lock(mutex_);
    editing_ = true;
}

bool WebView::isEditing() const {
    std::lock_guard lock(mutex_);
    return editing_;
}

// Counts every call, even when nothing was being edited. The keyboard's `dismiss` is the left
// operand of `||`, so it always runs.
bool WebView::endEditing(bool) {
    ++endEditingCount_;
    bool wasEditing = false;
    {
        std::lock_guard lock(mutex_);
        wasEditing = std::exchange(editing_, false);
    }
    // The page's field resigns, and the keyboard it brought up goes away.
    return SoftwareKeyboard::shared().dismiss() || wasEditing;
}

std::shared_ptr<View> WebView::inputAccessoryView() const {
    // Yields null when the runtime gives no answer or the answer is not a view pointer.
    auto answer = ObjectRuntime::shared().send(contentViewClass, accessorySelector, std::any(this));
    auto* view = answer ? std::any_cast<std::shared_ptr<View>>(&*answer) : nullptr;
    return view ? *view : nullptr;
}

long WebView::keyboardAppearance() const {
    auto& runtime = ObjectRuntime::shared();
    // Tries the traits class first. If it gives no answer, the form input view answers, and either
    // missing gives 0.
    auto answer = runtime.send(textInputTraitsClass, appearanceSelector, std::any(this));
    if (!answer) answer = runtime.send(formInputViewClass, appearanceSelector, std::any(this));
    auto* value = answer ? std::any_cast<long>(&*answer) : nullptr;
    return value ? *value : 0;
}

void WebView::resetContentClasses() {
    // Consumes the once flag first, so a WebView constructed later will not redefine the classes
    // and undo methods a test installs after this reset.
    defineContentClassesOnce();
    defineContentClasses();
}
