#pragma once
// The local authentication stand-in: a context per check, the per-policy
// can-evaluate query, the device's biometry type and the evaluation of either
// policy, answered later on a reply thread of the platform's own.
//
// The sensor behind every context is a `BiometricDevice`: the program's is
// driven by "sim/biometric", a test scripts its own and installs it with
// `BiometricDevice::setCurrent`. What the device answers:
//   - biometrics-only policy: a scripted can-evaluate error when one is set;
//     else biometryNotAvailable when the sensor is unavailable or there is
//     none (type none), passcodeNotSet on a device without passcode; else it
//     can be evaluated;
//   - device-owner policy: can be evaluated when the device has a passcode
//     ("device secure"), else passcodeNotSet;
//   - an evaluation of a policy that cannot be evaluated fails with the
//     can-evaluate error; otherwise it is answered with the scripted answer,
//     on the reply thread; with no answer scripted ("pending") it waits until
//     one is given, as a prompt stays up until the user acts.
// Every evaluation is recorded with the context's titles and reuse duration.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/SerialQueue.h"

// The platform's numbering.
enum class BiometryType { none = 0, touchID = 1, faceID = 2, opticID = 4 };

enum class LAPolicy { deviceOwnerAuthenticationWithBiometrics = 1, deviceOwnerAuthentication = 2 };

// The error domain of the platform's authentication errors.
inline const std::string LAErrorDomain = "LAErrorDomain";

// The platform's authentication error codes.
namespace LAErrorCode {
inline constexpr int authenticationFailed = -1;
inline constexpr int userCancel = -2;
inline constexpr int userFallback = -3;
inline constexpr int systemCancel = -4;
inline constexpr int passcodeNotSet = -5;
inline constexpr int biometryNotAvailable = -6;
inline constexpr int biometryNotEnrolled = -7;
inline constexpr int biometryLockout = -8;
inline constexpr int appCancel = -9;
inline constexpr int invalidContext = -10;
inline constexpr int notInteractive = -1004;
}  // namespace LAErrorCode

struct LAError {
    LAError() = default;
    LAError(int code, std::string description, std::optional<std::string> failureReason = std::nullopt,
            std::string domain = LAErrorDomain)
        : code(code),
          localizedDescription(std::move(description)),
          localizedFailureReason(std::move(failureReason)),
          domain(std::move(domain)) {}

    int code = 0;
    std::string localizedDescription;
    std::optional<std::string> localizedFailureReason;
    std::string domain = LAErrorDomain;

    bool isLocalAuthenticationError() const { return domain == LAErrorDomain; }
    bool operator==(const LAError&) const = default;
};

// The platform's description of an authentication error code.
std::string laErrorDescription(int code);
// An error of the platform's domain with its own description.
LAError laError(int code);

// A scripted answer: success, or failure with an error.
struct BiometricAnswer {
    bool success = true;
    LAError error;
    static BiometricAnswer succeed() { return {}; }
    static BiometricAnswer fail(int code) { return {false, laError(code)}; }
    static BiometricAnswer fail(LAError error) { return {false, std::move(error)}; }
};

// One evaluation as the context asked for it.
struct LAEvaluation {
    LAPolicy policy = LAPolicy::deviceOwnerAuthenticationWithBiometrics;
    std::string localizedReason;
    // Nothing: the platform's default button; an empty text hides it.
    std::optional<std::string> localizedFallbackTitle;
    std::optional<std::string> localizedCancelTitle;
    double reuseDuration = 0;
    bool operator==(const LAEvaluation&) const = default;
};

class BiometricDevice {
public:
    using Reply = std::function<void(bool success, std::optional<LAError> error)>;

    BiometricDevice();
    ~BiometricDevice();  // answers nothing more; pending replies are dropped
    BiometricDevice(const BiometricDevice&) = delete;
    BiometricDevice& operator=(const BiometricDevice&) = delete;

    // The device that new contexts use; a default one (available, Face ID,
    // passcode set, every evaluation succeeding) until one is set.
    static std::shared_ptr<BiometricDevice> current();
    static void setCurrent(std::shared_ptr<BiometricDevice> device);

    // Unavailable: the biometric prompts that wait fail with biometryNotAvailable.
    void setAvailable(bool available);
    void setBiometryType(BiometryType type);
    void setDeviceSecure(bool secure);
    // The biometrics-only policy's can-evaluate error; nothing: worked out as above.
    void setCanEvaluateError(std::optional<LAError> error);
    // nullopt: evaluations wait. Setting an answer answers the waiting ones too.
    void setAnswer(std::optional<BiometricAnswer> answer);

    bool isAvailable() const;
    BiometryType biometryType() const;
    bool isDeviceSecure() const;
    std::optional<LAError> canEvaluateError() const;
    std::optional<BiometricAnswer> answer() const;
    std::size_t pendingEvaluations() const;
    // Every evaluation asked for so far, in order, and their reasons.
    std::vector<LAEvaluation> evaluations() const;
    std::optional<LAEvaluation> lastEvaluation() const;
    std::vector<std::string> evaluatedReasons() const;

    // Blocks until every reply queued so far has been delivered.
    void waitForReplies();

    // Used by LAContext. Nothing: the policy can be evaluated.
    std::optional<LAError> canEvaluate(LAPolicy policy) const;
    void evaluate(LAEvaluation evaluation, Reply reply);

private:
    std::optional<LAError> canEvaluateLocked(LAPolicy policy) const;
    void deliver(Reply reply, const BiometricAnswer& answer);

    struct Waiting {
        LAPolicy policy;
        Reply reply;
    };

    mutable std::mutex mutex_;  // guards every field below
    bool available_ = true;
    BiometryType type_ = BiometryType::faceID;
    bool deviceSecure_ = true;
    std::optional<LAError> canEvaluateError_;
    std::optional<BiometricAnswer> answer_ = BiometricAnswer::succeed();
    std::vector<Waiting> waiting_;
    std::vector<LAEvaluation> evaluations_;
    SerialQueue replies_{"local-authentication-reply"};
};

// One authentication context; every check makes a new one. Used by one thread at a time.
class LAContext {
public:
    LAContext();
    explicit LAContext(std::shared_ptr<BiometricDevice> device);

    // Asks whether the policy can be evaluated, giving the reason in `error`
    // when not; afterwards `biometryType` reports the device's biometry.
    bool canEvaluatePolicy(LAPolicy policy, LAError* error = nullptr);
    BiometryType biometryType() const { return biometryType_; }

    void setTouchIDAuthenticationAllowableReuseDuration(double seconds) { reuseDuration_ = seconds; }
    double touchIDAuthenticationAllowableReuseDuration() const { return reuseDuration_; }
    void setLocalizedFallbackTitle(std::optional<std::string> title) { fallbackTitle_ = std::move(title); }
    const std::optional<std::string>& localizedFallbackTitle() const { return fallbackTitle_; }
    void setLocalizedCancelTitle(std::optional<std::string> title) { cancelTitle_ = std::move(title); }
    const std::optional<std::string>& localizedCancelTitle() const { return cancelTitle_; }

    // Returns at once; `reply` runs later on the platform's reply thread.
    void evaluatePolicy(LAPolicy policy, const std::string& localizedReason, BiometricDevice::Reply reply);

private:
    std::shared_ptr<BiometricDevice> device_;
    BiometryType biometryType_ = BiometryType::none;
    double reuseDuration_ = 0;
    std::optional<std::string> fallbackTitle_;
    std::optional<std::string> cancelTitle_;
};
