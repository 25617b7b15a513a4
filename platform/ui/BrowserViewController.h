#pragma once
// The in-app browser: a view controller showing one web page, with a done
// button, and the callbacks it gives its delegates. What the user does with it
// (first page loaded, done pressed, swiped away, popover tapped away) comes
// from a test or "sim/browser".

#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Url.h"
#include "platform/ui/Color.h"
#include "platform/ui/PresentationController.h"
#include "platform/ui/ViewController.h"

class BrowserViewController;

class BrowserViewControllerDelegate {
public:
    virtual ~BrowserViewControllerDelegate() = default;
    // The user closed the browser with its done button (it has dismissed itself).
    virtual void safariViewControllerDidFinish(BrowserViewController&) {}
    virtual void safariViewControllerDidCompleteInitialLoad(BrowserViewController&, bool /*didLoadSuccessfully*/) {}
};

class BrowserViewController : public PopoverPresentableViewController {
public:
    explicit BrowserViewController(Url url);

    const Url& url() const { return url_; }
    std::shared_ptr<BrowserViewControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<BrowserViewControllerDelegate> delegate);
    std::optional<Color> preferredBarTintColor() const;
    void setPreferredBarTintColor(std::optional<Color> color);

    // The user's side.
    void completeInitialLoad(bool success);
    // Dismisses the browser, then tells the delegate.
    void pressDone();
    // A popover swiped or tapped away: dismissed, then the popover delegate is
    // told. False (and nothing happens) for a full-screen browser, which the
    // user can only close with its done button.
    bool dismissInteractively() { return dismissByUser(false); }
    bool dismissPopover() { return dismissByUser(true); }

private:
    // Gone with the screen below it: finished, as though Done was pressed.
    void leftWithPresenter() override;
    const Url url_;
    mutable std::mutex browserMutex_;  // guards the fields below
    std::weak_ptr<BrowserViewControllerDelegate> delegate_;
    std::optional<Color> barTint_;
};
