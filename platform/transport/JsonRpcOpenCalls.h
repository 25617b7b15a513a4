#pragma once
// The plugin calls the transport has handed out and not yet seen answered,
// so that none is left without its answer when no further input can come.
//
// A call is held weakly: the plugin owns it. Ending a call answers it through
// the call itself when it is still there (`BridgeCall::end`: its last answer
// in one step, so a later answer of the plugin never goes out and nothing
// reopens it), or straight through its reply when the plugin let it go
// unanswered.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bridge/BridgeCall.h"

class JsonRpcOpenCalls : public std::enable_shared_from_this<JsonRpcOpenCalls> {
public:
    // Answers the request with an error when its call is gone. It must drop
    // the answer when the call's final one went out meanwhile: a call can end
    // between its last answer and the `answered` that follows it.
    using AnswerUnanswered = std::function<void(const std::string& message)>;
    using Key = std::uint64_t;

    // Keeps `call` until `answered(key)` says its final answer went out.
    Key add(const CallPtr& call, AnswerUnanswered answerUnanswered);
    void answered(Key key);
    std::size_t count() const;

    // Ends every call still open with a rejection carrying `message` (a call
    // kept open gets it as its final answer); returns how many were ended.
    std::size_t endAll(const std::string& message);

private:
    struct Open {
        std::weak_ptr<BridgeCall> call;
        AnswerUnanswered answerUnanswered;
    };

    mutable std::mutex mutex_;  // guards open_ and nextKey_
    std::map<Key, Open> open_;
    Key nextKey_ = 1;
};
