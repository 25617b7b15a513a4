#pragma once
// What the runtime sends to the web page besides call answers.

#include <functional>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"

class WebChannel {
public:
    virtual ~WebChannel() = default;
    virtual void sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) = 0;
    virtual void sendWindowEvent(const std::string& event, const std::optional<std::string>& data) = 0;
    virtual void evaluateScript(const std::string& script) = 0;
};
