#pragma once
// The main screen: its bounds (the current device's screen size), whether it
// is being captured (recorded, mirrored or shared), and what a screenshot or
// a recording of it shows.
//
// Notifications, posted on the default centre on the thread that made the
// change (the main thread in the program):
//   UIScreenCapturedDidChangeNotification: the captured state changed;
//     object: the screen (`Screen*`);
//   UIApplicationUserDidTakeScreenshotNotification: the user took a
//     screenshot (after it was taken); no object;
//   UIApplicationDidChangeStatusBarOrientationNotification: the interface
//     turned to another orientation; no object.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

class Window;

inline const std::string UIScreenCapturedDidChangeNotification = "UIScreenCapturedDidChangeNotification";
inline const std::string UIApplicationUserDidTakeScreenshotNotification = "UIApplicationUserDidTakeScreenshotNotification";
inline const std::string UIApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// One window as a screenshot or a recording shows it.
struct CapturedWindow {
    std::shared_ptr<Window> window;
    bool contentVisible = true;  // false when the window's layer is hidden from capture
};

class Screen {
public:
    static Screen& main();

    Rect bounds() const;
    bool isCaptured() const;
    // Posts the change notification when the state changed.
    void setCaptured(bool captured);

    // The windows of the connected scenes, in order, as a capture shows them.
    std::vector<CapturedWindow> capture() const;
    // The user takes a screenshot: the capture, then the screenshot notification.
    std::vector<CapturedWindow> takeScreenshot();

    // Not captured (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards captured_
    bool captured_ = false;
};
