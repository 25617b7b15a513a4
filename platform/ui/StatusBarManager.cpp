/*
 * Keeps the drawn status bar's state under one mutex, written by update and read field by field;
 * the frame also reads the scene, which is held weakly.
 */
#include "platform/ui/StatusBarManager.h"

#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

bool StatusBarManager::isStatusBarHidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

StatusBarStyle StatusBarManager::statusBarStyle() const {
    std::lock_guard lock(mutex_);
    return style_;
}

StatusBarAnimation StatusBarManager::lastAnimation() const {
    std::lock_guard lock(mutex_);
    return animation_;
}

double StatusBarManager::statusBarHeight() const {
    std::lock_guard lock(mutex_);
    return height_;
}

void StatusBarManager::setStatusBarHeight(double height) {
    std::lock_guard lock(mutex_);
    height_ = height;
}

Rect StatusBarManager::statusBarFrame() const {
    bool hidden;
    double height;
    {
        // The values are copied out so that the scene and its windows are read without this lock
        // held.
        std::lock_guard lock(mutex_);
        hidden = hidden_;
        height = height_;
    }
    if (hidden) return {};
    double width = 0;
    // A released scene, or one without windows, leaves the width at 0; a key window 390 wide with
    // the default height gives (0, 0, 390, 47).
    if (auto scene = scene_.lock()) {
        auto window = scene->keyWindow();
        if (!window) {
            auto windows = scene->windows();
            if (!windows.empty()) window = windows.front();
        }
        if (window) width = window->bounds().width();
    }
    return makeRect(0, 0, width, height);
}

void StatusBarManager::update(bool hidden, StatusBarStyle style, StatusBarAnimation animation) {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
    style_ = style;
    animation_ = animation;
}
