/*
 * Checks that a WeakSelf built with its owner's this gives copyable handles that lock to the owner
 * while it lives and to null after it is gone, and that an unset handle tests false.
 */
#include "platform/bridge/WeakSelf.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
struct Owner {
    int value = 7;
    WeakSelf<Owner> weakSelf{this};
};
}  // namespace

TEST(WeakSelf, HandlesReachTheOwnerWhileItLivesAndNothingAfterwards) {
    std::optional<Owner> owner(std::in_place);
    auto handle = owner->weakSelf.handle();
    auto copy = handle;
    ASSERT_EQ(handle.lock(), &*owner);
    EXPECT_EQ(copy.lock()->value, 7);
    owner.reset();
    EXPECT_EQ(handle.lock(), nullptr);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(WeakSelf<Owner>::Handle{});
}
