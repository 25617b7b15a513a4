/*
 * Keeps the spinner's style, colour and animating flag as plain state. Each read and write takes
 * the View's mutex_, so other threads always see whole values.
 */
#include "platform/ui/ActivityIndicatorView.h"

ActivityIndicatorStyle ActivityIndicatorView::style() const {
    std::lock_guard lock(mutex_);
    return style_;
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    std::lock_guard lock(mutex_);
    style_ = style;
}

std::optional<Color> ActivityIndicatorView::color() const {
    std::lock_guard lock(mutex_);
    return color_;
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    std::lock_guard lock(mutex_);
    color_ = color;
}

bool ActivityIndicatorView::isAnimating() const {
    std::lock_guard lock(mutex_);
    return animating_;
}

// Only sets the flag, so a second call changes nothing.
void ActivityIndicatorView::startAnimating() {
    std::lock_guard lock(mutex_);
    animating_ = true;
}

void ActivityIndicatorView::stopAnimating() {
    std::lock_guard lock(mutex_);
    animating_ = false;
}
