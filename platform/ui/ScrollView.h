#pragma once
// A scroll view: scrolling on or off, a content offset and content insets,
// and a delegate (held weakly, as the platform does) told of every change of
// the content offset.

#include <memory>

#include "platform/ui/View.h"  // also gives EdgeInsets

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) = 0;
};

class ScrollView : public View {
public:
    using View::View;

    bool isScrollEnabled() const;
    void setScrollEnabled(bool enabled);
    std::shared_ptr<ScrollViewDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate);
    Point contentOffset() const;
    // Tells the delegate when the offset changed (also when the delegate moves it back).
    void setContentOffset(Point offset);
    EdgeInsets contentInset() const;
    void setContentInset(EdgeInsets insets);

private:
    bool scrollEnabled_ = true;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    Point contentOffset_;
    EdgeInsets contentInset_;
};
