/*
 * Checks how EventRouter sends events to its channel, per plugin and event name. An event emitted
 * with true while nobody listens is held, and it is sent in emit order when its first listener is
 * added. One emitted with false is dropped.
 */
#include <gtest/gtest.h>

#include "platform/bridge/EventRouter.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

TEST(EventRouter, HeldEventsWaitForTheirFirstListenerInOrder) {
    auto channel = std::make_shared<RecordingChannel>();
    EventRouter router(channel);
    router.emit("App", "appUrlOpen", {{"n", 1}}, true);
    router.emit("App", "pause", {}, false);  // nobody listens: dropped
    router.emit("App", "appUrlOpen", {{"n", 2}}, true);
    EXPECT_TRUE(channel->sent().empty());

    router.addListener("App", "pause");
    EXPECT_TRUE(channel->sent().empty());
    router.addListener("App", "appUrlOpen");
    auto sent = channel->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data.at("n"), BridgeValue(1));
    EXPECT_EQ(sent[1].data.at("n"), BridgeValue(2));

    router.addListener("App", "appUrlOpen");  // a second listener gets nothing again
    EXPECT_EQ(channel->sent().size(), 2u);
}

// A listener counts only for its own plugin, so an emit from B reaches no one.
// removeAllListeners("A") stops A's later events.
TEST(EventRouter, ListenersArePerPlugin) {
    auto channel = std::make_shared<RecordingChannel>();
    EventRouter router(channel);
    router.addListener("A", "x");
    router.emit("B", "x", {}, false);
    router.emit("A", "x", {}, false);
    EXPECT_EQ(channel->sent().size(), 1u);
    router.removeAllListeners("A");
    router.emit("A", "x", {}, false);
    EXPECT_EQ(channel->sent().size(), 1u);
}

}  // namespace
