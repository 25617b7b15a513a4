/*
 * Implements sim/biometric, which turns its bridge parameters into settings of the current
 * BiometricDevice and reports the device's state back. The parse helpers turn an error object or
 * an answer value into an LAError or a BiometricAnswer, and the value helpers do the reverse for
 * the reply. Every parameter is parsed before any setter runs.
 */
#include "platform/simulator/BiometricSimulator.h"

#include <limits>

#include "platform/security/LocalAuthentication.h"
#include "platform/simulator/SimulatorParameters.h"

namespace {

const Choices<BiometryType> kTypes{
    {"none", BiometryType::none},
    {"touch", BiometryType::touchID},
    {"face", BiometryType::faceID},
    {"optic", BiometryType::opticID},
};

// Any int is accepted, so codes outside the platform's named list pass through unchanged.
constexpr IntegerRange kErrorCodes{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

LAError parseError(const SimulatorParameter& given) {
    const auto object = given.object({"code", "description", "failureReason", "domain"});
    // Starts from the platform's description for the code, then applies the failure reason, domain
    // and description that were given.
    LAError error = laError(static_cast<int>(object.required("code").integer(kErrorCodes)));
    error.localizedFailureReason = object.text("failureReason");
    if (auto domain = object.text("domain")) error.domain = *domain;
    // Without a description, an error of another domain gets a generic text. For example, domain
    // "MyDomain" with code 3 gives "The operation couldn't be completed. (MyDomain error 3.)",
    // while an LAErrorDomain error keeps the platform text.
    if (auto description = object.text("description")) error.localizedDescription = *description;
    else if (!error.isLocalAuthenticationError())
        error.localizedDescription = "The operation couldn't be completed. (" + error.domain + " error " +
                                     std::to_string(error.code) + ".)";
    return error;
}

std::optional<BiometricAnswer> parseAnswer(const SimulatorParameter& answer) {
    const auto& value = answer.value();
    if (value.isObject()) return BiometricAnswer::fail(parseError(answer));
    // A whole negative number within int range is a plain platform error code; zero and positive
    // numbers match neither text below and end in the refusal.
    if (auto code = wholeNumberOf(value); code && *code < 0 && *code >= kErrorCodes.min)
        return BiometricAnswer::fail(static_cast<int>(*code));
    if (value == BridgeValue("success")) return BiometricAnswer::succeed();
    if (value == BridgeValue("pending")) return std::nullopt;
    answer.refuse("\"success\", \"pending\", a negative error code or an error object");
}

BridgeValue errorValue(const LAError& error) {
    BridgeObject out{{"code", error.code}, {"description", error.localizedDescription}, {"domain", error.domain}};
    if (error.localizedFailureReason) out["failureReason"] = *error.localizedFailureReason;
    return out;
}

BridgeValue answerValue(const std::optional<BiometricAnswer>& answer) {
    if (!answer) return "pending";
    if (answer->success) return "success";
    // A plain platform error reads back as the code it was set with.
    if (answer->error == laError(answer->error.code)) return answer->error.code;
    return errorValue(answer->error);
}

BridgeValue optionalTextValue(const std::optional<std::string>& text) {
    if (text) return *text;
    return nullptr;
}

BridgeValue evaluationValue(const std::optional<LAEvaluation>& evaluation) {
    if (!evaluation) return nullptr;
    return BridgeObject{{"policy", evaluation->policy == LAPolicy::deviceOwnerAuthentication
                                       ? "deviceOwnerAuthentication"
                                       : "deviceOwnerAuthenticationWithBiometrics"},
                        {"reason", evaluation->localizedReason},
                        {"fallbackTitle", optionalTextValue(evaluation->localizedFallbackTitle)},
                        {"cancelTitle", optionalTextValue(evaluation->localizedCancelTitle)},
                        {"reuseDuration", evaluation->reuseDuration}};
}

BridgeObject biometric(const BridgeObject& params, SimulatorContext&) {
    // Everything is read first, then set: a bad request changes nothing.
    const SimulatorParameters p(params);
    auto available = p.boolean("available");
    auto type = p.choice("type", kTypes);
    auto deviceSecure = p.boolean("deviceSecure");
    // The outer optional says whether "error" was given at all; the inner one is empty when it was
    // given as null, which clears the scripted error.
    std::optional<std::optional<LAError>> error;
    if (auto given = p.nullable("error"))
        error = given->isNull() ? std::optional<LAError>() : std::optional<LAError>(parseError(*given));
    std::optional<std::optional<BiometricAnswer>> answer;
    // parseAnswer yields nullopt for "pending", so the outer optional is needed to tell an absent
    // key from a request to make prompts wait.
    if (auto given = p.optional("answer")) answer = parseAnswer(*given);

    auto device = BiometricDevice::current();
    // Availability is set before the answer, so switching the sensor off fails the waiting
    // biometric prompts before a new answer could release them.
    if (available) device->setAvailable(*available);
    if (type) device->setBiometryType(*type);
    if (deviceSecure) device->setDeviceSecure(*deviceSecure);
    if (error) device->setCanEvaluateError(*error);
    if (answer) device->setAnswer(*answer);

    // The state is read back after every setter has run, so "pending" already excludes prompts
    // that the new answer released, even though their replies may still be queued.
    auto canEvaluateError = device->canEvaluateError();
    return {{"available", device->isAvailable()},
            {"type", choiceName(kTypes, device->biometryType())},
            {"deviceSecure", device->isDeviceSecure()},
            {"error", canEvaluateError ? errorValue(*canEvaluateError) : BridgeValue()},
            {"answer", answerValue(device->answer())},
            {"pending", static_cast<long long>(device->pendingEvaluations())},
            {"lastEvaluation", evaluationValue(device->lastEvaluation())}};
}

}  // namespace

void registerBiometricSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/biometric", {"available", "type", "deviceSecure", "error", "answer"}, biometric);
}
