/*
 * Tests NotificationCenter delivery. Observers under a name are called in registration order:
 * posting-thread observers run inside post, and main-queue observers run only when the shared
 * MainQueue drains. An observer is removed by its owner pointer or by the returned token, may
 * remove itself while being called, and an ObserverToken removes its observer when it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

TEST(NotificationCenter, DeliversInRegistrationOrderOnTheAskedQueue) {
    NotificationCenter center;
    // The shared queue is reset and claimed by this thread, so main-queue deliveries wait for the
    // explicit drain below.
    MainQueue::shared().reset();
    MainQueue::shared().becomeMainThread();
    std::vector<std::string> seen;
    int owner = 0;
    center.addObserver(&owner, "n", [&](const Notification& n) { seen.push_back("selector " + std::any_cast<std::string>(n.object)); });
    auto onMain = center.addObserver("n", NotificationCenter::Delivery::mainQueue, [&](const Notification&) { seen.push_back("main"); });
    center.addObserver("n", NotificationCenter::Delivery::postingThread, [&](const Notification& n) {
        auto k = n.userInfo.find("k");
        seen.push_back("block " + std::to_string(k == n.userInfo.end() ? 0 : std::any_cast<int>(k->second)));
    });
    center.addObserver("other", NotificationCenter::Delivery::postingThread, [&](const Notification&) { seen.push_back("other"); });

    center.post("n", std::string("x"), {{"k", 5}});
    // The main-queue observer has not run yet, and the observer for other never matches the name
    // n.
    EXPECT_EQ(seen, (std::vector<std::string>{"selector x", "block 5"}));
    MainQueue::shared().drain();
    EXPECT_EQ(seen.back(), "main");

    // A main-queue delivery removed before it runs does not happen.
    seen.clear();
    center.post("n", std::string("y"));
    // Removing it after post but before the drain cancels the delivery already queued, and
    // removing by owner drops the owner-keyed observer.
    center.removeObserver(onMain);
    center.removeObserver(&owner);
    MainQueue::shared().drain();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "main"), 0);
    seen.clear();
    center.post("n", std::string("z"), {{"k", 1}});
    // Only the posting-thread block is left.
    EXPECT_EQ(seen, (std::vector<std::string>{"block 1"}));
}

TEST(NotificationCenter, AnObserverMayRemoveItselfWhileBeingCalled) {
    NotificationCenter center;
    int calls = 0;
    // Captured by reference, so the handler reads the token that addObserver returned.
    NotificationCenter::Token token = 0;
    token = center.addObserver("n", NotificationCenter::Delivery::postingThread, [&](const Notification&) {
        ++calls;
        center.removeObserver(token);
    });
    center.post("n");
    center.post("n");
    // The second post finds no observer.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(ObserverToken, RemovesItsObserverWhenDestroyed) {
    NotificationCenter center;
    {
        ObserverToken token(center, center.addObserver("n", NotificationCenter::Delivery::postingThread, [](const Notification&) {}));
        EXPECT_EQ(center.observerCount("n"), 1u);
    }
    EXPECT_EQ(center.observerCount("n"), 0u);
}

}  // namespace
