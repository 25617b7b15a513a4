/*
 * Tracks which pairs of jsName and event have a listener and sends events over the channel. Sends,
 * held events and replays all happen under one mutex, so they keep their order.
 */
#include "platform/bridge/EventRouter.h"

void EventRouter::emit(const std::string& jsName, const std::string& event, const BridgeObject& data,
                       bool keepUntilHeard) {
    std::lock_guard lock(mutex_);
    Key key{jsName, event};
    if (listeners_.count(key)) {
        channel_->sendEvent(jsName, event, data);
    } else if (keepUntilHeard) {
        // Held per key with no limit, until addListener for that key delivers them.
        held_[key].push_back(data);
    }
}

void EventRouter::addListener(const std::string& jsName, const std::string& event) {
    std::lock_guard lock(mutex_);
    Key key{jsName, event};
    listeners_.insert(key);
    // Extracting removes the held events, so each is delivered once, to the first listener only.
    auto held = held_.extract(key);
    if (held.empty()) return;
    for (const auto& data : held.mapped()) channel_->sendEvent(jsName, event, data);
}

void EventRouter::removeAllListeners(const std::string& jsName) {
    std::lock_guard lock(mutex_);
    // Only listeners are removed; events still held for that jsName stay held.
    std::erase_if(listeners_, [&](const Key& key) { return key.first == jsName; });
}

bool EventRouter::hasListeners(const std::string& jsName, const std::string& event) const {
    std::lock_guard lock(mutex_);
    return listeners_.count({jsName, event}) > 0;
}
