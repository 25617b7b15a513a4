#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Strand.h"

namespace {

TEST(Strand, RunsOnThePostingThreadInOrderWithNestedPostsAfterTheirTask) {
    Strand strand;
    std::vector<std::string> ran;
    strand.post([&] {
        EXPECT_TRUE(strand.isRunningHere());
        strand.post([&] { ran.push_back("posted inside"); });
        strand.dispatch([&] { ran.push_back("dispatched inside"); });
        ran.push_back("outer");
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"dispatched inside", "outer", "posted inside"}));
    EXPECT_FALSE(strand.isRunningHere());
}

TEST(Strand, AfterwardWorkRunsOnceTheStrandIsLeftInTheOrderHandedOver) {
    Strand strand;
    std::vector<std::string> ran;
    strand.post([&] {
        strand.afterward([&] {
            EXPECT_FALSE(strand.isRunningHere());
            ran.push_back("answer 1");
            // Work that re-enters the strand: its task runs now, its own answer after this one.
            strand.post([&] {
                ran.push_back("re-entered");
                strand.afterward([&] { ran.push_back("answer 3"); });
            });
        });
        strand.afterward([&] { ran.push_back("answer 2"); });
        ran.push_back("task");
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"task", "answer 1", "re-entered", "answer 2", "answer 3"}));
}

TEST(Strand, TasksFromManyThreadsNeverOverlapAndAllRun) {
    Strand strand;
    int counter = 0;  // only touched on the strand
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                strand.post([&] {
                    if (inside.exchange(true)) ++overlaps;
                    ++counter;
                    strand.afterward([&] { ++answered; });
                    inside = false;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    strand.post([] {});
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(answered, 8000);
}

}  // namespace
