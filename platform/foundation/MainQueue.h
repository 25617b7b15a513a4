#pragma once
// The main queue: work for the main thread, run in order by the application
// main loop (or drained by a test), with delayed work and timers on a clock.
//
// Ordering: tasks run by due time, then in the order they were added. A task
// added by a running task runs in the same drain when it is already due.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/foundation/Clock.h"

class MainQueue {
public:
    using Task = std::function<void()>;
    using TaskId = std::uint64_t;

    MainQueue();
    // The process's main queue.
    static MainQueue& shared();

    void async(Task task);
    // Runs `task` once after `delay`; the id cancels it.
    TaskId asyncAfter(std::chrono::nanoseconds delay, Task task);
    // Runs `task` every `interval` until cancelled.
    TaskId scheduleRepeating(std::chrono::nanoseconds interval, Task task);
    // Cancelling a task that already ran (or an unknown id) does nothing.
    void cancel(TaskId id);
    // Runs `task` on the main queue and waits for it; inline when already on it.
    void sync(const Task& task);

    // The thread that runs the queue; tests that drain it become it.
    bool isMainThread() const;
    void becomeMainThread();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;

    // Runs every task due now, including ones they add that are due; returns how many ran.
    std::size_t drain();
    // On a manual clock: moves it on by `by` one due time at a time, so that
    // each task runs at its own due time, in order, and a task added on the
    // way (its delay counted from then) runs when it falls due by the end;
    // then moves it to the end and runs what is due there. Work other threads
    // hold is not waited for. Returns how many ran; nothing (the clock not
    // moved) on any other clock.
    std::optional<std::size_t> advanceManualClock(std::chrono::nanoseconds by);
    // The main loop: runs tasks as they fall due until `stop`.
    void run();
    void stop();
    bool hasDueWork() const;
    bool isEmpty() const;
    // Drops every pending task (tests start from a clean queue).
    void reset();

private:
    struct Entry {
        Task task;
        std::optional<std::chrono::nanoseconds> repeat;
    };
    using Key = std::pair<ClockTime, std::uint64_t>;

    TaskId schedule(ClockTime due, Task task, std::optional<std::chrono::nanoseconds> repeat);
    std::optional<std::pair<TaskId, Entry>> takeDue();
    std::optional<ClockTime> earliestDue() const;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::shared_ptr<Clock> clock_;
    std::map<Key, TaskId> order_;
    std::map<TaskId, std::pair<Key, Entry>> tasks_;
    std::uint64_t nextSequence_ = 1;
    TaskId runningTask_ = 0;
    bool runningCancelled_ = false;
    bool stopRequested_ = false;
    std::thread::id mainThread_;
};
