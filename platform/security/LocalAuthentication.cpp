/*
 * Simulates the platform's biometric sensor behind each LAContext. A BiometricDevice keeps the
 * scripted state under its mutex, works out whether a policy can be evaluated and records every
 * evaluation. It then answers the evaluation at once, or parks it in the waiting list until
 * setAnswer or setAvailable(false) releases it. Replies never run inline: deliver posts them onto
 * the device's serial reply queue, and every caller does so after releasing the mutex.
 * Default-constructed contexts bind to a process-wide current device that is created on first use.
 */
#include "platform/security/LocalAuthentication.h"

namespace {

std::mutex currentDeviceMutex;  // guards currentDevice
std::shared_ptr<BiometricDevice> currentDevice;

}  // namespace

// Codes without a case get a generic text naming the number; for example, 7 gives "Authentication
// failed with code 7."
std::string laErrorDescription(int code) {
    switch (code) {
    case LAErrorCode::authenticationFailed: return "Application retry limit exceeded.";
    case LAErrorCode::userCancel: return "Canceled by user.";
    case LAErrorCode::userFallback: return "Fallback authentication mechanism selected.";
    case LAErrorCode::systemCancel: return "Canceled by system.";
    case LAErrorCode::passcodeNotSet: return "Passcode not set.";
    case LAErrorCode::biometryNotAvailable: return "Biometry is not available on this device.";
    case LAErrorCode::biometryNotEnrolled: return "No identities are enrolled.";
    case LAErrorCode::biometryLockout: return "Biometry is locked out.";
    case LAErrorCode::appCancel: return "Canceled by application.";
    case LAErrorCode::invalidContext: return "Invalid context.";
    case LAErrorCode::notInteractive: return "Interaction not allowed.";
    default: return "Authentication failed with code " + std::to_string(code) + ".";
    }
}

LAError laError(int code) { return LAError{code, laErrorDescription(code)}; }

BiometricDevice::BiometricDevice() = default;

// Clearing under the lock destroys the waiting replies without ever calling them.
BiometricDevice::~BiometricDevice() {
    std::lock_guard lock(mutex_);
    waiting_.clear();
}

std::shared_ptr<BiometricDevice> BiometricDevice::current() {
    std::lock_guard lock(currentDeviceMutex);
    // Created on first use under the mutex, so concurrent first calls share one device; after
    // setCurrent(nullptr) the next call creates a fresh default device.
    if (!currentDevice) currentDevice = std::make_shared<BiometricDevice>();
    return currentDevice;
}

void BiometricDevice::setCurrent(std::shared_ptr<BiometricDevice> device) {
    std::lock_guard lock(currentDeviceMutex);
    currentDevice = std::move(device);
}

void BiometricDevice::setAvailable(bool available) {
    std::vector<Reply> refused;
    {
        std::lock_guard lock(mutex_);
        available_ = available;
        if (!available) {
            // Only prompts of the biometrics-only policy are taken out, and their replies are
            // moved into a local list so they are delivered once the lock is dropped.
            std::erase_if(waiting_, [&](Waiting& prompt) {
                if (prompt.policy != LAPolicy::deviceOwnerAuthenticationWithBiometrics) return false;
                refused.push_back(std::move(prompt.reply));
                return true;
            });
        }
    }
    // A sensor that goes away ends the biometric prompts that were up; the passcode stays.
    for (auto& reply : refused) deliver(std::move(reply), BiometricAnswer::fail(LAErrorCode::biometryNotAvailable));
}

void BiometricDevice::setBiometryType(BiometryType type) {
    std::lock_guard lock(mutex_);
    type_ = type;
}

void BiometricDevice::setDeviceSecure(bool secure) {
    std::lock_guard lock(mutex_);
    deviceSecure_ = secure;
}

void BiometricDevice::setCanEvaluateError(std::optional<LAError> error) {
    std::lock_guard lock(mutex_);
    canEvaluateError_ = std::move(error);
}

void BiometricDevice::setAnswer(std::optional<BiometricAnswer> answer) {
    std::vector<Waiting> answered;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the waiting list in one step under the lock, while a null answer leaves
        // the prompts waiting; every released prompt gets the same answer whatever its policy.
        answer_ = answer;
        if (answer) answered.swap(waiting_);
    }
    for (auto& prompt : answered) deliver(std::move(prompt.reply), *answer);
}

bool BiometricDevice::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

BiometryType BiometricDevice::biometryType() const {
    std::lock_guard lock(mutex_);
    return type_;
}

bool BiometricDevice::isDeviceSecure() const {
    std::lock_guard lock(mutex_);
    return deviceSecure_;
}

std::optional<LAError> BiometricDevice::canEvaluateError() const {
    std::lock_guard lock(mutex_);
    return canEvaluateError_;
}

std::optional<BiometricAnswer> BiometricDevice::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

std::size_t BiometricDevice::pendingEvaluations() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::vector<LAEvaluation> BiometricDevice::evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
}

std::optional<LAEvaluation> BiometricDevice::lastEvaluation() const {
    std::lock_guard lock(mutex_);
    if (evaluations_.empty()) return std::nullopt;
    return evaluations_.back();
}

std::vector<std::string> BiometricDevice::evaluatedReasons() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> reasons;
    reasons.reserve(evaluations_.size());
    for (const auto& evaluation : evaluations_) reasons.push_back(evaluation.localizedReason);
    return reasons;
}

void BiometricDevice::waitForReplies() { replies_.waitIdle(); }

std::optional<LAError> BiometricDevice::canEvaluate(LAPolicy policy) const {
    std::lock_guard lock(mutex_);
    return canEvaluateLocked(policy);
}

// Callers hold mutex_. The device-owner policy looks only at the passcode. For the biometrics-only
// policy, the scripted error wins, and an unavailable or absent sensor is reported before a
// missing passcode: no sensor and no passcode gives biometryNotAvailable.
std::optional<LAError> BiometricDevice::canEvaluateLocked(LAPolicy policy) const {
    if (policy == LAPolicy::deviceOwnerAuthentication) {
        if (deviceSecure_) return std::nullopt;
        return laError(LAErrorCode::passcodeNotSet);
    }
    if (canEvaluateError_) return canEvaluateError_;
    if (!available_ || type_ == BiometryType::none) return laError(LAErrorCode::biometryNotAvailable);
    if (!deviceSecure_) return laError(LAErrorCode::passcodeNotSet);
    return std::nullopt;
}

void BiometricDevice::evaluate(LAEvaluation evaluation, Reply reply) {
    std::optional<BiometricAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        const auto policy = evaluation.policy;
        auto refusal = canEvaluateLocked(policy);
        // Every evaluation is recorded, refused ones included, before the answer is chosen.
        evaluations_.push_back(std::move(evaluation));
        if (refusal) answer = BiometricAnswer::fail(std::move(*refusal));
        else if (answer_) answer = answer_;
        else {
            // With no answer scripted, the prompt waits together with its policy so that
            // setAvailable(false) can pick out the biometric ones; the early return skips
            // delivery.
            waiting_.push_back({policy, std::move(reply)});
            return;
        }
    }
    deliver(std::move(reply), *answer);
}

void BiometricDevice::deliver(Reply reply, const BiometricAnswer& answer) {
    // The reply and the answer are captured by value so the task outlives this call; a failure
    // passes its error, a success passes none.
    replies_.async([reply = std::move(reply), answer] {
        if (answer.success) reply(true, std::nullopt);
        else reply(false, answer.error);
    });
}

LAContext::LAContext() : LAContext(BiometricDevice::current()) {}

LAContext::LAContext(std::shared_ptr<BiometricDevice> device) : device_(std::move(device)) {}

bool LAContext::canEvaluatePolicy(LAPolicy policy, LAError* error) {
    // biometryType is refreshed only here, so it reads none until the first canEvaluatePolicy
    // call.
    biometryType_ = device_->biometryType();
    auto refusal = device_->canEvaluate(policy);
    if (refusal && error) *error = std::move(*refusal);
    return !refusal;
}

void LAContext::evaluatePolicy(LAPolicy policy, const std::string& localizedReason, BiometricDevice::Reply reply) {
    // The context's titles and reuse duration at the time of the call are stored in the recorded
    // evaluation.
    device_->evaluate(LAEvaluation{policy, localizedReason, fallbackTitle_, cancelTitle_, reuseDuration_},
                      std::move(reply));
}
