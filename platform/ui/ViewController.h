#pragma once
// View controllers: a root view, and presenting and dismissing other view
// controllers. A presentation or dismissal completes at once (no animation
// runs) and then runs its completion; a dismissal with nothing presented
// still runs its completion.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    explicit ViewController(std::shared_ptr<View> view) : view_(std::move(view)) {}
    virtual ~ViewController() = default;

    std::shared_ptr<View> view() const;
    void setView(std::shared_ptr<View> view);

    virtual void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    virtual void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;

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
    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    Popover popover_;
};

// The view controller on top: `start`, then its presented view controller,
// followed until there is none; nothing for none.
std::shared_ptr<ViewController> topmostPresentedViewController(std::shared_ptr<ViewController> start);
