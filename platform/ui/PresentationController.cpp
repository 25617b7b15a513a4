/*
 * Holds a popover's delegate weakly under a mutex and gives a popover-presentable controller its
 * popover controller only while its style is popover. It turns a user dismissal into an animated
 * dismiss whose completion tells the delegate.
 */
#include "platform/ui/PresentationController.h"

std::shared_ptr<PopoverPresentationControllerDelegate> PopoverPresentationController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void PopoverPresentationController::setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void PopoverPresentableViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    ViewController::setModalPresentationStyle(style);
    std::lock_guard lock(popoverMutex_);
    if (style == ModalPresentationStyle::popover) {
        // The existing controller is kept when the style is set to popover again, so the delegate
        // already set on it is not lost.
        if (!popover_) popover_ = std::make_shared<PopoverPresentationController>();
    } else {
        popover_.reset();
    }
}

std::shared_ptr<PopoverPresentationController> PopoverPresentableViewController::popoverPresentationController() const {
    std::lock_guard lock(popoverMutex_);
    return popover_;
}

bool PopoverPresentableViewController::dismissByUser(bool tappedAway) {
    auto popover = popoverPresentationController();
    if (!popover || !presentingViewController()) return false;
    // Keeps the controller alive while its presenter lets go of it.
    auto self = shared_from_this();
    // The delegate is read when the completion runs, not now; if it has been released by then,
    // nobody is told.
    dismiss(true, [self, popover, tappedAway] {
        auto delegate = popover->delegate();
        if (!delegate) return;
        if (tappedAway) delegate->popoverPresentationControllerDidDismissPopover(*self);
        else delegate->presentationControllerDidDismiss(*self);
    });
    return true;
}
