/*
 * Keeps the one shared application's state and delegate under a mutex and drives its life-cycle
 * moves. transition breaks a move into single steps through inactive. Each step stores the new
 * state, has the connected scenes follow it, then calls the matching delegate method and posts the
 * matching notification.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/WindowGeometry.h"

Application& Application::shared() {
    static Application application;
    return application;
}

ApplicationState Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::resetState(ApplicationState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

// Only the four neighbouring moves have a name. Any other pair still stores the state and updates
// the scenes, but tells no one. The state is stored before anyone is told, so the delegate and
// observers read the new state.
void Application::step(ApplicationState to) {
    ApplicationState from = applicationState();
    std::string name;
    if (from == ApplicationState::active && to == ApplicationState::inactive) name = UIApplicationWillResignActiveNotification;
    if (from == ApplicationState::inactive && to == ApplicationState::background) name = UIApplicationDidEnterBackgroundNotification;
    if (from == ApplicationState::background && to == ApplicationState::inactive) name = UIApplicationWillEnterForegroundNotification;
    if (from == ApplicationState::inactive && to == ApplicationState::active) name = UIApplicationDidBecomeActiveNotification;
    resetState(to);
    ConnectedScenes::shared().followApplicationState(to);
    if (name.empty()) return;
    // The delegate hears of the change first, then the observers.
    if (auto d = delegate()) {
        if (name == UIApplicationWillResignActiveNotification) d->applicationWillResignActive(*this);
        if (name == UIApplicationDidEnterBackgroundNotification) d->applicationDidEnterBackground(*this);
        if (name == UIApplicationWillEnterForegroundNotification) d->applicationWillEnterForeground(*this);
        if (name == UIApplicationDidBecomeActiveNotification) d->applicationDidBecomeActive(*this);
    }
    NotificationCenter::defaultCenter().post(name);
}

// Example: from background to active, the step to inactive calls will-enter-foreground and posts
// it, then the step to active calls did-become-active and posts it. From active to inactive only
// the first step runs, and asking for the current state does nothing.
void Application::transition(ApplicationState state) {
    ApplicationState current = applicationState();
    if (current == state) return;
    if (current != ApplicationState::inactive) step(ApplicationState::inactive);
    if (state != ApplicationState::inactive) step(state);
}

std::string applicationStateName(ApplicationState state) {
    switch (state) {
    case ApplicationState::active: return "active";
    case ApplicationState::inactive: return "inactive";
    case ApplicationState::background: return "background";
    }
    return "active";
}
