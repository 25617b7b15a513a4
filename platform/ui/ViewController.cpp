/*
 * Keeps the modal presentation chain between view controllers and its cover and held-transition
 * rules. Each controller holds a strong link to the one it presents and a weak link to its
 * presenter. `present` sets both links at once but runs its end through `endTransition`. `dismiss`
 * marks the whole leaving stack, then clears links, notifies the controllers left behind,
 * re-raises kept covers and replays held presentations inside one queued end. Each method locks
 * one controller's mutex at a time and releases it before calling into another controller or
 * running a stored end.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/SystemLog.h"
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

// Checks run in order, and the first failing one names the refusal. The walk at the end follows
// presenter links down from this controller, so presenting one's own presenter, or any controller
// below it, is refused instead of forming a cycle.
std::optional<std::string> ViewController::presentRefusal(const ViewController& controller) const {
    if (auto shown = presentedViewController())
        return "Attempt to present " + controller.typeName() + " on " + typeName() + " which is already presenting " +
               shown->typeName();
    if (auto other = controller.presentingViewController())
        return "Attempt to present " + controller.typeName() + " on " + typeName() + " while it is presented by " +
               other->typeName();
    // For example, with A presenting B: B->present(A) visits B, then A, finds the match and
    // refuses.
    for (const ViewController* below = this; below;) {
        if (below == &controller)
            return "Attempt to present " + controller.typeName() + " on " + typeName() + " which it presents itself";
        auto next = below->presentingViewController();
        below = next.get();
    }
    return std::nullopt;
}

bool ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
    if (!controller) {
        SystemLog("Attempt to present nothing on " + typeName());
        return false;
    }
    if (auto refusal = presentRefusal(*controller)) {
        SystemLog(*refusal);
        return false;
    }
    if (controller->isPresentationHeld()) {
        SystemLog("Attempt to present " + controller->typeName() + " on " + typeName() +
                  " while it waits to be presented under a cover");
        return false;
    }
    // Only a cover that is itself presented holds. A root with the flag set presents as usual.
    if (holdsPresentations() && presentingViewController())
        return hold(std::move(controller), animated, std::move(completion));
    {
        // The presented controller's lock and this one's are taken one after the other, never
        // together, so two controllers presenting each other cannot block on each other's mutex.
        std::lock_guard lock(controller->mutex_);
        controller->presenting_ = weak_from_this();
        controller->beingPresented_ = true;
    }
    {
        std::lock_guard lock(mutex_);
        presented_ = controller;
    }
    // The being-presented flag is turned off only in the end, so while transitions are held the
    // controller reports itself being presented until `finishHeldTransitions` runs.
    endTransition([controller, completion = std::move(completion)] {
        controller->setInProgress(true, false);
        if (completion) completion();
    });
    return true;
}

std::vector<std::shared_ptr<ViewController>> ViewController::stackFrom(std::shared_ptr<ViewController> leaving) {
    std::vector<std::shared_ptr<ViewController>> stack;
    // Follows presented links upward until one is empty. The vector's shared pointers keep every
    // controller alive until the queued end has run.
    for (auto controller = std::move(leaving); controller; controller = controller->presentedViewController())
        stack.push_back(controller);
    return stack;
}

// A controller waiting under a cover is only withdrawn. Nothing on screen changes, and the
// completion runs at once rather than through `endTransition`.
void ViewController::dismiss(bool, std::function<void()> completion) {
    if (withdrawFromCover()) {
        if (completion) completion();
        return;
    }
    // A presented controller leaves its presenter; a root sends away what it presents.
    auto presenter = presentingViewController();
    auto leaving = presenter ? weak_from_this().lock() : presentedViewController();
    // The end runs now or from the presenter's own finishHeldTransitions, so the presenter is alive then.
    ViewController* from = presenter ? presenter.get() : this;
    if (leaving && leaving->isBeingDismissed()) {
        // Leaving already: the completion follows that dismissal, held by the first controller staying below.
        auto staying = leaving->presentingViewController();
        while (staying && staying->isBeingDismissed()) staying = staying->presentingViewController();
        if (staying) from = staying.get();
        from->endTransition([staying, presenter, completion = std::move(completion)] {
            if (completion) completion();
        });
        return;
    }
    // Even with nothing to remove, the completion goes through `endTransition`, so it still runs
    // after any ends this controller already holds.
    if (!leaving) {
        from->endTransition([presenter, completion = std::move(completion)] {
            if (completion) completion();
        });
        return;
    }
    auto stack = stackFrom(leaving);
    // Marks every leaving controller before the end is queued, so `topmostPresentedViewController`
    // stops below them and a second `dismiss` takes the already-leaving path.
    for (const auto& controller : stack) controller->setInProgress(false, true);
    std::weak_ptr<ViewController> staying = from->weak_from_this();
    // Example: A presents B, B presents C, C presents D, and B is dismissed. Then `from` is A and
    // `stack` is [B, C, D]. A's link to B is cleared, D and then C hear `leftWithPresenter`, and B
    // does not.
    from->endTransition([from, presenter, staying, stack, completion = std::move(completion)] {
        std::vector<HeldPresentation> held;
        // A cover above the dismissed controller is not what was dismissed: it stays up, over what stays.
        std::vector<std::shared_ptr<ViewController>> keptCovers;
        {
            std::lock_guard lock(from->mutex_);
            // The presenter's link is cleared only if it still points at the dismissed controller.
            if (from->presented_ == stack.front()) from->presented_.reset();
        }
        for (const auto& controller : stack) {
            std::lock_guard lock(controller->mutex_);
            controller->presenting_.reset();
            controller->presented_.reset();
            controller->beingDismissed_ = false;
            if (controller != stack.front() && controller->holdsPresentations_) {
                keptCovers.push_back(controller);
                continue;
            }
            for (auto& waiting : controller->heldPresentations_) held.push_back(std::move(waiting));
            controller->heldPresentations_.clear();
        }
        // Walks from the top down and stops before `stack.front()`, so the dismissed controller
        // itself never hears `leftWithPresenter`.
        for (auto above = stack.rbegin(); above + 1 != stack.rend(); ++above)
            if (std::find(keptCovers.begin(), keptCovers.end(), *above) == keptCovers.end()) (*above)->leftWithPresenter();
        for (const auto& cover : keptCovers) {
            // Kept covers come back before the held controllers are replayed. A held controller
            // that then lands on a re-raised, presented cover is held by it again through
            // `present`.
            auto presenter = topmostPresentedViewController(staying.lock());
            if (!presenter || !presenter->present(cover, false)) cover->leftWithPresenter();
        }
        // Each held controller goes through `present` again, so the usual refusals apply at that
        // moment.
        presentHeld(staying.lock(), std::move(held));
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

// The lock is released before `end` runs because ends lock this and other controllers again, and
// `std::mutex` is not recursive.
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

// Swapping empties the queue before the ends run. An end that queues another end on this
// controller while it still holds transitions leaves it for the next call.
void ViewController::finishHeldTransitions() {
    std::vector<std::function<void()>> ends;
    {
        std::lock_guard lock(mutex_);
        ends.swap(heldEnds_);
    }
    for (auto& end : ends) end();
}

void ViewController::setHoldsPresentations(bool holds) {
    std::lock_guard lock(mutex_);
    holdsPresentations_ = holds;
}

bool ViewController::holdsPresentations() const {
    std::lock_guard lock(mutex_);
    return holdsPresentations_;
}

std::vector<std::shared_ptr<ViewController>> ViewController::heldPresentations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<ViewController>> held;
    for (const auto& waiting : heldPresentations_) held.push_back(waiting.controller);
    return held;
}

bool ViewController::isPresentationHeld() const {
    std::lock_guard lock(mutex_);
    return !heldBy_.expired();
}

bool ViewController::isPresentedOrHeld() const { return presentingViewController() || isPresentationHeld(); }

// Always accepts the controller. `heldBy_` is set first, so `isPresentationHeld` already reports
// it by the time it appears in the list.
bool ViewController::hold(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion) {
    {
        std::lock_guard lock(controller->mutex_);
        controller->heldBy_ = weak_from_this();
    }
    std::lock_guard lock(mutex_);
    heldPresentations_.push_back({std::move(controller), animated, std::move(completion)});
    return true;
}

bool ViewController::withdrawFromCover() {
    std::shared_ptr<ViewController> cover;
    {
        std::lock_guard lock(mutex_);
        cover = heldBy_.lock();
        heldBy_.reset();
    }
    if (!cover) return false;
    std::vector<HeldPresentation> withdrawn;  // goes outside the cover's lock (it may hold the last reference)
    std::lock_guard lock(cover->mutex_);
    auto& held = cover->heldPresentations_;
    // Removes every entry for this controller, including any duplicates.
    for (auto it = held.begin(); it != held.end();) {
        if (it->controller.get() != this) {
            ++it;
            continue;
        }
        withdrawn.push_back(std::move(*it));
        it = held.erase(it);
    }
    return true;
}

void ViewController::presentHeld(const std::shared_ptr<ViewController>& staying, std::vector<HeldPresentation> held) {
    for (auto& waiting : held) {
        {
            // `heldBy_` is cleared before `present`, which refuses any controller still marked as
            // held.
            std::lock_guard lock(waiting.controller->mutex_);
            waiting.controller->heldBy_.reset();
        }
        auto presenter = topmostPresentedViewController(staying);
        if (!presenter || !presenter->present(waiting.controller, waiting.animated, std::move(waiting.completion)))
            waiting.controller->leftWithPresenter();
    }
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
    // Stops below a controller that is being dismissed, so a new presentation goes onto what
    // stays.
    while (auto next = start->presentedViewController()) {
        if (next->isBeingDismissed()) break;
        start = std::move(next);
    }
    return start;
}
