#pragma once
// Carries plugin events to the web page. An event nobody listens to is
// dropped, unless sent with keepUntilHeard: then it waits for the first
// listener of its name and is handed over, in order, when that one arrives.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/WebChannel.h"

class EventRouter {
public:
    explicit EventRouter(std::shared_ptr<WebChannel> channel) : channel_(std::move(channel)) {}

    void emit(const std::string& jsName, const std::string& event, const BridgeObject& data, bool keepUntilHeard);
    void addListener(const std::string& jsName, const std::string& event);
    void removeAllListeners(const std::string& jsName);
    bool hasListeners(const std::string& jsName, const std::string& event) const;

    WebChannel& channel() { return *channel_; }

private:
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex mutex_;  // guards listeners_ and held_; sending happens under it to keep order
    std::shared_ptr<WebChannel> channel_;
    std::set<Key> listeners_;
    std::map<Key, std::vector<BridgeObject>> held_;
};
