#pragma once
// A call sink for benchmarks that keeps only how each call was answered: the
// answer itself is read where it is given and never copied, as the
// transport writes it out and lets it go.

#include <mutex>
#include <string>

#include "platform/bridge/BridgeCall.h"

class AnswerKindSink final : public BridgeCallSink {
public:
    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        std::lock_guard lock(mutex_);
        ++count_;
        resolved_ = answer.kind == BridgeCallAnswer::Kind::resolved;
        if (!resolved_) message_ = answer.message;
    }

    // Exactly one answer, and it resolved.
    bool resolvedOnce() const {
        std::lock_guard lock(mutex_);
        return count_ == 1 && resolved_;
    }
    std::string message() const {
        std::lock_guard lock(mutex_);
        return count_ == 0 ? "no answer" : message_;
    }

private:
    mutable std::mutex mutex_;  // answers may come from a call thread
    int count_ = 0;
    bool resolved_ = false;
    std::string message_;
};
