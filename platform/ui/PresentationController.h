#pragma once
// Presenting a controller as a popover: its popover presentation controller,
// whose delegate hears when the user dismisses the controller (swiped away,
// or a popover tapped away). Shared by every presented stand-in that can be
// a popover (browser, pickers).

#include <memory>
#include <mutex>

#include "platform/ui/ViewController.h"

// Interactive dismissal of a presented controller (any style that allows it).
class PresentationControllerDelegate {
public:
    virtual ~PresentationControllerDelegate() = default;
    virtual void presentationControllerDidDismiss(ViewController&) {}
};

class PopoverPresentationControllerDelegate : public PresentationControllerDelegate {
public:
    virtual void popoverPresentationControllerDidDismissPopover(ViewController&) {}
};

// Exists for controllers presented as popovers only.
class PopoverPresentationController {
public:
    std::shared_ptr<PopoverPresentationControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate);

private:
    mutable std::mutex mutex_;  // guards delegate_
    std::weak_ptr<PopoverPresentationControllerDelegate> delegate_;
};

// A controller that may be presented as a popover.
class PopoverPresentableViewController : public ViewController {
public:
    using ViewController::ViewController;

    // The popover style gives the controller its popover presentation controller; any other takes it away.
    void setModalPresentationStyle(ModalPresentationStyle style) override;
    std::shared_ptr<PopoverPresentationController> popoverPresentationController() const;

    // The user dismisses the controller: it is dismissed, then the popover's
    // delegate is told, as a popover tapped away (`tappedAway`) or swiped
    // away. False, and nothing happens, when the controller is not a
    // presented popover (a full-screen controller closes only by its own buttons).
    bool dismissByUser(bool tappedAway);

private:
    mutable std::mutex popoverMutex_;  // guards popover_
    std::shared_ptr<PopoverPresentationController> popover_;
};
