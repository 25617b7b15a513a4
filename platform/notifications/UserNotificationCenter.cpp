/*
 * Each public request queues a lambda on the serial worker; the lambda reads or changes the shared
 * fields under the mutex and calls its completion after releasing it. The simulated system's
 * setters and readers act directly on the caller's thread under the same mutex. Because the worker
 * serves lambdas in order, a removal queued before a later request is done when that request runs.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include <algorithm>

UserNotificationCenter::UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::current() {
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::getNotificationSettings(SettingsCompletion completion) {
    worker_.async([this, completion = std::move(completion)] {
        // authorizationStatus takes the mutex itself, so the lambda holds no lock here.
        NotificationSettings settings{authorizationStatus()};
        if (completion) completion(settings);
    });
}

void UserNotificationCenter::requestAuthorization(unsigned options, AuthorizationCompletion completion) {
    worker_.async([this, options, completion = std::move(completion)] {
        bool granted = false;
        std::optional<NotificationError> error;
        {
            std::lock_guard lock(mutex_);
            // The options are recorded before any outcome is decided, so a request that fails with
            // an error is still listed.
            requests_.push_back(options);
            if (error_) {
                // An error leaves the status untouched, so a later request without an error still
                // asks the user.
                error = NotificationError{*error_};
            } else if (status_ == AuthorizationStatus::notDetermined) {
                granted = grant_;
                // For example, with the status not determined and the answer set to false, the
                // request is denied and the status becomes denied; a later request then gets false
                // without asking.
                status_ = grant_ ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
            } else {
                // A provisional or ephemeral status counts as granted, just like authorized.
                granted = status_ != AuthorizationStatus::denied;
            }
        }
        // The completion runs outside the lock, so it may call back into the centre's locking
        // methods without deadlocking.
        if (completion) completion(granted, error);
    });
}

void UserNotificationCenter::getDeliveredNotifications(DeliveredCompletion completion) {
    worker_.async([this, completion = std::move(completion)] {
        // The list is a copy taken under the mutex, so the completion can keep it while deliveries
        // go on.
        auto list = delivered();
        if (completion) completion(std::move(list));
    });
}

void UserNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    worker_.async([this, identifiers = std::move(identifiers)] {
        std::lock_guard lock(mutex_);
        // Only delivered entries are erased, so identifiers that match nothing simply have no
        // effect.
        std::erase_if(delivered_, [&](const UserNotification& n) {
            return std::find(identifiers.begin(), identifiers.end(), n.request.identifier) != identifiers.end();
        });
    });
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    worker_.async([this] {
        std::lock_guard lock(mutex_);
        delivered_.clear();
    });
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

bool UserNotificationCenter::authorizationAnswer() const {
    std::lock_guard lock(mutex_);
    return grant_;
}

void UserNotificationCenter::setAuthorizationAnswer(bool grant) {
    std::lock_guard lock(mutex_);
    grant_ = grant;
}

std::optional<std::string> UserNotificationCenter::authorizationError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void UserNotificationCenter::setAuthorizationError(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    error_ = std::move(description);
}

void UserNotificationCenter::deliver(UserNotification notification) {
    std::lock_guard lock(mutex_);
    // Removing any entry with the same identifier first makes the new one the newest. For example,
    // with A and B delivered, delivering a new A leaves B followed by the new A.
    std::erase_if(delivered_, [&](const UserNotification& n) {
        return n.request.identifier == notification.request.identifier;
    });
    delivered_.push_back(std::move(notification));
}

std::vector<UserNotification> UserNotificationCenter::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<unsigned> UserNotificationCenter::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void UserNotificationCenter::waitUntilIdle() { worker_.waitIdle(); }

void UserNotificationCenter::reset() {
    // Waiting first lets requests that are already queued finish before the fields are cleared
    // under them.
    worker_.waitIdle();
    std::lock_guard lock(mutex_);
    status_ = AuthorizationStatus::notDetermined;
    grant_ = true;
    error_.reset();
    delivered_.clear();
    requests_.clear();
}
