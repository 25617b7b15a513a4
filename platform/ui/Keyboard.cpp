/*
 * Keyboard state is changed under a mutex, and notifications are posted through the default centre
 * outside it. dismiss queues did-hide on the main queue and stores that task's id. post, a later
 * dismiss and reset cancel it through cancelPendingDidHide. The end frame of each notification is
 * worked out from the device's screen size.
 */
#include "platform/ui/Keyboard.h"

#include <chrono>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"

namespace {

const std::string& notificationName(KeyboardStep step) {
    switch (step) {
    case KeyboardStep::willShow: return UIKeyboardWillShowNotification;
    case KeyboardStep::didShow: return UIKeyboardDidShowNotification;
    case KeyboardStep::willHide: return UIKeyboardWillHideNotification;
    // didHide breaks to the return after the switch, so every path returns a name.
    case KeyboardStep::didHide: break;
    }
    return UIKeyboardDidHideNotification;
}

bool shows(KeyboardStep step) { return step == KeyboardStep::willShow || step == KeyboardStep::didShow; }

}  // namespace

SoftwareKeyboard& SoftwareKeyboard::shared() {
    static SoftwareKeyboard keyboard;
    return keyboard;
}

void SoftwareKeyboard::post(KeyboardStep step, double height, double durationSeconds) {
    {
        std::lock_guard lock(mutex_);
        // willHide and didHide mark the keyboard down.
        shown_ = shows(step);
        height_ = height;
        duration_ = durationSeconds;
    }
    // A step before a queued did-hide cancels it, so a show after a dismiss is not followed by a
    // late did-hide.
    cancelPendingDidHide();
    postNotification(step, height, durationSeconds);
}

bool SoftwareKeyboard::isShown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool SoftwareKeyboard::dismiss() {
    double height = 0, duration = 0;
    {
        std::lock_guard lock(mutex_);
        // Already down: nothing is posted and nothing is queued.
        if (!shown_) return false;
        shown_ = false;
        height = height_;
        duration = duration_;
    }
    cancelPendingDidHide();
    postNotification(KeyboardStep::willHide, height, duration);
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(duration));
    // The task captures the height and duration from when the keyboard was dismissed. For a height
    // of 300 and 0.25 s, will-hide is posted now and did-hide 250 ms later.
    auto id = MainQueue::shared().asyncAfter(delay, [this, height, duration] {
        {
            std::lock_guard lock(mutex_);
            // The id is cleared before posting, so a step posted from a did-hide observer does not
            // cancel a task that has already run.
            pendingDidHide_.reset();
        }
        postNotification(KeyboardStep::didHide, height, duration);
    });
    std::lock_guard lock(mutex_);
    // Stored under the lock so that cancelPendingDidHide can find and cancel the task.
    pendingDidHide_ = id;
    return true;
}

void SoftwareKeyboard::reset() {
    // Called before taking the lock, because cancelPendingDidHide locks mutex_ itself.
    cancelPendingDidHide();
    std::lock_guard lock(mutex_);
    shown_ = false;
    height_ = duration_ = 0;
}

void SoftwareKeyboard::cancelPendingDidHide() {
    std::optional<MainQueue::TaskId> pending;
    {
        std::lock_guard lock(mutex_);
        // The id is taken out under the lock and cancelled outside it.
        pending.swap(pendingDidHide_);
    }
    if (pending) MainQueue::shared().cancel(*pending);
}

void SoftwareKeyboard::postNotification(KeyboardStep step, double height, double durationSeconds) const {
    auto screen = Device::current().screenSize();
    // On a 390 by 844 screen with a 300 high keyboard, a show step puts the frame at y 544 and a
    // hide step at y 844, just below the screen.
    Rect endFrame = makeRect(0, shows(step) ? screen.height - height : screen.height, screen.width, height);
    NotificationCenter::defaultCenter().post(notificationName(step), {},
                                             {{UIKeyboardFrameEndUserInfoKey, endFrame},
                                              {UIKeyboardAnimationDurationUserInfoKey, durationSeconds}});
}
