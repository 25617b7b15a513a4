#include "platform/ui/ViewController.h"

ViewController::ViewController() : view_(std::make_shared<View>()) {}

std::shared_ptr<View> ViewController::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool, std::function<void()> completion) {
    if (controller) {
        {
            std::lock_guard lock(controller->mutex_);
            controller->presenting_ = weak_from_this();
        }
        std::lock_guard lock(mutex_);
        presented_ = controller;
    }
    if (completion) completion();
}

void ViewController::dismiss(bool, std::function<void()> completion) {
    // Dismissing a presented controller asks its presenter, as the platform does.
    std::shared_ptr<ViewController> presenter;
    {
        std::lock_guard lock(mutex_);
        if (!presented_) presenter = presenting_.lock();
    }
    if (presenter) {
        presenter->dismiss(false, std::move(completion));
        return;
    }
    std::shared_ptr<ViewController> presented;
    {
        std::lock_guard lock(mutex_);
        presented = std::move(presented_);
    }
    if (presented) {
        std::lock_guard lock(presented->mutex_);
        presented->presenting_.reset();
    }
    if (completion) completion();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    std::lock_guard lock(mutex_);
    return presenting_.lock();
}

ViewController::Popover ViewController::popover() const {
    std::lock_guard lock(mutex_);
    return popover_;
}

void ViewController::setPopover(Popover popover) {
    std::lock_guard lock(mutex_);
    popover_ = std::move(popover);
}

std::shared_ptr<ViewController> topmostPresentedViewController(std::shared_ptr<ViewController> start) {
    if (!start) return nullptr;
    while (auto next = start->presentedViewController()) start = std::move(next);
    return start;
}
