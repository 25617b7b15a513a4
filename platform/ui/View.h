#pragma once
// Views: a frame in the parent's coordinates, bounds, alpha, background
// colour, subviews, user interaction, safe-area insets, layout constraints
// (recorded, not solved) and observation of frame and bounds changes.
//
// Alpha is kept within [0, 1].
//
// Views live in shared pointers (observation tokens and superview links hold
// them weakly). Every accessor may be called from any thread.
//
// Each view has its layer (see Layer.h) for its whole life; adding a subview
// puts the subview's layer last among this view's sublayers, and removing it
// takes the layer out again when it is still there.
//
// Observation: an observer of "frame" runs after every `setFrame`, one of
// "bounds" after every `setBounds` (also when the value is unchanged, as the
// platform's key-value observation does), on the thread that set the value,
// with the new value, outside the view's lock. Observers of a key run in the
// order they were added; destroying the token removes the observer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

class View;
class Window;

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// The platform's autoresizing mask bits.
enum AutoresizingMask : unsigned {
    autoresizingNone = 0,
    autoresizingFlexibleLeftMargin = 1 << 0,
    autoresizingFlexibleWidth = 1 << 1,
    autoresizingFlexibleRightMargin = 1 << 2,
    autoresizingFlexibleTopMargin = 1 << 3,
    autoresizingFlexibleHeight = 1 << 4,
    autoresizingFlexibleBottomMargin = 1 << 5,
};

// "item.attribute == toItem.attribute"; kept by the item until it leaves its superview.
struct LayoutConstraint {
    enum class Attribute { centerX, centerY };
    std::weak_ptr<View> item;
    Attribute attribute = Attribute::centerX;
    std::weak_ptr<View> toItem;
    bool active = true;
};

enum class ViewKeyPath { frame, bounds };

// The last animated transition run on a view (see Animation.h).
struct ViewTransition {
    double durationSeconds = 0;
    unsigned options = 0;
};

// Removes its observer when destroyed.
class ViewObservation {
public:
    ViewObservation() = default;
    ViewObservation(std::weak_ptr<View> view, std::uint64_t id) : view_(std::move(view)), id_(id) {}
    ViewObservation(ViewObservation&& other) noexcept { *this = std::move(other); }
    ViewObservation& operator=(ViewObservation&& other) noexcept;
    ViewObservation(const ViewObservation&) = delete;
    ViewObservation& operator=(const ViewObservation&) = delete;
    ~ViewObservation() { reset(); }
    void reset();

private:
    std::weak_ptr<View> view_;
    std::uint64_t id_ = 0;
};

class View : public std::enable_shared_from_this<View> {
public:
    using Observer = std::function<void(ViewKeyPath key, Rect newValue)>;

    View() = default;
    explicit View(Rect frame) : frame_(frame), bounds_{{0, 0}, frame.size} {}
    virtual ~View() = default;

    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const;
    void setBounds(Rect bounds);
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    void setHidden(bool hidden);
    // None: the view draws no background of its own.
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const;
    void setUserInteractionEnabled(bool enabled);
    unsigned autoresizingMask() const;
    void setAutoresizingMask(unsigned mask);
    bool translatesAutoresizingMaskIntoConstraints() const;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // Set by the owner of the view (the host, a test or the simulator); nothing computes them.
    EdgeInsets safeAreaInsets() const;
    void setSafeAreaInsets(EdgeInsets insets);

    // Constraints whose item is this view; dropped when it leaves its superview.
    void addConstraint(LayoutConstraint constraint);
    std::vector<LayoutConstraint> constraints() const;

    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    std::vector<std::shared_ptr<View>> subviews() const;
    std::shared_ptr<View> superview() const;
    // The window this view is in (walking up the superviews), or none.
    std::shared_ptr<Window> window() const;
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    [[nodiscard]] ViewObservation observe(ViewKeyPath key, Observer observer);
    std::size_t observerCount() const;

    std::optional<ViewTransition> lastTransition() const;
    void recordTransition(ViewTransition transition);

    // A short type name for descriptions ("View", "Window", ...).
    virtual std::string typeName() const { return "View"; }

protected:
    void notify(ViewKeyPath key, Rect value);

    mutable std::mutex mutex_;  // guards the fields below (views are read from call threads)
    Rect frame_;
    Rect bounds_;
    double alpha_ = 1.0;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    bool userInteractionEnabled_ = true;
    unsigned autoresizingMask_ = autoresizingNone;
    bool translatesAutoresizingMask_ = true;
    EdgeInsets safeAreaInsets_;
    std::vector<LayoutConstraint> constraints_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::optional<ViewTransition> lastTransition_;
    const std::shared_ptr<Layer> layer_ = std::make_shared<Layer>();

private:
    friend class ViewObservation;
    struct Registration {
        std::uint64_t id;
        ViewKeyPath key;
        std::shared_ptr<Observer> observer;
    };
    void removeObserver(std::uint64_t id);

    std::vector<Registration> observers_;
    std::uint64_t nextObserverId_ = 1;
};
