#pragma once
// The in-app browser: owns the one browser view controller on screen and is
// its delegate (and, for popovers, its popover's delegate).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Url.h"
#include "platform/ui/BrowserViewController.h"
#include "platform/ui/Color.h"

enum class BrowserEvent { loaded = 0, finished = 1 };

class Browser final : public BrowserViewControllerDelegate,
                      public PopoverPresentationControllerDelegate,
                      public std::enable_shared_from_this<Browser> {
public:
    using EventCallback = std::function<void(BrowserEvent)>;

    EventCallback browserEventDidOccur() const;
    void setBrowserEventDidOccur(EventCallback callback);
    std::shared_ptr<BrowserViewController> viewController() const;

    // Makes and keeps a browser for the URL; false when one is already kept
    // or the URL is not http or https. The check and the keeping are one step,
    // so of two concurrent calls only one succeeds.
    bool prepareFor(const Url& url, std::optional<Color> tint, ModalPresentationStyle style);
    void cleanup();
    // Drops the kept browser when it is `controller` (a newer one stays).
    void release(const ViewController& controller);

    void safariViewControllerDidFinish(BrowserViewController& controller) override;
    void safariViewControllerDidCompleteInitialLoad(BrowserViewController& controller, bool didLoadSuccessfully) override;
    void presentationControllerDidDismiss(ViewController& controller) override;
    void popoverPresentationControllerDidDismissPopover(ViewController& controller) override;

private:
    void report(BrowserEvent event);
    void finished(const ViewController& controller);

    // Prepared on the call thread, reported and closed on the main queue; guarded.
    mutable std::mutex mutex_;
    std::shared_ptr<BrowserViewController> safariViewController;
    EventCallback eventCallback;
};
