#include "platform/ui/PresentationController.h"

#include "platform/ui/ViewController.h"

std::shared_ptr<PopoverPresentationControllerDelegate> PopoverPresentationController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void PopoverPresentationController::setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

ModalPresentationStyle ModalPresentation::style() const {
    std::lock_guard lock(mutex_);
    return style_;
}

void ModalPresentation::setStyle(ModalPresentationStyle style) {
    std::lock_guard lock(mutex_);
    style_ = style;
    if (style == ModalPresentationStyle::popover) {
        if (!popover_) popover_ = std::make_shared<PopoverPresentationController>();
    } else {
        popover_.reset();
    }
}

std::shared_ptr<PopoverPresentationController> ModalPresentation::popoverPresentationController() const {
    std::lock_guard lock(mutex_);
    return popover_;
}

bool ModalPresentation::dismissInteractively(ViewController& controller, bool tappedAway) const {
    auto popover = popoverPresentationController();
    if (!popover || !controller.presentingViewController()) return false;
    // Keeps the controller alive while its presenter lets go of it.
    auto self = controller.shared_from_this();
    controller.dismiss(true, [self, popover, tappedAway] {
        auto delegate = popover->delegate();
        if (!delegate) return;
        if (tappedAway) delegate->popoverPresentationControllerDidDismissPopover(*self);
        else delegate->presentationControllerDidDismiss(*self);
    });
    return true;
}
