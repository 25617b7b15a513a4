/*
 * Tests WebView against the shared notification centre, object runtime and software keyboard. Each
 * web view observes the keyboard notifications and sets its scroll view's bottom inset from the
 * keyboard's end frame. Its accessory view and keyboard appearance come from runtime methods that
 * a test can replace, and resetContentClasses undoes that. The fixture resets them before and
 * after each test so that no replacement leaks, and each test gets a new 390 by 844 web view.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/WebView.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

class WebViewTest : public ::testing::Test {
protected:
    WebViewTest() { WebView::resetContentClasses(); }
    ~WebViewTest() override { WebView::resetContentClasses(); }
    // The 390 by 844 size matches the screen that postKeyboard computes frames against.
    std::shared_ptr<WebView> webView = std::make_shared<WebView>(makeRect(0, 0, 390, 844));
};

// The end frame sits at the bottom of an 844-point screen; for example, a height of 300 gives a
// rect at y 544, 390 wide and 300 high.
void postKeyboard(const std::string& name, double height) {
    NotificationCenter::defaultCenter().post(name, {},
                                             {{UIKeyboardFrameEndUserInfoKey, makeRect(0, 844 - height, 390, height)}});
}

TEST_F(WebViewTest, AdjustsItsScrollViewToTheKeyboardItself) {
    auto scrollView = webView->scrollView();
    EXPECT_EQ(scrollView->frame(), makeRect(0, 0, 390, 844));
    postKeyboard(UIKeyboardWillShowNotification, 300);
    // The bottom inset equals the keyboard's height, which is its overlap with the full-height
    // view.
    EXPECT_EQ(scrollView->contentInset().bottom, 300);
    postKeyboard(UIKeyboardWillChangeFrameNotification, 250);
    EXPECT_EQ(scrollView->contentInset().bottom, 250);
    postKeyboard(UIKeyboardDidShowNotification, 100);
    // A did-show notification does not adjust the inset, so the 250 from will-change-frame stays.
    EXPECT_EQ(scrollView->contentInset().bottom, 250);
    postKeyboard(UIKeyboardWillHideNotification, 250);
    // Will-hide sets the inset to 0 whatever frame it carries.
    EXPECT_EQ(scrollView->contentInset().bottom, 0);
}

TEST_F(WebViewTest, StopsObservingWhenRemovedAsObserverOrDestroyed) {
    // Only the will-show registration keyed by this web view's pointer is removed, and the other
    // keyboard notifications stay observed.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(webView.get()),
                                                       UIKeyboardWillShowNotification);
    postKeyboard(UIKeyboardWillShowNotification, 300);
    EXPECT_EQ(webView->scrollView()->contentInset().bottom, 0);
    auto before = NotificationCenter::defaultCenter().observerCount(UIKeyboardWillHideNotification);
    webView.reset();
    // Destroying the web view unregisters it, so the will-hide count drops by exactly one.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIKeyboardWillHideNotification), before - 1);
}

TEST_F(WebViewTest, ContentClassesAnswerTheAccessoryBarAndTheDefaultAppearance) {
    EXPECT_NE(webView->inputAccessoryView(), nullptr);
    EXPECT_EQ(webView->inputAccessoryView(), webView->formAccessoryBar());
    EXPECT_EQ(webView->keyboardAppearance(), 0);
    auto& runtime = ObjectRuntime::shared();
    EXPECT_NE(runtime.instanceMethod("WebFormInputView", "inputAccessoryView"), nullptr);
    EXPECT_TRUE(runtime.hasClass("WebTextInputTraits"));
    // The traits class has no keyboardAppearance method by default, yet the web view answers 0.
    EXPECT_EQ(runtime.instanceMethod("WebTextInputTraits", "keyboardAppearance"), nullptr);

    // Replacements are what the web view answers from then on.
    runtime.setImplementation("WebContentView", "inputAccessoryView",
                              makeImplementation([](const std::any&) -> std::any { return std::shared_ptr<View>(); }));
    // The added method returns a long 1, declared with the type encoding "l@:".
    runtime.addMethod("WebTextInputTraits", "keyboardAppearance",
                      makeImplementation([](const std::any&) -> std::any { return 1L; }), "l@:");
    EXPECT_EQ(webView->inputAccessoryView(), nullptr);
    EXPECT_EQ(webView->keyboardAppearance(), 1);

    // The reset removes both changes, so the default answers come back.
    WebView::resetContentClasses();
    EXPECT_EQ(webView->inputAccessoryView(), webView->formAccessoryBar());
    EXPECT_EQ(webView->keyboardAppearance(), 0);
}

TEST_F(WebViewTest, EndEditingResignsTheFocusedField) {
    // With no field focused, endEditing returns false, but the call still counts, which makes the
    // count 2 below.
    EXPECT_FALSE(webView->endEditing(true));
    webView->beginEditing();
    EXPECT_TRUE(webView->isEditing());
    EXPECT_TRUE(webView->endEditing(true));
    EXPECT_FALSE(webView->isEditing());
    EXPECT_EQ(webView->endEditingCount(), 2);
}

// Ending editing sends a shown keyboard away: will-hide now, did-hide after
// the animation it showed with; a step in between cancels the did-hide.
TEST_F(WebViewTest, EndEditingDismissesTheShownKeyboard) {
    // The manual clock moves only when advanced, so the timing of the did-hide notification can be
    // checked exactly.
    ManualClockScope clock;
    auto& keyboard = SoftwareKeyboard::shared();
    // The keyboard is shared by all tests, so it is reset here and again at the end.
    keyboard.reset();
    std::vector<std::pair<std::string, double>> seen;  // notification and the end frame's top
    std::vector<ObserverToken> tokens;
    // Both hide notifications are observed through registrations kept in tokens for the rest of
    // the test.
    for (const auto* name : {&UIKeyboardWillHideNotification, &UIKeyboardDidHideNotification}) {
        tokens.emplace_back(NotificationCenter::defaultCenter(),
                            NotificationCenter::defaultCenter().addObserver(
                                *name, NotificationCenter::Delivery::postingThread, [&seen](const Notification& n) {
                                    auto frame = std::any_cast<Rect>(n.userInfo.at(UIKeyboardFrameEndUserInfoKey));
                                    // Each entry pairs the notification's name with the top of its
                                    // end frame; 844 is the screen bottom, where the keyboard sits
                                    // fully off screen.
                                    seen.emplace_back(n.name, frame.origin.y);
                                }));
    }
    EXPECT_FALSE(keyboard.dismiss());  // nothing is up

    // The keyboard shows at 300 points high with a 0.25 s animation.
    keyboard.post(KeyboardStep::willShow, 300, 0.25);
    EXPECT_TRUE(webView->endEditing(true));
    EXPECT_FALSE(keyboard.isShown());
    // At 249 ms only will-hide has arrived, because did-hide is due 250 ms after it, the same
    // length as the show animation.
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(seen, (decltype(seen){{UIKeyboardWillHideNotification, 844}}));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(seen.back(), std::make_pair(UIKeyboardDidHideNotification, 844.0));
    // The keyboard is already gone, so nothing is dismissed.
    EXPECT_FALSE(webView->endEditing(true));

    seen.clear();
    // A keyboard shown by a did-show step also counts as shown and is dismissed.
    keyboard.post(KeyboardStep::didShow, 300, 0.25);
    webView->endEditing(true);
    // A new will-show before the due did-hide cancels it, so 500 ms later there is still only
    // will-hide and the keyboard is up.
    keyboard.post(KeyboardStep::willShow, 300, 0.25);  // the user focused a field again
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(seen, (decltype(seen){{UIKeyboardWillHideNotification, 844}}));
    EXPECT_TRUE(keyboard.isShown());
    keyboard.reset();
}

TEST_F(WebViewTest, ScriptsGoThroughTheChannelOrFailWithoutOne) {
    std::optional<std::string> error;
    webView->evaluateJavaScript("1", [&](std::optional<BridgeValue>, std::optional<std::string> e) { error = e; });
    // Without a script channel, the completion gets the error "No web content".
    EXPECT_EQ(error, "No web content");

    std::vector<std::string> seen;
    webView->setScriptChannel([&](const std::string& script, WebView::ScriptCompletion completion) {
        seen.push_back(script);
        // The channel is called with an empty completion when the caller gave none, so it must
        // check first.
        if (completion) completion(BridgeValue("rgb(1, 2, 3)"), std::nullopt);
    });
    std::optional<BridgeValue> result;
    webView->evaluateJavaScript("document.title", [&](std::optional<BridgeValue> r, std::optional<std::string>) { result = r; });
    webView->evaluateJavaScript("no completion");
    EXPECT_EQ(seen, (std::vector<std::string>{"document.title", "no completion"}));
    EXPECT_EQ(result, BridgeValue("rgb(1, 2, 3)"));

    // The script answer is a separate stored value that is empty until it is set.
    EXPECT_EQ(webView->scriptAnswer(), std::nullopt);
    webView->setScriptAnswer(BridgeValue("x"));
    EXPECT_EQ(webView->scriptAnswer(), BridgeValue("x"));
}

}  // namespace
