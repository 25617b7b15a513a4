/*
 * Runs queued tasks one at a time on a worker thread started in the constructor. The loop takes
 * the front task and runs it unlocked, with busy_ set, so waitIdle and isIdle see both the queue
 * and the running task.
 */
#include "platform/foundation/SerialQueue.h"

// thread_ is declared last, so every other member exists before loop starts.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back({std::move(task), WorkInProgress::Token()});
    }
    changed_.notify_all();
}

void SerialQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

bool SerialQueue::isIdle() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty() && !busy_;
}

void SerialQueue::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        // The queue can only be empty here once stopping_ is set, so the destructor still runs
        // every task queued before it.
        if (tasks_.empty()) return;
        Pending pending = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        pending.task();
        pending.task = nullptr;  // what it holds goes before the work counts as done
        lock.lock();
        busy_ = false;
        changed_.notify_all();
        pending.inProgress.release();
    }
}
