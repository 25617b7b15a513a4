#pragma once
// A serial queue on a thread of its own: tasks run one at a time, in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    void loop();

    std::string label_;
    mutable std::mutex mutex_;  // guards tasks_, busy_, stopping_
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
