/*
 * Holds the browser's delegate weakly and its bar tint under a mutex, and turns the user's actions
 * into delegate calls. Each call fetches the delegate under the lock and calls it outside, and
 * does nothing once the delegate is gone.
 */
#include "platform/ui/BrowserViewController.h"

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

void BrowserViewController::completeInitialLoad(bool success) {
    if (auto d = delegate()) d->safariViewControllerDidCompleteInitialLoad(*this, success);
}

void BrowserViewController::leftWithPresenter() {
    if (auto d = delegate()) d->safariViewControllerDidFinish(*this);
}

void BrowserViewController::pressDone() {
    // Keeps the controller alive while its presenter lets go of it.
    auto self = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    // The delegate is looked up only once the dismissal completes. shared_from_this needs the
    // controller to be owned by a shared_ptr.
    dismiss(true, [self] {
        if (auto d = self->delegate()) d->safariViewControllerDidFinish(*self);
    });
}
