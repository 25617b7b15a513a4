// The document interaction stand-in: preview and open-in menu, and what the user does with them.
#include <gtest/gtest.h>

#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/DocumentServices.h"
#include "platform/ui/Window.h"

namespace {

// Hands the controller the presenter for previews. It records each end of a preview, noting
// whether the presenter still had something presented at that moment.
struct RecordingDelegate final : DocumentInteractionControllerDelegate {
    std::shared_ptr<ViewController> presenter;
    std::vector<std::string> ends;  // "end", with ":shown" when the preview was still on screen
    std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController&) override {
        return presenter;
    }
    void documentInteractionControllerDidEndPreview(DocumentInteractionController&) override {
        ends.push_back(presenter->presentedViewController() ? "end:shown" : "end");
    }
};

class DocumentInteractionTest : public ::testing::Test {
protected:
    // The member initialisers have already run, so the window, host, delegate and controller exist
    // here. The shared DocumentServices is reset before and after each test.
    void SetUp() override {
        DocumentServices::current().reset();
        window->setRootViewController(host);
        delegate->presenter = host;
        controller->setUti("org.iana.application.pdf");
        controller->setDelegate(delegate);
    }
    void TearDown() override { DocumentServices::current().reset(); }

    std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    std::shared_ptr<ViewController> host = std::make_shared<ViewController>(std::make_shared<View>(makeRect(0, 0, 390, 844)));
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // The space in the file name lets the URL check see it percent-encoded as %20.
    std::shared_ptr<DocumentInteractionController> controller =
        std::make_shared<DocumentInteractionController>(Url::fileUrl("/docs/Annual report.pdf"));
};

TEST_F(DocumentInteractionTest, PreviewShowsTheFileAndEndsAfterLeavingTheScreen) {
    ASSERT_TRUE(controller->presentPreview(true));
    // The preview is presented on the presenter the delegate returned, so it shows up as host's
    // presented controller.
    auto preview = std::dynamic_pointer_cast<DocumentPreviewController>(host->presentedViewController());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->document().name, "Annual report.pdf");
    EXPECT_EQ(preview->document().uti, "org.iana.application.pdf");
    EXPECT_EQ(preview->document().url.absoluteString(), "file:///docs/Annual%20report.pdf");
    EXPECT_TRUE(delegate->ends.empty());
    EXPECT_TRUE(preview->close());
    // The second close finds nothing to close. The delegate hears exactly one end, after the
    // preview has left the screen.
    EXPECT_FALSE(preview->close());  // already gone
    EXPECT_EQ(delegate->ends, std::vector<std::string>{"end"});
}

TEST_F(DocumentInteractionTest, PreviewFailsWithoutPresenterOrWhenThePreviewerFails) {
    delegate->presenter = nullptr;
    // With no presenter from the delegate, presentPreview refuses.
    EXPECT_FALSE(controller->presentPreview(true));
    delegate->presenter = host;
    DocumentServices::current().failNextPreview();
    EXPECT_FALSE(controller->presentPreview(true));
    EXPECT_FALSE(host->presentedViewController());
    // failNextPreview affects only the next call.
    EXPECT_TRUE(controller->presentPreview(true));  // the failure was used up
}

TEST_F(DocumentInteractionTest, EndOfAReleasedControllersPreviewReachesNobody) {
    ASSERT_TRUE(controller->presentPreview(true));
    auto preview = std::dynamic_pointer_cast<DocumentPreviewController>(host->presentedViewController());
    // After the test drops its reference to the controller, closing the preview still works but
    // reaches no delegate.
    controller.reset();
    EXPECT_TRUE(preview->close());
    EXPECT_TRUE(delegate->ends.empty());
}

TEST_F(DocumentInteractionTest, OpenInMenuNeedsAnAppAndAWindow) {
    auto view = host->view();
    ASSERT_TRUE(controller->presentOpenInMenu(makeRect(100, 200, 0, 0), view, true));
    auto menu = std::dynamic_pointer_cast<DocumentOpenInMenu>(host->presentedViewController());
    ASSERT_TRUE(menu);
    // The popover keeps the rect and the view it is anchored to. The view is held weakly, hence
    // lock().
    EXPECT_EQ(menu->popover().sourceRect, makeRect(100, 200, 0, 0));
    EXPECT_EQ(menu->popover().sourceView.lock(), view);
    EXPECT_TRUE(menu->close());
    EXPECT_FALSE(host->presentedViewController());

    DocumentServices::current().setOpenInAvailable(false);
    EXPECT_FALSE(controller->presentOpenInMenu(makeRect(0, 0, 390, 844), view, true));
    DocumentServices::current().setOpenInAvailable(true);
    // A view that is in no window is refused even while open-in is available.
    EXPECT_FALSE(controller->presentOpenInMenu(makeRect(0, 0, 1, 1), std::make_shared<View>(), true));
    EXPECT_FALSE(host->presentedViewController());
}

TEST_F(DocumentInteractionTest, MenuGoesOnTopOfWhatIsPresentedAndOnlyTheTopCloses) {
    ASSERT_TRUE(controller->presentPreview(true));
    auto preview = std::dynamic_pointer_cast<DocumentPreviewController>(host->presentedViewController());
    // The menu goes on top of what host already presents, so it sits over the preview, not on
    // host.
    ASSERT_TRUE(controller->presentOpenInMenu(makeRect(0, 0, 10, 10), host->view(), true));
    auto menu = std::dynamic_pointer_cast<DocumentOpenInMenu>(preview->presentedViewController());
    ASSERT_TRUE(menu);
    // The preview cannot close while the menu is over it. Once the menu is gone it can, and the
    // delegate hears one end with nothing shown.
    EXPECT_FALSE(preview->close());
    EXPECT_TRUE(menu->close());
    EXPECT_TRUE(preview->close());
    EXPECT_EQ(delegate->ends, std::vector<std::string>{"end"});
}

TEST_F(DocumentInteractionTest, WhoPresentsTheMenuHearsOnceWhenItIsOnScreen) {
    std::vector<bool> heard;
    // The optional last argument is called with true once the menu is on screen.
    const auto listen = [&heard](bool shown) { heard.push_back(shown); };
    DocumentServices::current().setOpenInAvailable(false);
    EXPECT_FALSE(controller->presentOpenInMenu(makeRect(0, 0, 1, 1), host->view(), true, listen));
    DocumentServices::current().setOpenInAvailable(true);
    EXPECT_EQ(heard, std::vector<bool>{}) << "a refusal is the answer";

    // Up once its presentation has ended.
    host->holdTransitions(true);
    ASSERT_TRUE(controller->presentOpenInMenu(makeRect(0, 0, 1, 1), host->view(), true, listen));
    EXPECT_EQ(heard, std::vector<bool>{});
    // The listener is called only when the held transition finishes, not when the menu is asked
    // for.
    host->finishHeldTransitions();
    host->holdTransitions(false);
    EXPECT_EQ(heard, std::vector<bool>{true});
    host->dismiss(false);  // gone with the screen below: nothing more to hear
    EXPECT_EQ(heard, std::vector<bool>{true});

    // Under a cover: up once the cover has gone.
    heard.clear();
    auto cover = std::make_shared<ViewController>();
    ASSERT_TRUE(host->present(cover, false));
    // With the cover holding presentations, the menu asked for on host's view waits instead of
    // appearing.
    cover->setHoldsPresentations(true);
    ASSERT_TRUE(controller->presentOpenInMenu(makeRect(0, 0, 1, 1), host->view(), true, listen));
    EXPECT_EQ(heard, std::vector<bool>{});
    cover->dismiss(false);
    // Once the cover has gone, the held menu is presented directly on host and the listener hears
    // true.
    EXPECT_TRUE(std::dynamic_pointer_cast<DocumentOpenInMenu>(host->presentedViewController()));
    EXPECT_EQ(heard, std::vector<bool>{true});
}

}  // namespace
