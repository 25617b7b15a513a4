/*
 * Reads typed options from the call's object and sends every answer through one private answer
 * method. That method decides under the call's lock whether the answer is the last, then hands it
 * to the sink. answerOrder_ is held from that decision through delivery, so concurrent answers
 * reach the sink in the order they were decided. mutex_ guards only the keep-open and finished
 * flags, so the state queries don't wait on a delivery in progress. release and end force their
 * answer to be the last.
 */
#include "platform/bridge/BridgeCall.h"

#include "platform/bridge/BridgeLog.h"

#include <cmath>
#include <limits>

BridgeCall::BridgeCall(std::string callId, std::string methodName, BridgeObject options,
                       std::shared_ptr<BridgeCallSink> sink)
    : callId_(std::move(callId)), methodName_(std::move(methodName)), options_(std::move(options)), sink_(std::move(sink)) {}

std::optional<std::string> BridgeCall::stringOption(const std::string& key) const {
    if (auto* v = findValue(options_, key); v && v->isString()) return *v->getString();
    return std::nullopt;
}
std::string BridgeCall::stringOption(const std::string& key, const std::string& fallback) const {
    return stringOption(key).value_or(fallback);
}
bool BridgeCall::hasNonTextOption(const std::string& key) const {
    const auto* v = findValue(options_, key);
    // For example, {"k": 5} gives true, while {"k": null}, {"k": "x"} and a missing key give
    // false.
    return v && !v->isString() && !v->isNull();
}
std::optional<bool> BridgeCall::boolOption(const std::string& key) const {
    // Unlike the string, array and object readers, the scalar readers leave the type check to the
    // value's own accessor.
    if (auto* v = findValue(options_, key)) return v->getBool();
    return std::nullopt;
}
bool BridgeCall::boolOption(const std::string& key, bool fallback) const { return boolOption(key).value_or(fallback); }
std::optional<std::int64_t> BridgeCall::intOption(const std::string& key) const {
    if (auto* v = findValue(options_, key)) return v->asInteger();
    return std::nullopt;
}
std::int64_t BridgeCall::intOption(const std::string& key, std::int64_t fallback) const {
    return intOption(key).value_or(fallback);
}
std::optional<double> BridgeCall::doubleOption(const std::string& key) const {
    if (auto* v = findValue(options_, key)) return v->asDouble();
    return std::nullopt;
}
double BridgeCall::doubleOption(const std::string& key, double fallback) const {
    return doubleOption(key).value_or(fallback);
}
std::optional<float> BridgeCall::floatOption(const std::string& key) const {
    if (auto* v = findValue(options_, key)) return v->asFloat();
    return std::nullopt;
}
float BridgeCall::floatOption(const std::string& key, float fallback) const { return floatOption(key).value_or(fallback); }
std::optional<BridgeArray> BridgeCall::arrayOption(const std::string& key) const {
    if (auto* v = findValue(options_, key); v && v->isArray()) return *v->getArray();
    return std::nullopt;
}
BridgeArray BridgeCall::arrayOption(const std::string& key, const BridgeArray& fallback) const {
    return arrayOption(key).value_or(fallback);
}
std::optional<BridgeObject> BridgeCall::objectOption(const std::string& key) const {
    if (auto* v = findValue(options_, key); v && v->isObject()) return *v->getObject();
    return std::nullopt;
}
BridgeObject BridgeCall::objectOption(const std::string& key, const BridgeObject& fallback) const {
    return objectOption(key).value_or(fallback);
}

// The last field, the final flag, is recomputed in answer before delivery, so its value here has
// no effect.
void BridgeCall::resolve() { answer({BridgeCallAnswer::Kind::resolved, std::nullopt, {}, {}, {}, true}); }

void BridgeCall::resolve(BridgeObject data) {
    answer({BridgeCallAnswer::Kind::resolved, std::move(data), {}, {}, {}, true});
}

void BridgeCall::reject(const std::string& message, std::optional<std::string> code, std::optional<std::string> error,
                        std::optional<BridgeObject> data) {
    answer({BridgeCallAnswer::Kind::rejected, std::move(data), message, std::move(code), std::move(error), true});
}

void BridgeCall::rejectUnimplemented(std::optional<std::string> message) {
    // Without a message, the shared kNotImplementedMessage text is sent.
    answer({BridgeCallAnswer::Kind::unimplemented, std::nullopt, message.value_or(kNotImplementedMessage), {}, {}, true});
}

void BridgeCall::setKeepOpen(bool keepOpen) {
    std::lock_guard lock(mutex_);
    // Once the call is finished, keepOpen_ stays false, so a late setKeepOpen(true) can't turn a
    // later answer into a repeat.
    if (!finished_) keepOpen_ = keepOpen;
}

bool BridgeCall::isKeptOpen() const {
    std::lock_guard lock(mutex_);
    return keepOpen_;
}

bool BridgeCall::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// This is a forced last answer. If the call is already finished it returns without logging,
// because last is set.
void BridgeCall::release() { answer({BridgeCallAnswer::Kind::resolved, std::nullopt, {}, {}, {}, true}, true); }

bool BridgeCall::end(const std::string& message) {
    return answer({BridgeCallAnswer::Kind::rejected, std::nullopt, message, {}, {}, true}, true);
}

bool BridgeCall::answer(BridgeCallAnswer answer, bool last) {
    // Held through delivery: answers from several threads go out in the order
    // they were taken, so no repeat answer can follow the last one.
    std::lock_guard order(answerOrder_);
    {
        // The lock order is answerOrder_ then mutex_. mutex_ is released before delivery, so a
        // sink that calls isFinished or setKeepOpen on this thread does not deadlock.
        std::lock_guard lock(mutex_);
        if (finished_) {
            // An ending (release, end of input) that finds the call answered is expected.
            if (!last) BridgeLog({"Dropped a second answer to call", callId_, "(" + methodName_ + ")"});
            return false;
        }
        // With keepOpen_ true and last false, the answer goes out as a repeat and the call stays
        // open. With keepOpen_ false, or for release and end, the answer is final and closes the
        // call for good.
        answer.final = last || !keepOpen_;
        if (answer.final) {
            finished_ = true;
            keepOpen_ = false;
        }
    }
    // Delivery runs under answerOrder_ only. A call without a sink is still marked finished, and
    // the method still returns true.
    if (sink_) sink_->deliver(*this, answer);
    return true;
}
