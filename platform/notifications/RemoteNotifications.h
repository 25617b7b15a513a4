#pragma once
// The application object's side of push notifications: registration for
// remote notifications and the app icon's badge number.
//
// Like the platform's, these must be called on the main thread: a call from
// another thread is refused (nothing changes) with a line in the system log.
//
// The system's answer to a registration reaches the app later through the
// runtime's notifications hostRemoteRegistrationSucceeded, whose object is
// the device token (`std::vector<std::uint8_t>`, or `std::string` as some
// systems give it), and hostRemoteRegistrationFailed, whose object is the
// `NotificationError` (see platform/bridge/HostNotifications.h); the
// simulator posts them.

#include <mutex>

class RemoteNotifications {
public:
    static RemoteNotifications& shared();

    void registerForRemoteNotifications();
    void unregisterForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    // How often registration was asked for.
    int registrationRequests() const;

    long long applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(long long number);

    // Not registered, no requests, badge 0 (tests).
    void reset();

private:
    bool onMainThread(const char* operation) const;

    mutable std::mutex mutex_;  // guards the fields below
    bool registered_ = false;
    int registrationRequests_ = 0;
    long long badge_ = 0;
};
