/*
 * Holds the main screen's captured flag under a mutex and builds captures from the connected
 * window scenes; notifications go through the default centre.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    auto size = Device::current().screenSize();
    return makeRect(0, 0, size.width, size.height);
}

bool Screen::isCaptured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

void Screen::setCaptured(bool captured) {
    {
        std::lock_guard lock(mutex_);
        if (captured_ == captured) return;
        captured_ = captured;
    }
    // Posted outside the lock, so an observer may call isCaptured without deadlocking; setting the
    // same value twice posts only once.
    NotificationCenter::defaultCenter().post(UIScreenCapturedDidChangeNotification, this);
}

std::vector<CapturedWindow> Screen::capture() const {
    std::vector<CapturedWindow> windows;
    // Scenes that are not window scenes add nothing; each window's content counts as visible
    // unless its layer or a superlayer excludes captures.
    for (const auto& scene : ConnectedScenes::shared().scenes())
        if (auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene))
            for (const auto& window : windowScene->windows())
                windows.push_back({window, !window->layer()->isHiddenFromCapture()});
    return windows;
}

std::vector<CapturedWindow> Screen::takeScreenshot() {
    auto shot = capture();
    NotificationCenter::defaultCenter().post(UIApplicationUserDidTakeScreenshotNotification);
    return shot;
}

void Screen::reset() {
    std::lock_guard lock(mutex_);
    captured_ = false;
}
