/*
 * Checks that ScrollView tells its delegate only when setContentOffset really moves the offset,
 * and that it holds the delegate weakly. A delegate that writes the offset from inside the
 * callback re-enters setContentOffset, and the change check is what ends that loop.
 */
#include <gtest/gtest.h>

#include "platform/ui/ScrollView.h"

namespace {

class CountingDelegate final : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView& scrollView) override {
        ++calls;
        // With pin set, the callback re-enters setContentOffset, so the change check is what stops
        // the recursion.
        if (pin) scrollView.setContentOffset({0, 0});
    }
    int calls = 0;
    bool pin = false;
};

TEST(ScrollView, TellsItsDelegateOfOffsetChangesOnly) {
    ScrollView scrollView(makeRect(0, 0, 100, 100));
    auto delegate = std::make_shared<CountingDelegate>();
    scrollView.setDelegate(delegate);
    scrollView.setContentOffset({0, 10});
    // The same offset a second time is no change, so it adds no call.
    scrollView.setContentOffset({0, 10});
    EXPECT_EQ(delegate->calls, 1);

    // A delegate that moves the offset back is told once more, and then the offset rests.
    delegate->pin = true;
    scrollView.setContentOffset({5, 5});
    EXPECT_EQ(scrollView.contentOffset(), (Point{0, 0}));
    // The count of 3 is the first move, the move to {5,5}, and the pin's move back to {0,0}; the
    // pin's nested set to {0,0} finds the offset unchanged and adds no fourth call.
    EXPECT_EQ(delegate->calls, 3);
}

TEST(ScrollView, HoldsItsDelegateWeakly) {
    ScrollView scrollView;
    auto delegate = std::make_shared<CountingDelegate>();
    scrollView.setDelegate(delegate);
    EXPECT_EQ(scrollView.delegate(), delegate);
    delegate.reset();
    EXPECT_EQ(scrollView.delegate(), nullptr);
    // The offset change finds an expired delegate and must not fail.
    scrollView.setContentOffset({1, 1});  // no delegate left to tell
    EXPECT_TRUE(scrollView.isScrollEnabled());
    scrollView.setContentInset({1, 2, 3, 4});
    EXPECT_EQ(scrollView.contentInset(), (EdgeInsets{1, 2, 3, 4}));
}

}  // namespace
