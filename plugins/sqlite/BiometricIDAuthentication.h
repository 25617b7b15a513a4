#pragma once
// The database plugin's biometric check over the local authentication
// stand-in: the device's biometry, the check with the plugin's failure
// messages, and the "biometricEvent" notification.

#include <functional>
#include <optional>
#include <string>

#include "platform/security/LocalAuthentication.h"
#include "plugins/sqlite/engine/EngineError.h"

enum class BiometricIDAuthenticationErrorCase { biometricType };

struct BiometricIDAuthenticationErrorTraits {
    using Case = BiometricIDAuthenticationErrorCase;
    static constexpr std::string_view typeName = "BiometricIDAuthenticationError";
    static constexpr std::string_view caseNames[] = {"biometricType"};
};

using BiometricIDAuthenticationError = EngineError<BiometricIDAuthenticationErrorTraits>;

enum class BiometricType { none, touchID, faceID };

inline constexpr const char* kBiometricEventNotification = "biometricEvent";

class BiometricIDAuthentication {
public:
    // No message after a success, else the failure's message.
    using Completion = std::function<void(const std::optional<std::string>& message)>;

    // The reason text shown in the prompt. Set during the manager's set-up, read afterwards.
    std::string mBiometricTitle;

    // None, Touch ID or Face ID; any other type fails with "Biometric type not implemented".
    BiometricType biometricType() const;

    // Starts the check and returns at once. A success calls the completion on
    // the main queue; a failure calls it at once on the platform's reply thread.
    void authenticateUser(Completion completion) const;

    // The plugin's message for a failed evaluation.
    static std::string failureMessage(const std::optional<LAError>& error);

    // Posts "biometricEvent" {"result", "message" when not empty}, no sender.
    static void postBiometricEvent(bool result, const std::string& message);
};
