#pragma once
// The web view that shows the web application. Scripts it evaluates reach the
// web application through the script channel the runtime installs.
//
// Like the platform's, it has a scroll view, adjusts that scroll view's
// bottom inset to the keyboard by observing the keyboard notifications
// itself (will show / will change frame: the end frame's height; will hide:
// 0), and its web content answers two messages through the object runtime,
// so that they can be replaced process-wide:
//   - "inputAccessoryView" of "WebContentView" and "WebFormInputView": the
//     form accessory bar shown above the keyboard (`std::shared_ptr<View>`,
//     empty for none); the content view's answer is what is shown;
//   - "keyboardAppearance" (a `long`: default 0, dark 1, light 2) of
//     "WebTextInputTraits" when it has the method, else of "WebFormInputView".
//     "WebTextInputTraits" starts without the method.

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class WebView : public View {
public:
    using ScriptCompletion = std::function<void(std::optional<BridgeValue> result, std::optional<std::string> error)>;
    using ScriptChannel = std::function<void(const std::string& script, ScriptCompletion completion)>;

    WebView() : WebView(Rect{}) {}
    explicit WebView(Rect frame);
    ~WebView() override;

    void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
    void setScriptChannel(ScriptChannel channel);
    // What the page answers to scripts evaluated with a completion in the
    // program (set by the simulator); none gives no result.
    std::optional<BridgeValue> scriptAnswer() const;
    void setScriptAnswer(std::optional<BridgeValue> answer);

    std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }

    // Editing in the page: a focused field shows the keyboard.
    void beginEditing();
    bool isEditing() const;
    // Ends editing (the focused field resigns, and the software keyboard, when
    // up, is dismissed: see Keyboard.h); answers whether a field was focused.
    bool endEditing(bool force);
    int endEditingCount() const { return endEditingCount_; }

    // The accessory bar the web content would show, and the one it has.
    std::shared_ptr<View> inputAccessoryView() const;
    std::shared_ptr<View> formAccessoryBar() const { return formAccessoryBar_; }
    long keyboardAppearance() const;

    // Puts the content classes' original implementations back (tests).
    static void resetContentClasses();

private:
    void adjustToKeyboard(const std::string& name, const std::any& endFrame);

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> formAccessoryBar_;
    ScriptChannel channel_;
    std::optional<BridgeValue> scriptAnswer_;
    bool editing_ = false;
    std::atomic<int> endEditingCount_{0};
};
