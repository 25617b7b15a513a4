// Work in progress: what the end of input waits for.
#include "platform/foundation/WorkInProgress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/foundation/SerialQueue.h"

namespace {

// A gate a queued task waits at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(WorkInProgress, ATokenCountsOnceWhereverItIsMoved) {
    const auto before = WorkInProgress::count();
    WorkInProgress::Token token;
    WorkInProgress::Token moved = std::move(token);
    EXPECT_EQ(WorkInProgress::count(), before + 1);
    token.release();  // moved from: gives nothing back
    EXPECT_EQ(WorkInProgress::count(), before + 1);
    moved.release();
    moved.release();
    EXPECT_EQ(WorkInProgress::count(), before);
}

// A task that hands work to another queue and ends leaves that work counted:
// nothing in between looks idle.
TEST(WorkInProgress, SerialQueueTasksCountUntilTheyHaveRunAndWhatTheyHandOnToo) {
    Gate gate;
    bool followedUp = false;
    SerialQueue first("first"), second("second");
    const auto before = WorkInProgress::count();
    second.async([&] { gate.wait(); });
    EXPECT_EQ(WorkInProgress::count(), before + 1);

    first.async([&] { second.async([&] { followedUp = true; }); });
    first.waitIdle();
    EXPECT_EQ(WorkInProgress::count(), before + 2) << "the blocked task and the follow-up";

    gate.open();
    second.waitIdle();
    EXPECT_TRUE(followedUp);
    EXPECT_EQ(WorkInProgress::count(), before);
}

}  // namespace
