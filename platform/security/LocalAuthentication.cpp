#include "platform/security/LocalAuthentication.h"

namespace {

std::mutex currentDeviceMutex;  // guards currentDevice
std::shared_ptr<BiometricDevice> currentDevice;

}  // namespace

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
    default: return "Authentication failed with code " + std::to_string(code) + ".";
    }
}

BiometricDevice::BiometricDevice() = default;

BiometricDevice::~BiometricDevice() {
    std::lock_guard lock(mutex_);
    waiting_.clear();
}

std::shared_ptr<BiometricDevice> BiometricDevice::current() {
    std::lock_guard lock(currentDeviceMutex);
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
        if (!available) refused.swap(waiting_);
    }
    // A sensor that goes away ends the prompts that were up.
    for (auto& reply : refused) deliver(std::move(reply), BiometricAnswer::fail(LAErrorCode::biometryNotAvailable));
}

void BiometricDevice::setBiometryType(BiometryType type) {
    std::lock_guard lock(mutex_);
    type_ = type;
}

void BiometricDevice::setAnswer(std::optional<BiometricAnswer> answer) {
    std::vector<Reply> answered;
    {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        if (answer) answered.swap(waiting_);
    }
    for (auto& reply : answered) deliver(std::move(reply), *answer);
}

bool BiometricDevice::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

BiometryType BiometricDevice::biometryType() const {
    std::lock_guard lock(mutex_);
    return type_;
}

std::size_t BiometricDevice::pendingEvaluations() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::vector<std::string> BiometricDevice::evaluatedReasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}

void BiometricDevice::waitForReplies() { replies_.waitIdle(); }

void BiometricDevice::evaluate(const std::string& reason, Reply reply) {
    std::optional<BiometricAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        reasons_.push_back(reason);
        if (!available_) answer = BiometricAnswer::fail(LAErrorCode::biometryNotAvailable);
        else if (answer_) answer = answer_;
        else {
            waiting_.push_back(std::move(reply));
            return;
        }
    }
    deliver(std::move(reply), *answer);
}

void BiometricDevice::deliver(Reply reply, const BiometricAnswer& answer) {
    replies_.async([reply = std::move(reply), answer] {
        if (answer.success) reply(true, std::nullopt);
        else reply(false, LAError{answer.errorCode, laErrorDescription(answer.errorCode)});
    });
}

LAContext::LAContext() : LAContext(BiometricDevice::current()) {}

LAContext::LAContext(std::shared_ptr<BiometricDevice> device) : device_(std::move(device)) {}

bool LAContext::canEvaluatePolicy(LAPolicy, LAError* error) {
    biometryType_ = device_->biometryType();
    if (device_->isAvailable() && biometryType_ != BiometryType::none) return true;
    if (error) {
        int code = device_->isAvailable() ? LAErrorCode::biometryNotEnrolled : LAErrorCode::biometryNotAvailable;
        *error = LAError{code, laErrorDescription(code)};
    }
    return false;
}

void LAContext::evaluatePolicy(LAPolicy, const std::string& localizedReason, BiometricDevice::Reply reply) {
    device_->evaluate(localizedReason, std::move(reply));
}
