#pragma once
// The user-notification centre: the user's permission (settings and
// authorisation requests) and the notifications delivered to the app.
//
// Threads: every request may come from any thread. Requests are served in
// order on the centre's own worker thread, where the completions run (as the
// platform's do, on a queue of its own); removals go the same way, so a later
// request sees them done.
//
// The simulated system's side (`setAuthorizationStatus`, `setAuthorizationAnswer`,
// `setAuthorizationError`, `deliver`) is set by the simulator and by tests.
// An authorisation request with an error set fails with that error and
// changes nothing; else, while the status is not determined, the user is
// asked and answers as set (granting by default), and the status becomes
// authorised or denied; once determined, the request grants exactly when the
// status is authorised, provisional or ephemeral, without asking.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/SerialQueue.h"
#include "platform/notifications/UserNotification.h"

class UserNotificationCenter {
public:
    using SettingsCompletion = std::function<void(NotificationSettings)>;
    using AuthorizationCompletion = std::function<void(bool granted, std::optional<NotificationError> error)>;
    using DeliveredCompletion = std::function<void(std::vector<UserNotification>)>;

    UserNotificationCenter();
    static UserNotificationCenter& current();

    void getNotificationSettings(SettingsCompletion completion);
    void requestAuthorization(unsigned options, AuthorizationCompletion completion);
    // The delivered notifications, oldest first.
    void getDeliveredNotifications(DeliveredCompletion completion);
    // Identifiers that match nothing are passed over.
    void removeDeliveredNotifications(std::vector<std::string> identifiers);
    void removeAllDeliveredNotifications();

    // The simulated system's side.
    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    bool authorizationAnswer() const;
    void setAuthorizationAnswer(bool grant);
    std::optional<std::string> authorizationError() const;
    void setAuthorizationError(std::optional<std::string> description);
    // Delivers a notification; one with the identifier of a delivered one replaces it (and becomes the newest).
    void deliver(UserNotification notification);
    std::vector<UserNotification> delivered() const;
    // The options of every authorisation request so far, in order.
    std::vector<unsigned> authorizationRequests() const;

    // Blocks until every request made so far has been served (tests, the simulator).
    void waitUntilIdle();
    // Not determined, granting, no error, nothing delivered, no requests (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards the fields below (read by the worker and by callers)
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
    bool grant_ = true;
    std::optional<std::string> error_;
    std::vector<UserNotification> delivered_;
    std::vector<unsigned> requests_;

    SerialQueue worker_{"user-notification-centre"};  // last: stops before the fields go
};
