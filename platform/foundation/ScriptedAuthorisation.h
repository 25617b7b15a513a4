#pragma once
// The app's authorisation for one protected service (camera, photo library),
// with the user's answer to the system prompt scripted by a test or the
// simulator.
//
// A request while the status is not determined shows the prompt: the
// scripted answer becomes the status and the reply carries it; with no answer
// scripted ("pending") the prompt stays up until one is given. A request once
// the status is determined shows nothing and replies with the status as it
// is. Replies run on a reply thread of the service's own, never inside the
// request. Every operation is safe from any thread.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/SerialQueue.h"

template <class Status>
class ScriptedAuthorisation {
public:
    using Reply = std::function<void(Status)>;

    ScriptedAuthorisation(Status notDetermined, Status defaultAnswer, const char* replyLabel)
        : notDetermined_(notDetermined), status_(notDetermined), answer_(defaultAnswer), replies_(replyLabel) {}
    ~ScriptedAuthorisation() {
        std::lock_guard lock(mutex_);
        waiting_.clear();  // prompts still up are never answered
    }
    ScriptedAuthorisation(const ScriptedAuthorisation&) = delete;
    ScriptedAuthorisation& operator=(const ScriptedAuthorisation&) = delete;

    Status status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    // As the user changing the setting: no prompt, no reply.
    void setStatus(Status status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    // nullopt: prompts wait. Setting an answer also answers the prompts that are up.
    void setAnswer(std::optional<Status> answer) {
        std::vector<Reply> answered;
        {
            std::lock_guard lock(mutex_);
            answer_ = answer;
            if (!answer || waiting_.empty()) return;
            if (status_ == notDetermined_) status_ = *answer;
            answered.swap(waiting_);
        }
        for (auto& reply : answered) deliver(std::move(reply), *answer);
    }
    std::optional<Status> answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    // Requests made so far, and the prompts among them still waiting for the user.
    std::size_t requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t waitingPrompts() const {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

    void request(Reply reply) {
        Status replyWith;
        {
            std::lock_guard lock(mutex_);
            ++requests_;
            if (status_ == notDetermined_) {
                if (!answer_) {
                    waiting_.push_back(std::move(reply));
                    return;
                }
                status_ = *answer_;
            }
            replyWith = status_;
        }
        deliver(std::move(reply), replyWith);
    }

    // Blocks until every reply queued so far has run (tests).
    void waitForReplies() { replies_.waitIdle(); }
    bool repliesIdle() const { return replies_.isIdle(); }

private:
    void deliver(Reply reply, Status status) {
        replies_.async([reply = std::move(reply), status] { reply(status); });
    }

    const Status notDetermined_;
    mutable std::mutex mutex_;  // guards every field below but replies_
    Status status_;
    std::optional<Status> answer_;
    std::vector<Reply> waiting_;
    std::size_t requests_ = 0;
    SerialQueue replies_;
};
