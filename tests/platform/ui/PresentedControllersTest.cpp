// The browser and share sheet stand-ins: what the user's actions do, in order.
#include <gtest/gtest.h>

#include "platform/ui/ActivityViewController.h"
#include "platform/ui/BrowserViewController.h"

namespace {

// Records each delegate callback as a string, in arrival order, for both the browser delegate and
// the popover delegate; presenter must be set before any callback arrives, because note
// dereferences it.
struct RecordingBrowserDelegate final : BrowserViewControllerDelegate, PopoverPresentationControllerDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<ViewController> presenter;
    void safariViewControllerDidFinish(BrowserViewController& c) override { note("finish", c); }
    // The initial-load outcome is recorded as "loaded" or "loadFailed" and carries no ":shown"
    // suffix.
    void safariViewControllerDidCompleteInitialLoad(BrowserViewController&, bool ok) override {
        calls.push_back(ok ? "loaded" : "loadFailed");
    }
    void presentationControllerDidDismiss(ViewController& c) override { note("dismissed", c); }
    void popoverPresentationControllerDidDismissPopover(ViewController& c) override { note("popover", c); }
    // Each end arrives after the browser left the screen.
    void note(const char* what, ViewController& c) {
        // The ":shown" suffix appears if the controller still has a presenter or the host still
        // presents something, so an entry without it proves the callback came after the browser
        // left.
        calls.push_back(std::string(what) + (c.presentingViewController() || presenter->presentedViewController() ? ":shown" : ""));
    }
};

// Each loop pass presents a new browser on the same host and ends it one of three ways; the shared
// delegate's calls accumulate across all passes.
TEST(BrowserViewControllerStandIn, EndsArriveAfterTheDismissal) {
    auto host = std::make_shared<ViewController>();
    auto delegate = std::make_shared<RecordingBrowserDelegate>();
    delegate->presenter = host;
    for (const char* action : {"done", "swipe", "tap"}) {
        auto browser = std::make_shared<BrowserViewController>(*Url::parse("https://example.com"));
        browser->setDelegate(delegate);
        browser->setModalPresentationStyle(ModalPresentationStyle::popover);
        browser->popoverPresentationController()->setDelegate(delegate);
        host->present(browser, true);
        // Only "tap" reports a failed load, so the third pass records "loadFailed" and the first
        // two record "loaded".
        browser->completeInitialLoad(std::string(action) != "tap");
        if (std::string(action) == "done") browser->pressDone();
        else if (std::string(action) == "swipe") EXPECT_TRUE(browser->dismissInteractively());
        else EXPECT_TRUE(browser->dismissPopover());
        EXPECT_FALSE(host->presentedViewController());
    }
    // Each action adds its load outcome and then its ending callback: done gives "finish", swipe
    // gives "dismissed" and tap gives "popover", none with ":shown".
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"loaded", "finish", "loaded", "dismissed", "loadFailed", "popover"}));
}

// A popover presentation controller exists only while the style is popover, and the two dismissals
// report false when there is nothing to dismiss.
TEST(BrowserViewControllerStandIn, OnlyPresentedPopoversDismissInteractively) {
    auto browser = std::make_shared<BrowserViewController>(*Url::parse("https://example.com"));
    EXPECT_FALSE(browser->popoverPresentationController());
    EXPECT_FALSE(browser->dismissPopover());
    browser->setModalPresentationStyle(ModalPresentationStyle::popover);
    EXPECT_TRUE(browser->popoverPresentationController());
    EXPECT_FALSE(browser->dismissInteractively());  // not presented
    browser->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    EXPECT_FALSE(browser->popoverPresentationController());
}

// The handler asserts that the host no longer presents the sheet when it runs, and the count
// proves that a second finish is ignored.
TEST(ActivityViewControllerStandIn, CompletionRunsOnceAfterTheSheetLeft) {
    auto host = std::make_shared<ViewController>();
    auto sheet = std::make_shared<ActivityViewController>(std::vector<ActivityItem>{std::string("hi")});
    int runs = 0;
    sheet->setCompletionWithItemsHandler([&](const std::optional<std::string>& type, bool completed,
                                             const std::vector<ActivityItem>&, const std::optional<ActivityError>& error) {
        ++runs;
        EXPECT_FALSE(host->presentedViewController());
        EXPECT_EQ(type, "com.example.copy");
        EXPECT_TRUE(completed);
        EXPECT_FALSE(error);
    });
    host->present(sheet, true);
    sheet->finish("com.example.copy", true);
    // If this second finish ran the handler, runs would be 2 and the type and completed checks
    // inside it would fail.
    sheet->finish(std::nullopt, false);
    EXPECT_EQ(runs, 1);
}

}  // namespace
