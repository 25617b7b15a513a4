#pragma once
// The process-wide notification centre: observers by name, posting with an
// object and user information.
//
// Delivery: observers of a name are called in the order they were added.
// Posting-thread observers run synchronously inside `post`; main-queue
// observers are queued on the main queue in that same order. An observer
// removed before its turn (even during a post in progress) is not called.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Platform dictionaries hold values of any type, as the platform's do.
using PlatformDictionary = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::any object;
    PlatformDictionary userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;
    enum class Delivery { postingThread, mainQueue };

    static NotificationCenter& defaultCenter();

    // Selector style: `observer` only identifies the registration for removal.
    void addObserver(const void* observer, const std::string& name, Handler handler);
    // Block style: the returned token removes it.
    Token addObserver(const std::string& name, Delivery delivery, Handler block);

    void removeObserver(Token token);
    // Removes every registration made for `observer`.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);

    void post(const Notification& notification);
    void post(const std::string& name, std::any object = {}, PlatformDictionary userInfo = {});

    std::size_t observerCount(const std::string& name) const;

private:
    struct Registration {
        Token token;
        const void* observer;
        std::string name;
        Delivery delivery;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;  // cleared on removal, read under mutex_
    };

    mutable std::mutex mutex_;  // guards registrations_ and nextToken_
    std::vector<Registration> registrations_;
    Token nextToken_ = 1;

    bool isAlive(const Registration& r) const;
};

// Removes a block observer when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(NotificationCenter& center, NotificationCenter::Token token) : center_(&center), token_(token) {}
    ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};
