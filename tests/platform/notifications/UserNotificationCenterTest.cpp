/*
 * Tests a notification center and the shared remote-notification object through their public
 * calls. Each completion-based call is turned into a blocking one with a std::promise:
 * requestAuthorization collects the grant, the error text and the thread the completion ran on,
 * and deliveredIds collects the identifiers of delivered notifications. Authorization is checked
 * case by case after a reset, delivered notifications for order and removal, and remote
 * registration and the badge for being refused off the main thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UserNotificationCenter.h"

namespace {

// thread records which thread ran the completion.
struct AuthorizationAnswer {
    bool granted = false;
    std::optional<std::string> error;
    std::thread::id thread;
};

// Blocks on the future until the completion sets it. The default 7 is passed on as the options,
// and the test expects it recorded as the only authorization request.
AuthorizationAnswer requestAuthorization(UserNotificationCenter& center, unsigned options = 7) {
    std::promise<AuthorizationAnswer> answer;
    center.requestAuthorization(options, [&](bool granted, std::optional<NotificationError> error) {
        // Only the error's localized text is kept, so cases can compare it with a plain string.
        answer.set_value({granted, error ? std::optional(error->localizedDescription) : std::nullopt,
                          std::this_thread::get_id()});
    });
    return answer.get_future().get();
}

std::vector<std::string> deliveredIds(UserNotificationCenter& center) {
    std::promise<std::vector<std::string>> ids;
    center.getDeliveredNotifications([&](std::vector<UserNotification> list) {
        std::vector<std::string> out;
        for (const auto& n : list) out.push_back(n.request.identifier);
        ids.set_value(out);
    });
    return ids.get_future().get();
}

// Builds a notification whose request has the given identifier and value-initialized content.
UserNotification notification(const std::string& id) { return {NotificationRequest{id, {}}}; }

TEST(UserNotificationCenterAuthorization, AnswersByStatusAnswerAndError) {
    using S = AuthorizationStatus;
    struct Case {
        const char* name;
        S status;
        bool grant;
        std::optional<std::string> error;
        bool granted;
        S statusAfter;
    } cases[] = {
        {"asked, grants", S::notDetermined, true, {}, true, S::authorized},
        {"asked, refuses", S::notDetermined, false, {}, false, S::denied},
        {"denied before", S::denied, true, {}, false, S::denied},
        {"provisional", S::provisional, false, {}, true, S::provisional},
        {"ephemeral", S::ephemeral, false, {}, true, S::ephemeral},
        {"error", S::notDetermined, true, "The operation couldn't be completed", false, S::notDetermined},
    };
    UserNotificationCenter center;
    for (const auto& c : cases) {
        // The reset before each case leaves authorizationRequests holding only that case's
        // request.
        center.reset();
        center.setAuthorizationStatus(c.status);
        center.setAuthorizationAnswer(c.grant);
        center.setAuthorizationError(c.error);
        auto answer = requestAuthorization(center, 7);
        EXPECT_EQ(answer.granted, c.granted) << c.name;
        EXPECT_EQ(answer.error, c.error) << c.name;
        // Completions are expected to run on a thread other than the caller's.
        EXPECT_NE(answer.thread, std::this_thread::get_id()) << c.name << ": completions run on the worker";
        EXPECT_EQ(center.authorizationStatus(), c.statusAfter) << c.name;
        EXPECT_EQ(center.authorizationRequests(), std::vector<unsigned>{7}) << c.name;
    }
}

TEST(UserNotificationCenterDelivered, RemovalsAreServedInOrderWithTheRequests) {
    UserNotificationCenter center;
    center.deliver(notification("a"));
    center.deliver(notification("b"));
    center.deliver(notification("c"));
    center.deliver(notification("a"));  // replaces the older one and becomes the newest
    EXPECT_EQ(deliveredIds(center), (std::vector<std::string>{"b", "c", "a"}));
    // The empty and unknown identifiers are ignored, so only c is removed.
    center.removeDeliveredNotifications({"c", "", "unknown"});
    EXPECT_EQ(deliveredIds(center), (std::vector<std::string>{"b", "a"}));
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(deliveredIds(center).empty());
}

TEST(RemoteNotificationsStandIn, RegistrationAndBadgeWorkOnTheMainThreadOnly) {
    // The test thread is made the main thread, so the spawned thread's calls count as off the main
    // thread; they are only logged and change nothing.
    MainQueue::shared().becomeMainThread();
    auto& remote = RemoteNotifications::shared();
    remote.reset();
    std::vector<std::string> logged;
    // Log lines are captured for the check below, and the earlier sink is put back afterwards.
    auto previous = setSystemLogSink([&](const std::string& line) { logged.push_back(line); });
    std::thread([&] {
        remote.registerForRemoteNotifications();
        remote.setApplicationIconBadgeNumber(4);
    }).join();
    setSystemLogSink(previous);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Main thread checker: registerForRemoteNotifications must be used from the main thread only",
                          "Main thread checker: setApplicationIconBadgeNumber must be used from the main thread only"}));
    EXPECT_FALSE(remote.isRegisteredForRemoteNotifications());
    EXPECT_EQ(remote.registrationRequests(), 0);
    EXPECT_EQ(remote.applicationIconBadgeNumber(), 0);

    remote.registerForRemoteNotifications();
    remote.setApplicationIconBadgeNumber(4);
    EXPECT_TRUE(remote.isRegisteredForRemoteNotifications());
    EXPECT_EQ(remote.registrationRequests(), 1);
    EXPECT_EQ(remote.applicationIconBadgeNumber(), 4);
    remote.unregisterForRemoteNotifications();
    EXPECT_FALSE(remote.isRegisteredForRemoteNotifications());
    // The object is shared, so reset clears the state it would otherwise keep past this test.
    remote.reset();
}

}  // namespace
