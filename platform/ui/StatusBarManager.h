#pragma once
// The status bar of a window scene as it is drawn: hidden or shown, its
// style, the animation of its last change and its frame. The host that draws
// the status bar writes it with `update`; anyone reads it.
//
// Frame: the zero rectangle while hidden; otherwise origin (0, 0), the width
// of the scene's key window (else its first window; 0 without windows) and
// the status bar height (47 points unless set).

#include <memory>
#include <mutex>

#include "platform/ui/Geometry.h"
#include "platform/ui/StatusBarState.h"

class WindowScene;

class StatusBarManager {
public:
    static constexpr double defaultHeight = 47;

    explicit StatusBarManager(std::weak_ptr<WindowScene> scene) : scene_(std::move(scene)) {}

    bool isStatusBarHidden() const;
    StatusBarStyle statusBarStyle() const;
    StatusBarAnimation lastAnimation() const;
    Rect statusBarFrame() const;
    double statusBarHeight() const;
    // The device's status bar height (the simulator and tests set it).
    void setStatusBarHeight(double height);

    void update(bool hidden, StatusBarStyle style, StatusBarAnimation animation);

private:
    std::weak_ptr<WindowScene> scene_;
    mutable std::mutex mutex_;  // guards the fields below
    bool hidden_ = false;
    StatusBarStyle style_ = StatusBarStyle::defaultStyle;
    StatusBarAnimation animation_ = StatusBarAnimation::fade;
    double height_ = defaultHeight;
};
