// Transfers on threads of their own end with their owner.
#include "platform/net/TransferThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

TEST(TransferThreads, DestroyingThemCancelsWhatRunsAndWaitsForIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    std::atomic<int> finished = 0;
    {
        TransferThreads threads;
        threads.start([&] { ++finished; }, [] { FAIL() << "a finished transfer is not cancelled"; });
        // This one runs until it is cancelled.
        threads.start(
            [&] {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return cancelled; });
                ++finished;
            },
            [&] {
                std::lock_guard lock(mutex);
                cancelled = true;
                changed.notify_all();
            });
        while (threads.running() > 1) std::this_thread::yield();
        EXPECT_EQ(finished.load(), 1);
        // A new start joins the finished thread.
        threads.start([&] { ++finished; }, {});
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(finished.load(), 3);
}

// The program's end waits for every transfer in the process, owned by a set or not.
TEST(TransferThreads, EveryUnfinishedTransferIsWorkInProgress) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    const auto before = WorkInProgress::count();
    auto held = std::make_unique<TransferThreads::InFlight>();
    TransferThreads threads;
    threads.start(
        [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release; });
        },
        {});
    EXPECT_EQ(WorkInProgress::count(), before + 2);
    held.reset();
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    WorkInProgress::waitUntilNone();
    EXPECT_EQ(threads.running(), 0u);
}

}  // namespace
