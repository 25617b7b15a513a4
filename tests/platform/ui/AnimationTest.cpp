/*
 * Tests transitionWithView against a manual clock. The animations block is expected to run at
 * once, and the transition is recorded on the view. The completion is expected exactly when the
 * full duration has passed: at 199 ms it has not run, and at 200 ms it runs once with finished
 * true. Zero, negative, NaN and infinite durations are expected to complete on the next drain of
 * the clock, never inside the call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

TEST(Transition, ValuesChangeAtOnceAndTheCompletionWaitsForTheDuration) {
    ManualClockScope clock;
    auto view = std::make_shared<View>();
    view->setAlpha(0);
    int completions = 0;
    transitionWithView(view, 0.2, animationCurveLinear, [&] { view->setAlpha(1); }, [&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    });
    EXPECT_EQ(view->alpha(), 1.0);
    ASSERT_TRUE(view->lastTransition());
    EXPECT_EQ(view->lastTransition()->options, 0x30000u);
    EXPECT_DOUBLE_EQ(view->lastTransition()->durationSeconds, 0.2);
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(completions, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(completions, 1);
}

TEST(Transition, DegenerateDurationsCompleteOnTheNextTurnNeverInline) {
    ManualClockScope clock;
    for (double duration : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        bool completed = false;
        // A null view and an empty animations block are accepted as well.
        transitionWithView(nullptr, duration, 0, {}, [&](bool) { completed = true; });
        EXPECT_FALSE(completed) << duration;
        // The drain runs what was queued, which is where each degenerate completion is expected.
        clock.drain();
        EXPECT_TRUE(completed) << duration;
    }
}

}  // namespace
