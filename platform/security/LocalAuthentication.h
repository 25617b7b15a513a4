#pragma once
// The local authentication stand-in: a context per check, the can-evaluate
// query, the device's biometry type and the evaluation of the biometrics-only
// policy, answered later on a reply thread of the platform's own.
//
// The sensor behind every context is a `BiometricDevice`: the program's is
// driven by "sim/biometric", a test scripts its own and installs it with
// `BiometricDevice::setCurrent`. What the device answers:
//   - not available: the can-evaluate query fails with biometryNotAvailable,
//     and so does every evaluation;
//   - available: an evaluation is answered with the scripted answer, on the
//     reply thread; with no answer scripted ("pending") it waits until one is
//     given, as a prompt stays up until the user acts.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/SerialQueue.h"

enum class BiometryType { none, touchID, faceID, opticID };

enum class LAPolicy { deviceOwnerAuthenticationWithBiometrics, deviceOwnerAuthentication };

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
}  // namespace LAErrorCode

struct LAError {
    int code = 0;
    std::string localizedDescription;
};

// The platform's description of an authentication error code.
std::string laErrorDescription(int code);

// A scripted answer: success, or failure with an error code.
struct BiometricAnswer {
    bool success = true;
    int errorCode = 0;
    static BiometricAnswer succeed() { return {true, 0}; }
    static BiometricAnswer fail(int code) { return {false, code}; }
};

class BiometricDevice {
public:
    using Reply = std::function<void(bool success, std::optional<LAError> error)>;

    BiometricDevice();
    ~BiometricDevice();  // answers nothing more; pending replies are dropped
    BiometricDevice(const BiometricDevice&) = delete;
    BiometricDevice& operator=(const BiometricDevice&) = delete;

    // The device that new contexts use; a default one (available, Face ID,
    // every evaluation succeeding) until one is set.
    static std::shared_ptr<BiometricDevice> current();
    static void setCurrent(std::shared_ptr<BiometricDevice> device);

    void setAvailable(bool available);
    void setBiometryType(BiometryType type);
    // nullopt: evaluations wait. Setting an answer answers the waiting ones too.
    void setAnswer(std::optional<BiometricAnswer> answer);

    bool isAvailable() const;
    BiometryType biometryType() const;
    std::size_t pendingEvaluations() const;
    // Reasons of every evaluation asked for so far, in order.
    std::vector<std::string> evaluatedReasons() const;

    // Blocks until every reply queued so far has been delivered.
    void waitForReplies();

    // Used by LAContext.
    void evaluate(const std::string& reason, Reply reply);

private:
    void deliver(Reply reply, const BiometricAnswer& answer);

    mutable std::mutex mutex_;  // guards every field below
    bool available_ = true;
    BiometryType type_ = BiometryType::faceID;
    std::optional<BiometricAnswer> answer_ = BiometricAnswer::succeed();
    std::vector<Reply> waiting_;
    std::vector<std::string> reasons_;
    SerialQueue replies_{"local-authentication-reply"};
};

// One authentication context; every check makes a new one.
class LAContext {
public:
    LAContext();
    explicit LAContext(std::shared_ptr<BiometricDevice> device);

    // Asks whether the policy can be evaluated; afterwards `biometryType`
    // reports the device's biometry.
    bool canEvaluatePolicy(LAPolicy policy, LAError* error = nullptr);
    BiometryType biometryType() const { return biometryType_; }

    void setTouchIDAuthenticationAllowableReuseDuration(double seconds) { reuseDuration_ = seconds; }
    double touchIDAuthenticationAllowableReuseDuration() const { return reuseDuration_; }

    // Returns at once; `reply` runs later on the platform's reply thread.
    void evaluatePolicy(LAPolicy policy, const std::string& localizedReason, BiometricDevice::Reply reply);

private:
    std::shared_ptr<BiometricDevice> device_;
    BiometryType biometryType_ = BiometryType::none;
    double reuseDuration_ = 0;
};
