#pragma once
// How a controller is presented: its modal presentation style and, for the
// popover style, its popover presentation controller, whose delegate hears
// when the user dismisses the controller (swiped away, or a popover tapped
// away). Shared by every presented stand-in (browser, pickers).

#include <memory>
#include <mutex>

class ViewController;

// The platform's numbers.
enum class ModalPresentationStyle { fullScreen = 0, popover = 7 };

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

// A controller's style and popover presentation controller, kept together.
class ModalPresentation {
public:
    ModalPresentationStyle style() const;
    // The popover style gives the controller its popover presentation controller; any other takes it away.
    void setStyle(ModalPresentationStyle style);
    std::shared_ptr<PopoverPresentationController> popoverPresentationController() const;

    // The user dismisses `controller` (which this describes): it is dismissed,
    // then the popover's delegate is told, as a popover tapped away
    // (`tappedAway`) or swiped away. False, and nothing happens, when the
    // controller is not a presented popover (a full-screen controller closes
    // only by its own buttons).
    bool dismissInteractively(ViewController& controller, bool tappedAway) const;

private:
    mutable std::mutex mutex_;  // guards the fields below
    ModalPresentationStyle style_ = ModalPresentationStyle::fullScreen;
    std::shared_ptr<PopoverPresentationController> popover_;
};
