#pragma once
// Animated transitions of views.
//
// The rule every transition follows:
// - `animations` runs at once, on the calling thread: the views take their
//   end values immediately (what the platform's model values do); only the
//   presentation takes time.
// - `completion` runs on the main queue once `durationSeconds` have passed on
//   the main queue's clock. A zero, negative or non-finite duration completes
//   on the main queue's next turn: a completion never runs inside the call.
// - Nothing interrupts a transition in this stand-in, so `finished` is always
//   true; callers that must not depend on it (the platform may pass false)
//   treat both values alike.
// - The view records the duration and options of its last transition.

#include <functional>
#include <memory>

class View;

// The platform's animation option bits used here.
enum AnimationOptions : unsigned {
    animationOptionNone = 0,
    animationCurveEaseInOut = 0 << 16,
    animationCurveEaseIn = 1 << 16,
    animationCurveEaseOut = 2 << 16,
    animationCurveLinear = 3 << 16,
};

void transitionWithView(const std::shared_ptr<View>& view, double durationSeconds, unsigned options,
                        const std::function<void()>& animations, std::function<void(bool finished)> completion);

// Milliseconds as the platform's floating-point seconds.
inline double secondsFromMilliseconds(long long milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }
