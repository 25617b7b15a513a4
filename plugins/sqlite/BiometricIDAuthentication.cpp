/*
 * Wraps the platform's local authentication for the database plugin. Each biometry query or check
 * uses a fresh LAContext and maps its biometry and errors to the plugin's types and texts. Results
 * can be posted as "biometricEvent" notifications with no sender.
 */
#include "plugins/sqlite/BiometricIDAuthentication.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

BiometricType BiometricIDAuthentication::biometricType() const {
    LAContext context;
    // The answer is not used: asking makes the context report its biometry.
    (void)context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics);
    // Any biometry other than none, Touch ID and Face ID throws instead of returning.
    switch (context.biometryType()) {
    case BiometryType::none: return BiometricType::none;
    case BiometryType::touchID: return BiometricType::touchID;
    case BiometryType::faceID: return BiometricType::faceID;
    default: break;
    }
    throw BiometricIDAuthenticationError(BiometricIDAuthenticationError::Case::biometricType,
                                         "Biometric type not implemented");
}

void BiometricIDAuthentication::authenticateUser(Completion completion) const {
    LAContext context;
    // A recent Touch ID unlock may stand for the check.
    context.setTouchIDAuthenticationAllowableReuseDuration(10);
    // mBiometricTitle is read when the check starts and is passed as the prompt's reason text.
    context.evaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, mBiometricTitle,
                           [completion = std::move(completion)](bool success, std::optional<LAError> error) {
                               if (success) {
                                   // Only a success hops to the main queue; a failure runs the
                                   // completion on the reply thread.
                                   MainQueue::shared().async([completion] { completion(std::nullopt); });
                                   return;
                               }
                               completion(failureMessage(error));
                           });
}

std::string BiometricIDAuthentication::failureMessage(const std::optional<LAError>& error) {
    // No error, or a code not listed below, gives the generic message at the end.
    if (error) {
        switch (error->code) {
        case LAErrorCode::authenticationFailed: return "There was a problem verifying your identity.";
        case LAErrorCode::userCancel: return "You pressed cancel.";
        case LAErrorCode::userFallback: return "You pressed password.";
        case LAErrorCode::biometryNotAvailable: return "Face ID/Touch ID is not available.";
        case LAErrorCode::biometryNotEnrolled: return "Face ID/Touch ID is not set up.";
        case LAErrorCode::biometryLockout: return "Face ID/Touch ID is locked.";
        default: break;
        }
    }
    return "Face ID/Touch ID may not be configured";
}

void BiometricIDAuthentication::postBiometricEvent(bool result, const std::string& message) {
    PlatformDictionary info{{"result", result}};
    // An empty message leaves the key out, so receivers see only "result".
    if (!message.empty()) info["message"] = message;
    NotificationCenter::defaultCenter().post(kBiometricEventNotification, {}, std::move(info));
}
