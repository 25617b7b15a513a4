/*
 * ManualClock keeps its time and its advance listener under one mutex. advance moves the time
 * forward, then calls the listener.
 */
#include "platform/foundation/Clock.h"

ClockTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        listener = listener_;
    }
    // Called after the lock is released, so the listener may call now() or setAdvanceListener
    // without deadlocking on the non-recursive mutex.
    if (listener) listener();
}

void ManualClock::setAdvanceListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}
