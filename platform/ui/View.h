#pragma once
// Views: a frame in the parent's coordinates, bounds, alpha, subviews.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

class Window;

class View : public std::enable_shared_from_this<View> {
public:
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

    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    std::vector<std::shared_ptr<View>> subviews() const;
    std::shared_ptr<View> superview() const;
    // The window this view is in (walking up the superviews), or none.
    std::shared_ptr<Window> window() const;

protected:
    mutable std::mutex mutex_;  // guards the fields below (views are read from call threads)
    Rect frame_;
    Rect bounds_;
    double alpha_ = 1.0;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
};
