/*
 * Keeps at most one browser view controller behind a mutex and acts as its delegate, turning its
 * load, finish and dismissal into BrowserEvent callbacks. prepareFor creates and keeps the
 * controller, the finish and dismiss paths release it before reporting, and cleanup drops it
 * unconditionally.
 */
#include "plugins/shell/browser/Browser.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/MainQueue.h"

namespace {
bool isWebScheme(const Url& url) {
    // The comparison ignores case, so "HTTPS" passes and "file" or "ftp" is refused.
    return Ascii::equalsIgnoringCase(url.scheme(), "http") || Ascii::equalsIgnoringCase(url.scheme(), "https");
}
}  // namespace

Browser::EventCallback Browser::browserEventDidOccur() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so report can run the callback after the lock is gone.
    return eventCallback;
}

void Browser::setBrowserEventDidOccur(EventCallback callback) {
    std::lock_guard lock(mutex_);
    eventCallback = std::move(callback);
}

std::shared_ptr<BrowserViewController> Browser::viewController() const {
    std::lock_guard lock(mutex_);
    return safariViewController;
}

bool Browser::prepareFor(const Url& url, std::optional<Color> tint, ModalPresentationStyle style) {
    std::lock_guard lock(mutex_);
    if (safariViewController) return false;  // never a second browser over the first
    if (url.scheme().empty() || !isWebScheme(url)) return false;
    auto controller = std::make_shared<BrowserViewController>(url);
    // weak_from_this is empty unless the Browser is owned by a shared_ptr, as make_shared in the
    // plugin ensures.
    controller->setDelegate(weak_from_this());
    if (tint) controller->setPreferredBarTintColor(tint);
    controller->setModalPresentationStyle(style);
    if (style == ModalPresentationStyle::popover) {
        std::weak_ptr<Browser> weakSelf = weak_from_this();
        // The popover delegate is set on the main queue; the weak self means a Browser destroyed
        // in the meantime sets nothing, and the captured controller stays alive.
        MainQueue::shared().async([weakSelf, controller] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto popover = controller->popoverPresentationController())
                popover->setDelegate(std::static_pointer_cast<PopoverPresentationControllerDelegate>(self));
        });
    }
    safariViewController = std::move(controller);
    return true;
}

void Browser::cleanup() {
    std::lock_guard lock(mutex_);
    safariViewController.reset();
}

void Browser::release(const ViewController& controller) {
    std::lock_guard lock(mutex_);
    // Compares addresses, so a controller already replaced by a newer one leaves the newer one
    // kept.
    if (safariViewController.get() == &controller) safariViewController.reset();
}

void Browser::report(BrowserEvent event) {
    // The callback runs outside the non-recursive mutex, so it may call back into Browser without
    // deadlocking.
    if (auto callback = browserEventDidOccur()) callback(event);
}

void Browser::finished(const ViewController& controller) {
    // Dropped before reporting, so an open that follows the event finds no browser.
    release(controller);
    report(BrowserEvent::finished);
}

void Browser::safariViewControllerDidCompleteInitialLoad(BrowserViewController&, bool) {
    // A failed first load is reported as loaded too.
    report(BrowserEvent::loaded);
}

// Finishing, dismissing the presentation and dismissing the popover all release the controller and
// report `finished`.
void Browser::safariViewControllerDidFinish(BrowserViewController& controller) { finished(controller); }
void Browser::presentationControllerDidDismiss(ViewController& controller) { finished(controller); }
void Browser::popoverPresentationControllerDidDismissPopover(ViewController& controller) {
    finished(controller);
}
