/*
 * Keeps a mutex-guarded list of registrations in the order they were added and matches posts
 * against it by exact name. post copies the matching registrations under the lock and calls them
 * after releasing it, so a handler may add or remove observers without blocking on the mutex. Each
 * copy shares its alive flag with the stored registration, so a removal made in between is seen
 * before the call. ObserverToken removes its block registration by token on reset, on
 * move-assignment and on destruction.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

// The handler always runs on the posting thread, and the pointer is only compared during removal,
// so one observer may register under several names.
void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler) {
    std::lock_guard lock(mutex_);
    registrations_.push_back({nextToken_++, observer, name, Delivery::postingThread,
                              std::make_shared<Handler>(std::move(handler)), std::make_shared<bool>(true)});
}

// Block registrations store a null observer, and the pointer overloads of removeObserver return at
// once on null, so only the token removes them.
NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Delivery delivery, Handler block) {
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    registrations_.push_back(
        {token, nullptr, name, delivery, std::make_shared<Handler>(std::move(block)), std::make_shared<bool>(true)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    // The shared flag is cleared before the erase, so copies already held by a post in progress or
    // by a queued main-queue task skip the handler.
    std::erase_if(registrations_, [&](Registration& r) {
        if (r.token != token) return false;
        *r.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](Registration& r) {
        if (r.observer != observer) return false;
        *r.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](Registration& r) {
        if (r.observer != observer || r.name != name) return false;
        *r.alive = false;
        return true;
    });
}

bool NotificationCenter::isAlive(const Registration& r) const {
    std::lock_guard lock(mutex_);
    return *r.alive;
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<Registration> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_)
            if (r.name == notification.name) targets.push_back(r);
    }
    for (const auto& r : targets) {
        if (!isAlive(r)) continue;
        if (r.delivery == Delivery::postingThread) {
            (*r.handler)(notification);
        } else {
            // The registration and notification are captured by value, which keeps the handler
            // alive after removal from the list; the flag is checked again when the task runs.
            MainQueue::shared().async([this, r, notification] {
                if (isAlive(r)) (*r.handler)(notification);
            });
        }
    }
}

void NotificationCenter::post(const std::string& name, std::any object, PlatformDictionary userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

// Counts every registration for the name, whatever its delivery or observer.
std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) { return r.name == name; }));
}

// This token's own registration is removed first, then the other's is taken over; the other is
// left empty, so its destructor removes nothing.
ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

void ObserverToken::reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}
