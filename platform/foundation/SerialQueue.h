#pragma once
// A serial queue on a thread of its own: tasks run one at a time, in order.
//
// Every task counts as work in progress (WorkInProgress.h) from `async`
// until it has run, so the end of input waits for what plugins and stand-ins
// hand their queues. A task that queues a follow-up does so before it ends.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/WorkInProgress.h"

class SerialQueue {
public:
    explicit SerialQueue(std::string label = {});
    ~SerialQueue();  // runs what is queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Blocks until every task queued so far has run.
    void waitIdle();
    bool isIdle() const;
    const std::string& label() const { return label_; }

private:
    struct Pending {
        std::function<void()> task;
        WorkInProgress::Token inProgress;
    };

    void loop();

    std::string label_;
    mutable std::mutex mutex_;  // guards tasks_, busy_, stopping_
    std::condition_variable changed_;
    std::deque<Pending> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
