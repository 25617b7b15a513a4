#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Window.h"

Rect View::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void View::setFrame(Rect frame) {
    std::lock_guard lock(mutex_);
    frame_ = frame;
    bounds_.size = frame.size;
}

Rect View::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

void View::setBounds(Rect bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
    frame_.size = bounds.size;
}

double View::alpha() const {
    std::lock_guard lock(mutex_);
    return alpha_;
}

void View::setAlpha(double alpha) {
    std::lock_guard lock(mutex_);
    alpha_ = alpha;
}

bool View::isHidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

void View::setHidden(bool hidden) {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
}

std::optional<Color> View::backgroundColor() const {
    std::lock_guard lock(mutex_);
    return backgroundColor_;
}

void View::setBackgroundColor(std::optional<Color> color) {
    std::lock_guard lock(mutex_);
    backgroundColor_ = color;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || view.get() == this) return;
    view->removeFromSuperview();
    {
        std::lock_guard lock(view->mutex_);
        view->superview_ = weak_from_this();
    }
    std::lock_guard lock(mutex_);
    subviews_.push_back(view);
}

void View::removeFromSuperview() {
    std::shared_ptr<View> parent;
    {
        std::lock_guard lock(mutex_);
        parent = superview_.lock();
        superview_.reset();
    }
    if (!parent) return;
    std::lock_guard lock(parent->mutex_);
    std::erase_if(parent->subviews_, [this](const std::shared_ptr<View>& v) { return v.get() == this; });
}

std::vector<std::shared_ptr<View>> View::subviews() const {
    std::lock_guard lock(mutex_);
    return subviews_;
}

std::shared_ptr<View> View::superview() const {
    std::lock_guard lock(mutex_);
    return superview_.lock();
}

std::shared_ptr<Window> View::window() const {
    std::shared_ptr<const View> current = shared_from_this();
    while (current) {
        if (auto window = std::dynamic_pointer_cast<const Window>(current))
            return std::const_pointer_cast<Window>(window);
        current = current->superview();
    }
    return nullptr;
}
