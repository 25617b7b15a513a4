/*
 * Holds the process-wide registration flag, request count and badge under one mutex. The three
 * mutating calls first check for the main thread; from any other thread they log and return with
 * nothing changed. Reads and reset are served from any thread.
 */
#include "platform/notifications/RemoteNotifications.h"

#include <string>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SystemLog.h"

RemoteNotifications& RemoteNotifications::shared() {
    // A function-local static is created on first use, and C++ makes that creation thread-safe.
    static RemoteNotifications notifications;
    return notifications;
}

bool RemoteNotifications::onMainThread(const char* operation) const {
    if (MainQueue::shared().isMainThread()) return true;
    // The log line names the refused operation.
    SystemLog(std::string("Main thread checker: ") + operation + " must be used from the main thread only");
    return false;
}

void RemoteNotifications::registerForRemoteNotifications() {
    if (!onMainThread("registerForRemoteNotifications")) return;
    std::lock_guard lock(mutex_);
    registered_ = true;
    // Every request is counted, even one made while already registered; unregistering leaves the
    // count alone.
    ++registrationRequests_;
}

void RemoteNotifications::unregisterForRemoteNotifications() {
    if (!onMainThread("unregisterForRemoteNotifications")) return;
    std::lock_guard lock(mutex_);
    registered_ = false;
}

bool RemoteNotifications::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

int RemoteNotifications::registrationRequests() const {
    std::lock_guard lock(mutex_);
    return registrationRequests_;
}

long long RemoteNotifications::applicationIconBadgeNumber() const {
    std::lock_guard lock(mutex_);
    return badge_;
}

void RemoteNotifications::setApplicationIconBadgeNumber(long long number) {
    if (!onMainThread("setApplicationIconBadgeNumber")) return;
    std::lock_guard lock(mutex_);
    badge_ = number;
}

void RemoteNotifications::reset() {
    std::lock_guard lock(mutex_);
    registered_ = false;
    registrationRequests_ = 0;
    badge_ = 0;
}
