#pragma once
// A strand: tasks posted from any thread run one at a time, in the order they
// were posted, on whichever thread finds the strand free (it has no thread of
// its own). `post` from a thread that finds it free runs the task, and every
// task posted meanwhile, before it returns; otherwise the task waits for the
// thread that is running the strand. Nothing ever blocks on another thread.
//
// Work handed to `afterward` runs once the strand has been left, in the order
// handed over: a task keeps its answers and calls out of the strand there, so
// no callee runs inside the strand and none can re-enter it midway.
//
// Tasks and afterward work must not throw (a throw is logged and dropped).

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Strand {
public:
    using Task = std::function<void()>;

    Strand() = default;
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;

    void post(Task task);
    // Runs the task inline when the calling thread is running the strand, else posts it.
    void dispatch(Task task);
    // True on the thread that is running a task of the strand.
    bool isRunningHere() const;
    // Queues work for after the strand is left; from outside a task it runs at once (in turn).
    void afterward(Task work);

private:
    void runTasks(std::unique_lock<std::mutex>& lock);
    void runAfterwardWork(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;  // guards every field below
    std::deque<Task> tasks_;
    std::deque<Task> afterward_;
    bool running_ = false;          // a thread runs the tasks
    std::thread::id runner_;        // which one
    bool runningAfterward_ = false;  // a thread runs the afterward work
};
