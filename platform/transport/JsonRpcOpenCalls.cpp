#include "platform/transport/JsonRpcOpenCalls.h"

#include <utility>
#include <vector>

JsonRpcOpenCalls::Key JsonRpcOpenCalls::add(const CallPtr& call, AnswerUnanswered answerUnanswered) {
    std::lock_guard lock(mutex_);
    Key key = nextKey_++;
    open_.emplace(key, Open{call, std::move(answerUnanswered)});
    return key;
}

void JsonRpcOpenCalls::answered(Key key) {
    std::lock_guard lock(mutex_);
    open_.erase(key);
}

std::size_t JsonRpcOpenCalls::count() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

std::size_t JsonRpcOpenCalls::endAll(const std::string& message) {
    std::map<Key, Open> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(open_);
    }
    // Answered outside the lock: each answer reports back through `answered`.
    for (auto& [key, open] : ending) {
        // In one step: a plugin thread answering meanwhile can't reopen the call.
        if (CallPtr call = open.call.lock()) {
            call->end(message);
        } else if (open.answerUnanswered) {
            open.answerUnanswered(message);
        }
    }
    return ending.size();
}
