#include "platform/ui/ViewController.h"

#include "platform/ui/Screen.h"

// As the platform loads it: a plain view the size of the main screen.
ViewController::ViewController() : view_(std::make_shared<View>(Screen::main().bounds())) {}

std::shared_ptr<View> ViewController::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
}

ModalPresentationStyle ViewController::modalPresentationStyle() const {
    std::lock_guard lock(mutex_);
    return style_;
}

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    std::lock_guard lock(mutex_);
    style_ = style;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool, std::function<void()> completion) {
    if (controller) {
        {
            std::lock_guard lock(controller->mutex_);
            controller->presenting_ = weak_from_this();
            controller->beingPresented_ = true;
        }
        std::lock_guard lock(mutex_);
        presented_ = controller;
    }
    endTransition([controller, completion = std::move(completion)] {
        if (controller) controller->setInProgress(true, false);
        if (completion) completion();
    });
}

void ViewController::dismiss(bool, std::function<void()> completion) {
    // Dismissing a presented controller asks its presenter, as the platform does.
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> presented;
    {
        std::lock_guard lock(mutex_);
        if (!presented_) presenter = presenting_.lock();
        presented = presented_;
    }
    if (presenter) {
        presenter->dismiss(false, std::move(completion));
        return;
    }
    if (presented) presented->setInProgress(false, true);
    // An end runs now or from this controller's own finishHeldTransitions, so `this` is alive.
    endTransition([this, presented, completion = std::move(completion)] {
        if (presented) {
            {
                std::lock_guard lock(mutex_);
                if (presented_ == presented) presented_.reset();
            }
            std::lock_guard lock(presented->mutex_);
            presented->presenting_.reset();
            presented->beingDismissed_ = false;
        }
        if (completion) completion();
    });
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    std::lock_guard lock(mutex_);
    return presenting_.lock();
}

bool ViewController::isBeingPresented() const {
    std::lock_guard lock(mutex_);
    return beingPresented_;
}

bool ViewController::isBeingDismissed() const {
    std::lock_guard lock(mutex_);
    return beingDismissed_;
}

void ViewController::setInProgress(bool presenting, bool inProgress) {
    std::lock_guard lock(mutex_);
    (presenting ? beingPresented_ : beingDismissed_) = inProgress;
}

void ViewController::holdTransitions(bool hold) {
    std::lock_guard lock(mutex_);
    holdsTransitions_ = hold;
}

void ViewController::endTransition(std::function<void()> end) {
    {
        std::lock_guard lock(mutex_);
        if (holdsTransitions_) {
            heldEnds_.push_back(std::move(end));
            return;
        }
    }
    end();
}

void ViewController::finishHeldTransitions() {
    std::vector<std::function<void()>> ends;
    {
        std::lock_guard lock(mutex_);
        ends.swap(heldEnds_);
    }
    for (auto& end : ends) end();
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
    while (auto next = start->presentedViewController()) {
        if (next->isBeingDismissed()) break;
        start = std::move(next);
    }
    return start;
}
