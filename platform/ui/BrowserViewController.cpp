#include "platform/ui/BrowserViewController.h"

std::shared_ptr<PopoverPresentationControllerDelegate> PopoverPresentationController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void PopoverPresentationController::setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

BrowserViewController::BrowserViewController(Url url) : url_(std::move(url)) {}

std::shared_ptr<BrowserViewControllerDelegate> BrowserViewController::delegate() const {
    std::lock_guard lock(browserMutex_);
    return delegate_.lock();
}

void BrowserViewController::setDelegate(std::weak_ptr<BrowserViewControllerDelegate> delegate) {
    std::lock_guard lock(browserMutex_);
    delegate_ = std::move(delegate);
}

std::optional<Color> BrowserViewController::preferredBarTintColor() const {
    std::lock_guard lock(browserMutex_);
    return barTint_;
}

void BrowserViewController::setPreferredBarTintColor(std::optional<Color> color) {
    std::lock_guard lock(browserMutex_);
    barTint_ = color;
}

void BrowserViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    ViewController::setModalPresentationStyle(style);
    std::lock_guard lock(browserMutex_);
    if (style == ModalPresentationStyle::popover) {
        if (!popoverController_) popoverController_ = std::make_shared<PopoverPresentationController>();
    } else {
        popoverController_.reset();
    }
}

std::shared_ptr<PopoverPresentationController> BrowserViewController::popoverPresentationController() const {
    std::lock_guard lock(browserMutex_);
    return popoverController_;
}

void BrowserViewController::completeInitialLoad(bool success) {
    if (auto d = delegate()) d->safariViewControllerDidCompleteInitialLoad(*this, success);
}

void BrowserViewController::pressDone() {
    // Keeps the controller alive while its presenter lets go of it.
    auto self = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    dismiss(true, [self] {
        if (auto d = self->delegate()) d->safariViewControllerDidFinish(*self);
    });
}

bool BrowserViewController::dismissInteractively() { return dismissAsPopover(false); }
bool BrowserViewController::dismissPopover() { return dismissAsPopover(true); }

bool BrowserViewController::dismissAsPopover(bool popoverCallback) {
    auto popover = popoverPresentationController();
    if (!popover || !presentingViewController()) return false;
    auto self = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    dismiss(true, [self, popover, popoverCallback] {
        auto d = popover->delegate();
        if (!d) return;
        if (popoverCallback) d->popoverPresentationControllerDidDismissPopover(*self);
        else d->presentationControllerDidDismiss(*self);
    });
    return true;
}
