#pragma once
// Time source of the main queue's delayed work and timers. The program runs on
// the system clock; tests use a manual clock they advance themselves.

#include <chrono>
#include <functional>
#include <mutex>

using ClockTime = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockTime now() const = 0;
    virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
public:
    ClockTime now() const override { return std::chrono::steady_clock::now(); }
};

class ManualClock final : public Clock {
public:
    ClockTime now() const override;
    bool isManual() const override { return true; }
    // Moves time forward and tells the listener (the main queue) to look again.
    void advance(std::chrono::nanoseconds by);
    void setAdvanceListener(std::function<void()> listener);

private:
    mutable std::mutex mutex_;  // guards now_ and listener_
    ClockTime now_{};
    std::function<void()> listener_;
};
