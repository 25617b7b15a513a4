/*
 * Guards a scroll view's settings with the view's mutex; only changes of the content offset reach
 * the delegate, which is held weakly and locked for the call.
 */
#include "platform/ui/ScrollView.h"

bool ScrollView::isScrollEnabled() const {
    std::lock_guard lock(mutex_);
    return scrollEnabled_;
}

void ScrollView::setScrollEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    scrollEnabled_ = enabled;
}

std::shared_ptr<ScrollViewDelegate> ScrollView::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

Point ScrollView::contentOffset() const {
    std::lock_guard lock(mutex_);
    return contentOffset_;
}

void ScrollView::setContentOffset(Point offset) {
    std::shared_ptr<ScrollViewDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // Setting the offset it already has returns here, so the delegate is not told, and a
        // delegate that sets the same offset again ends the chain of calls.
        if (contentOffset_ == offset) return;
        contentOffset_ = offset;
        delegate = delegate_.lock();
    }
    // Outside the lock: the delegate may set the offset again.
    if (delegate) delegate->scrollViewDidScroll(*this);
}

EdgeInsets ScrollView::contentInset() const {
    std::lock_guard lock(mutex_);
    return contentInset_;
}

void ScrollView::setContentInset(EdgeInsets insets) {
    std::lock_guard lock(mutex_);
    contentInset_ = insets;
}
