#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/MainQueue.h"

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue;
    std::vector<std::string> ran;

    MainQueueTest() {
        queue.setClock(clock);
        queue.becomeMainThread();
    }
    void advance(int ms) {
        clock->advance(std::chrono::milliseconds(ms));
        queue.drain();
    }
};

TEST_F(MainQueueTest, RunsByDueTimeThenInOrderAdded) {
    queue.asyncAfter(std::chrono::milliseconds(20), [&] { ran.push_back("late"); });
    queue.async([&] { ran.push_back("a"); });
    queue.asyncAfter(std::chrono::milliseconds(10), [&] { ran.push_back("soon"); });
    queue.async([&] {
        ran.push_back("b");
        queue.async([&] { ran.push_back("added by b"); });
    });
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "added by b"}));
    advance(9);
    EXPECT_EQ(ran.size(), 3u);
    advance(11);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "added by b", "soon", "late"}));
}

TEST_F(MainQueueTest, CancelAndRepeat) {
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(5), [&] { ran.push_back("cancelled"); });
    int ticks = 0;
    MainQueue::TaskId timer = 0;
    timer = queue.scheduleRepeating(std::chrono::milliseconds(10), [&] {
        if (++ticks == 3) queue.cancel(timer);
    });
    queue.cancel(cancelled);
    for (int i = 0; i < 10; ++i) advance(10);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(queue.isEmpty());
}

TEST_F(MainQueueTest, SyncFromAnotherThreadWaitsForTheMainLoop) {
    std::thread loop([&] { queue.run(); });
    int value = 0;
    std::thread worker([&] {
        queue.sync([&] { value = queue.isMainThread() ? 1 : 2; });
        queue.stop();
    });
    worker.join();
    loop.join();
    EXPECT_EQ(value, 1);
}

}  // namespace
