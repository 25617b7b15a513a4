/*
 * Drives MainQueue against a ManualClock so that each test decides when time passes. Tasks added
 * with async run on drain. Tasks added with asyncAfter run only once the clock reaches their due
 * time, ordered by due time and then by order added. advanceManualClock steps the clock through
 * each due time in turn, so chained delays count from when the previous task ran; moving the clock
 * itself jumps straight to the end. The last test runs the loop on a thread of its own to check
 * that sync from a worker runs the block on the main thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/MainQueue.h"

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    // Shared with the queue, so advancing it here changes the time the queue sees as now.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue;
    std::vector<std::string> ran;

    // The clock must be set and the thread claimed before any test schedules work.
    MainQueueTest() {
        queue.setClock(clock);
        queue.becomeMainThread();
    }
    // Moves the clock first and then drains, so everything whose due time has passed runs in one
    // pass at the new time.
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
    // The delayed tasks stay queued, and the task that b adds runs in the same drain, after b.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "added by b"}));
    advance(9);
    // At 9 ms neither delayed task (due at 10 and 20 ms) has come due.
    EXPECT_EQ(ran.size(), 3u);
    // At 20 ms both are due, and soon runs before late because its due time is earlier.
    advance(11);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "added by b", "soon", "late"}));
}

TEST_F(MainQueueTest, CancelAndRepeat) {
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(5), [&] { ran.push_back("cancelled"); });
    int ticks = 0;
    // Set before scheduling, because the lambda captures it by reference and must see the id that
    // scheduleRepeating returns.
    MainQueue::TaskId timer = 0;
    timer = queue.scheduleRepeating(std::chrono::milliseconds(10), [&] {
        if (++ticks == 3) queue.cancel(timer);
    });
    queue.cancel(cancelled);
    // Ten 10 ms steps reach 100 ms, and the timer cancels itself on its third tick at 30 ms, so
    // the later steps add no ticks.
    for (int i = 0; i < 10; ++i) advance(10);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(queue.isEmpty());
}

class MainQueueStepTest : public MainQueueTest {
protected:
    // What ran, with the clock's time (ms) when it did.
    std::vector<std::pair<std::string, long long>> ranAt;

    void record(const std::string& name) {
        ranAt.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     clock->now().time_since_epoch()).count());
    }
    // A chain set inside the step: each link's delay counts from when the one before ran.
    void scheduleChain() {
        // Traced from zero: first at 300 and second at 700 (300 + 400). After that, at the end
        // falls at 1000 and after the end at 1001, which is just past a 1000 ms step.
        queue.asyncAfter(std::chrono::milliseconds(300), [this] {
            record("first");
            queue.async([this] { record("at once"); });
            queue.asyncAfter(std::chrono::milliseconds(400), [this] {
                record("second");
                queue.asyncAfter(std::chrono::milliseconds(300), [this] {
                    record("at the end");
                    queue.asyncAfter(std::chrono::milliseconds(1), [this] { record("after the end"); });
                });
            });
        });
    }
};

TEST_F(MainQueueStepTest, AStepRunsEachTaskAtItsDueTimeWithTheTasksItSetsThatFallDueByTheEnd) {
    scheduleChain();
    // The step runs four tasks: first, at once, second and at the end.
    EXPECT_EQ(queue.advanceManualClock(std::chrono::milliseconds(1000)), 4u);
    const std::vector<std::pair<std::string, long long>> expected{
        {"first", 300}, {"at once", 300}, {"second", 700}, {"at the end", 1000}};
    EXPECT_EQ(ranAt, expected);
    EXPECT_EQ(clock->now().time_since_epoch(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(queue.isEmpty());  // the task due after the end waits for the next step

    // A 1 ms step reaches 1001 and runs the one task left.
    EXPECT_EQ(queue.advanceManualClock(std::chrono::milliseconds(1)), 1u);
    EXPECT_EQ(ranAt.back(), (std::pair<std::string, long long>{"after the end", 1001}));
}

TEST_F(MainQueueStepTest, ATimerTicksAtEachIntervalWithinOneStep) {
    queue.scheduleRepeating(std::chrono::milliseconds(250), [this] { record("tick"); });
    // Each tick counts its next 250 ms from its own due time, which gives four ticks within the
    // step.
    queue.advanceManualClock(std::chrono::milliseconds(1000));
    const std::vector<std::pair<std::string, long long>> expected{
        {"tick", 250}, {"tick", 500}, {"tick", 750}, {"tick", 1000}};
    EXPECT_EQ(ranAt, expected);
}

TEST_F(MainQueueStepTest, AStepOfNothingRunsWhatIsDueNow) {
    queue.async([this] { record("now"); });
    // A zero step moves no time but still runs a task that is already due.
    EXPECT_EQ(queue.advanceManualClock(std::chrono::nanoseconds(0)), 1u);
    EXPECT_EQ(ranAt, (std::vector<std::pair<std::string, long long>>{{"now", 0}}));
}

// The manual clock on its own jumps: what tests drive with it keeps working as it did.
TEST_F(MainQueueStepTest, MovingTheManualClockItselfJumpsToTheEnd) {
    scheduleChain();
    // The clock jumps to 1000 before the drain, so first runs at 1000 and sets second for 1400,
    // which does not run in this drain.
    advance(1000);
    const std::vector<std::pair<std::string, long long>> expected{{"first", 1000}, {"at once", 1000}};
    EXPECT_EQ(ranAt, expected);
}

TEST(MainQueueSystemClockTest, AStepIsRefusedOnTheSystemClock) {
    MainQueue queue;
    bool ran = false;
    queue.asyncAfter(std::chrono::hours(1), [&] { ran = true; });
    // Without a manual clock the queue refuses with nullopt, and the task an hour away stays
    // unrun.
    EXPECT_EQ(queue.advanceManualClock(std::chrono::hours(2)), std::nullopt);
    EXPECT_FALSE(ran);
}

TEST_F(MainQueueTest, SyncFromAnotherThreadWaitsForTheMainLoop) {
    std::thread loop([&] { queue.run(); });
    int value = 0;
    std::thread worker([&] {
        // sync blocks the worker until the loop thread has run the block, and value 1 means the
        // block saw isMainThread as true.
        queue.sync([&] { value = queue.isMainThread() ? 1 : 2; });
        // Stopping only after sync has returned lets run exit, so that loop can be joined.
        queue.stop();
    });
    worker.join();
    loop.join();
    EXPECT_EQ(value, 1);
}

}  // namespace
