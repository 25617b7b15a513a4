#pragma once
// View controllers: a root view (a plain one of the main screen's bounds
// unless given), a modal presentation style, and presenting and dismissing
// other view controllers.
//
// As on the platform, a controller presents at most one other: presenting
// from a controller that already presents one (also one still leaving), or
// presenting a controller that is already presented, is refused: a line is
// logged, the completion does not run and `present` answers false. Present
// from the topmost controller (topmostPresentedViewController) to show a
// screen over whatever is up.
//
// Dismissing a controller removes that controller and every controller
// above it; a controller presented by none (a root) removes what it
// presents. Nothing below is touched. The controllers above the one
// dismissed leave with it: each hears `leftWithPresenter` (top first) once
// the dismissal has ended, so a screen whose user never closed it can still
// answer whoever waits on it.
//
// A presentation or dismissal completes at once (no animation runs) and then
// runs its completion; a dismissal with nothing to remove still runs its
// completion. While it runs, the presented controller reports itself being
// presented (or being dismissed); its presenting and presented links are set
// when a presentation starts and cleared when a dismissal ends.
//
// Covers: a controller that covers the content (the privacy screen's cover)
// holds what is presented on it while it is on screen, so that no screen
// comes up unseen above it: `present` accepts the controller (true) and shows
// nothing yet; once the cover has left, each held controller is presented in
// turn, with its completion, from the topmost controller left below, as
// though asked for then. One that can't be presented then leaves as a
// screen under a dismissed one does (`leftWithPresenter`). Dismissing a held
// controller withdraws it: it is never presented, and the completion runs.
// Dismissing a controller that a cover sits above keeps the cover: it comes
// up again, with what it holds, over the topmost controller that stays.
//
// Held transitions (tests): a presenter told to hold its transitions starts
// them (links set, in-progress flags on) but ends them, in order, only when
// `finishHeldTransitions` is called, as an animation would end later.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

// The platform's numbers.
enum class ModalPresentationStyle { fullScreen = 0, overFullScreen = 5, popover = 7 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    explicit ViewController(std::shared_ptr<View> view) : view_(std::move(view)) {}
    virtual ~ViewController() = default;

    std::shared_ptr<View> view() const;
    void setView(std::shared_ptr<View> view);

    ModalPresentationStyle modalPresentationStyle() const;
    virtual void setModalPresentationStyle(ModalPresentationStyle style);

    // False (logged, the completion not run) when refused; see above.
    virtual bool present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    virtual void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const;
    bool isBeingDismissed() const;

    void holdTransitions(bool hold);
    void finishHeldTransitions();

    // See "Covers" above.
    void setHoldsPresentations(bool holds);
    bool holdsPresentations() const;
    // What this cover holds, oldest first.
    std::vector<std::shared_ptr<ViewController>> heldPresentations() const;
    // True while this controller waits under a cover.
    bool isPresentationHeld() const;
    // On screen as a presented controller, or waiting under a cover to be:
    // what its presenter dismisses, or withdraws, to take it away.
    bool isPresentedOrHeld() const;

    // Popover placement (pads show some controllers as popovers).
    struct Popover {
        std::weak_ptr<View> sourceView;
        Rect sourceRect;
        bool permittedArrowDirectionsNone = false;
        std::optional<Size> preferredContentSize;
    };
    Popover popover() const;
    void setPopover(Popover popover);

    // A short type name for descriptions ("ViewController", "DocumentPreview", ...).
    virtual std::string typeName() const { return "ViewController"; }

protected:
    // This controller left the screen because one below it was dismissed.
    // Stand-ins that a user closes answer as though the user had cancelled.
    virtual void leftWithPresenter() {}

    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    Popover popover_;

private:
    struct HeldPresentation {
        std::shared_ptr<ViewController> controller;
        bool animated = false;
        std::function<void()> completion;
    };

    bool hold(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion);
    // False when this controller waits under no cover.
    bool withdrawFromCover();
    // Presents what a cover held, now that it has left, above `staying`.
    static void presentHeld(const std::shared_ptr<ViewController>& staying, std::vector<HeldPresentation> held);
    void setInProgress(bool presenting, bool inProgress);
    // Why this controller may not present `controller`; nothing when it may.
    std::optional<std::string> presentRefusal(const ViewController& controller) const;
    // `leaving` and the controllers above it, bottom first.
    static std::vector<std::shared_ptr<ViewController>> stackFrom(std::shared_ptr<ViewController> leaving);
    // Runs the end of a transition now, or keeps it for `finishHeldTransitions`.
    void endTransition(std::function<void()> end);

    ModalPresentationStyle style_ = ModalPresentationStyle::fullScreen;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool holdsTransitions_ = false;
    std::vector<std::function<void()>> heldEnds_;
    bool holdsPresentations_ = false;
    std::vector<HeldPresentation> heldPresentations_;
    std::weak_ptr<ViewController> heldBy_;  // the cover this controller waits under
};

// The view controller on top: `start`, then its presented view controller,
// followed until there is none or the next one is being dismissed (it is
// leaving: what comes next is presented below it); nothing for none.
std::shared_ptr<ViewController> topmostPresentedViewController(std::shared_ptr<ViewController> start);
