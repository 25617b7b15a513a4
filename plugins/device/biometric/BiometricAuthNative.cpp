/*
 * Answers the bridge's two promise methods through one static dispatch table, using a fresh
 * local-authentication context for each call. checkBiometry queries both policies synchronously
 * and resolves a report at once. internalAuthenticate configures the prompt, starts the evaluation
 * and returns; the reply hops to the main queue and reaches answerEvaluation only while the plugin
 * still exists, reached through a weak handle. Platform error codes become code names through
 * codeName, which looks them up in the map copied from errorCodeNames.
 */
#include "plugins/device/biometric/BiometricAuthNative.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"

namespace {

// A function-local static built on first use, shared by the constructors' exported entries and by
// invokeMethod's dispatch, so both see the same method names.
const std::vector<PluginMethod<BiometricAuthNative>>& methodTable() {
    static const std::vector<PluginMethod<BiometricAuthNative>> table{
        {"checkBiometry", MethodReturnKind::promise, &BiometricAuthNative::checkBiometry},
        {"internalAuthenticate", MethodReturnKind::promise, &BiometricAuthNative::internalAuthenticate},
    };
    return table;
}

// Code 0 maps to an empty name, so an error with code zero yields "" rather than no name. Each
// instance copies the returned map into biometryErrorCodeMap.
std::map<int, std::string> errorCodeNames() {
    return {
        {0, ""},
        {LAErrorCode::appCancel, "appCancel"},
        {LAErrorCode::authenticationFailed, "authenticationFailed"},
        {LAErrorCode::invalidContext, "invalidContext"},
        {LAErrorCode::notInteractive, "notInteractive"},
        {LAErrorCode::passcodeNotSet, "passcodeNotSet"},
        {LAErrorCode::systemCancel, "systemCancel"},
        {LAErrorCode::userCancel, "userCancel"},
        {LAErrorCode::userFallback, "userFallback"},
        {LAErrorCode::biometryLockout, "biometryLockout"},
        {LAErrorCode::biometryNotAvailable, "biometryNotAvailable"},
        {LAErrorCode::biometryNotEnrolled, "biometryNotEnrolled"},
    };
}

const std::string kDefaultReason = "Access requires authentication";
const std::string kFaceIdUsageKey = "NSFaceIDUsageDescription";
const std::string kFaceIdUsageMissing =
    "The device supports Face ID, but NSFaceIDUsageDescription is not in Info.plist.";
const std::string kUnknownError = "An unknown error occurred.";

}  // namespace

BiometricAuthNative::BiometricAuthNative()
    : pluginMethods(methodEntries(methodTable())), biometryErrorCodeMap(errorCodeNames()) {}

BiometricAuthNative::BiometricAuthNative(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      biometryErrorCodeMap(errorCodeNames()) {}

bool BiometricAuthNative::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

// Points into the instance's const map, so the pointer lives as long as the plugin; callers pick
// their own fallback on nullptr.
const std::string* BiometricAuthNative::codeName(int code) const {
    auto it = biometryErrorCodeMap.find(code);
    return it == biometryErrorCodeMap.end() ? nullptr : &it->second;
}

void BiometricAuthNative::checkBiometry(const CallPtr& call) {
    LAContext context;
    LAError error;
    // Only the biometric query fills `error`. The second policy also admits the device passcode,
    // so deviceIsSecure can be true while biometrics are unavailable.
    const bool canUseBiometrics = context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, &error);
    const bool deviceIsSecure = context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication);

    bool available = true;
    std::string reason;
    std::string code;
    // Dereferenced unchecked because errorCodeNames always holds biometryNotAvailable.
    const std::string& notAvailable = *codeName(LAErrorCode::biometryNotAvailable);
    if (!canUseBiometrics) {
        available = false;
        reason = error.localizedDescription;
        // A description "X" with failure reason "Y" gives "X: Y"; without a failure reason only
        // "X" is used.
        if (error.localizedFailureReason) reason += ": " + *error.localizedFailureReason;
        const auto* name = codeName(error.code);
        // Codes missing from the map fall back to biometryNotAvailable.
        code = name ? *name : notAvailable;
    } else if (context.biometryType() == BiometryType::faceID &&
               !Bundle::main()->infoString(kFaceIdUsageKey)) {
        // Biometrics can be evaluated, but Face ID without its Info.plist usage text is still
        // reported unavailable, with the fixed message.
        available = false;
        reason = kFaceIdUsageMissing;
        code = notAvailable;
    }

    // The enum's integer is sent as is. Type 0 leaves biometryTypes empty, and any other type
    // gives a one-element array.
    const auto type = static_cast<int>(context.biometryType());
    BridgeArray types;
    if (type != 0) types.emplace_back(type);
    // The strong fields repeat available, reason and code, because only one biometric policy is
    // queried. When biometrics are available, reason and code are empty strings.
    call->resolve({{"isAvailable", available},
                   {"strongBiometryIsAvailable", available},
                   {"biometryType", type},
                   {"biometryTypes", std::move(types)},
                   {"deviceIsSecure", deviceIsSecure},
                   {"reason", reason},
                   {"code", code},
                   {"strongReason", reason},
                   {"strongCode", code}});
}

void BiometricAuthNative::internalAuthenticate(const CallPtr& call) {
    auto reason = call->stringOption("reason");
    if (!reason || reason->empty()) reason = kDefaultReason;

    // The stand-in's evaluation keeps what it needs of the context, which may go once asked.
    LAContext context;
    // Absent options arrive as empty optionals and are passed on unchanged.
    context.setLocalizedFallbackTitle(call->stringOption("iosFallbackTitle"));
    context.setLocalizedCancelTitle(call->stringOption("cancelTitle"));
    context.setTouchIDAuthenticationAllowableReuseDuration(0);  // no earlier unlock stands for this one

    auto policy = LAPolicy::deviceOwnerAuthenticationWithBiometrics;
    // Defaults to false. When true, the policy widens to deviceOwnerAuthentication, which also
    // accepts the device credential.
    if (call->boolOption("allowDeviceCredential", false)) {
        policy = LAPolicy::deviceOwnerAuthentication;
        // An empty title would hide the passcode button; the platform's default shows it.
        if (context.localizedFallbackTitle() == std::string()) context.setLocalizedFallbackTitle(std::nullopt);
    }

    // `call` is captured by value so it outlives this function. A weak handle is captured instead
    // of `this`, so the reply never touches a destroyed plugin.
    context.evaluatePolicy(policy, *reason, [call, self = weakSelf_.handle()](bool success, std::optional<LAError> error) {
        MainQueue::shared().async([call, self, success, error = std::move(error)] {
            // If the plugin is gone, lock yields null and no answer is given.
            if (auto* plugin = self.lock()) plugin->answerEvaluation(call, success, error);
        });
    });
}

void BiometricAuthNative::answerEvaluation(const CallPtr& call, bool success,
                                           const std::optional<LAError>& error) const {
    if (success) {
        call->resolve();
        return;
    }
    // Only local-authentication errors pass on their own description. A code the map lacks rejects
    // with no code, and code 0 rejects with "".
    if (error && error->isLocalAuthenticationError()) {
        const auto* name = codeName(error->code);
        call->reject(error->localizedDescription, name ? std::optional<std::string>(*name) : std::nullopt);
        return;
    }
    // Used for a missing error or an error from another domain; authenticationFailed is always in
    // the map.
    call->reject(kUnknownError, *codeName(LAErrorCode::authenticationFailed));
}
