#include "platform/simulator/BiometricSimulator.h"

#include <limits>

#include "platform/security/LocalAuthentication.h"

namespace {

std::string typeName(BiometryType type) {
    switch (type) {
    case BiometryType::none: return "none";
    case BiometryType::touchID: return "touch";
    case BiometryType::faceID: return "face";
    case BiometryType::opticID: return "optic";
    }
    return "none";
}

BiometryType parseType(const BridgeValue& value) {
    const auto* name = value.getString();
    if (!name) throw SimulatorError("type must be a text");
    if (*name == "none") return BiometryType::none;
    if (*name == "touch") return BiometryType::touchID;
    if (*name == "face") return BiometryType::faceID;
    if (*name == "optic") return BiometryType::opticID;
    throw SimulatorError("Unknown biometry type " + *name);
}

bool parseFlag(const BridgeValue& value, const char* name) {
    auto flag = value.getBool();
    if (!flag) throw SimulatorError(std::string(name) + " must be a Boolean");
    return *flag;
}

int parseCode(const BridgeValue& value) {
    auto code = value.getInt();
    if (!code || *code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max())
        throw SimulatorError("An error code must be an integer");
    return static_cast<int>(*code);
}

std::optional<std::string> optionalText(const BridgeObject& object, const char* key) {
    const auto* value = findValue(object, key);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isString()) throw SimulatorError(std::string(key) + " must be a text");
    return *value->getString();
}

LAError parseError(const BridgeValue& value) {
    const auto* object = value.getObject();
    const auto* code = object ? findValue(*object, "code") : nullptr;
    if (!code) throw SimulatorError("An error must be an object with a code");
    LAError error = laError(parseCode(*code));
    error.localizedFailureReason = optionalText(*object, "failureReason");
    if (auto domain = optionalText(*object, "domain")) error.domain = *domain;
    if (auto description = optionalText(*object, "description")) error.localizedDescription = *description;
    else if (!error.isLocalAuthenticationError())
        error.localizedDescription = "The operation couldn't be completed. (" + error.domain + " error " +
                                     std::to_string(error.code) + ".)";
    return error;
}

std::optional<BiometricAnswer> parseAnswer(const BridgeValue& value) {
    if (const auto* text = value.getString()) {
        if (*text == "success") return BiometricAnswer::succeed();
        if (*text == "pending") return std::nullopt;
        throw SimulatorError("Unknown answer " + *text);
    }
    if (value.isObject()) return BiometricAnswer::fail(parseError(value));
    if (value.isInt()) {
        int code = parseCode(value);
        if (code < 0) return BiometricAnswer::fail(code);
    }
    throw SimulatorError("answer must be \"success\", \"pending\", a negative error code or an error object");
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
    std::optional<bool> available, deviceSecure;
    std::optional<BiometryType> type;
    std::optional<std::optional<LAError>> error;
    std::optional<std::optional<BiometricAnswer>> answer;
    if (const auto* v = findValue(params, "available")) available = parseFlag(*v, "available");
    if (const auto* v = findValue(params, "type")) type = parseType(*v);
    if (const auto* v = findValue(params, "deviceSecure")) deviceSecure = parseFlag(*v, "deviceSecure");
    if (const auto* v = findValue(params, "error"))
        error = v->isNull() ? std::optional<LAError>() : std::optional<LAError>(parseError(*v));
    if (const auto* v = findValue(params, "answer")) answer = parseAnswer(*v);

    auto device = BiometricDevice::current();
    if (available) device->setAvailable(*available);
    if (type) device->setBiometryType(*type);
    if (deviceSecure) device->setDeviceSecure(*deviceSecure);
    if (error) device->setCanEvaluateError(*error);
    if (answer) device->setAnswer(*answer);

    auto canEvaluateError = device->canEvaluateError();
    return {{"available", device->isAvailable()},
            {"type", typeName(device->biometryType())},
            {"deviceSecure", device->isDeviceSecure()},
            {"error", canEvaluateError ? errorValue(*canEvaluateError) : BridgeValue()},
            {"answer", answerValue(device->answer())},
            {"pending", static_cast<long long>(device->pendingEvaluations())},
            {"lastEvaluation", evaluationValue(device->lastEvaluation())}};
}

}  // namespace

void registerBiometricSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/biometric", biometric); }
