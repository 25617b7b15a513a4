#pragma once
// The shared application: its state and the life-cycle notifications, posted
// on the main thread in the platform's order.

#include <memory>
#include <mutex>
#include <string>

enum class ApplicationState { active, inactive, background };

inline const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class ApplicationDelegate;

class Application {
public:
    static Application& shared();

    ApplicationState applicationState() const;
    // Moves to `state`, posting what the platform posts on the way:
    // active → inactive: will resign active; inactive → background: did enter
    // background; background → inactive: will enter foreground; inactive →
    // active: did become active. Longer moves pass through inactive.
    void transition(ApplicationState state);
    // Sets the state without notifications (start-up and tests).
    void resetState(ApplicationState state);

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    std::shared_ptr<ApplicationDelegate> delegate() const;

private:
    void step(ApplicationState to);

    mutable std::mutex mutex_;  // guards state_ and delegate_
    ApplicationState state_ = ApplicationState::active;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

std::string applicationStateName(ApplicationState state);
