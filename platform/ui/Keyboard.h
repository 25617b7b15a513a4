#pragma once
// The platform's keyboard notifications and their user-information keys, and
// the software keyboard that posts them. The end frame is a `Rect` in screen
// coordinates; the animation duration a `double` in seconds.

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/MainQueue.h"

inline const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline const std::string UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline const std::string UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

inline const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

enum class KeyboardStep { willShow, didShow, willHide, didHide };

// The software keyboard of the page's focused field, moved by the simulator
// (or a test) step by step, and sent away when editing ends, as the
// platform's is. Used on the main thread; its notifications are posted there.
//
// Each step posts its notification with the keyboard's end frame (the
// screen's width, `height` high, at the bottom of the screen when showing,
// just below it when hiding) and the animation duration. A show step puts the
// keyboard up, a hide step takes it down.
//
// `dismiss` (editing ended) while the keyboard is up posts will-hide at once
// and did-hide on the main queue after the animation the keyboard showed
// with (so work queued by will-hide runs first); any step before then
// cancels that did-hide.
class SoftwareKeyboard {
public:
    static SoftwareKeyboard& shared();

    void post(KeyboardStep step, double height, double durationSeconds);
    bool isShown() const;
    // False (and nothing posted) when the keyboard is down.
    bool dismiss();
    // Down, with nothing pending (tests).
    void reset();

private:
    void postNotification(KeyboardStep step, double height, double durationSeconds) const;
    void cancelPendingDidHide();

    mutable std::mutex mutex_;  // guards the fields below
    bool shown_ = false;
    double height_ = 0;
    double duration_ = 0;
    std::optional<MainQueue::TaskId> pendingDidHide_;
};
