/*
 * Serves sim/biometric: each optional parameter reconfigures the current simulated biometric
 * device, and the answer reports the device's state afterwards. Parameters apply in the order
 * available, type, answer. A bad later parameter therefore throws SimulatorError after the earlier
 * ones have already taken effect.
 */
#include "platform/bridge/simulator/BiometricSimulator.h"

#include "platform/security/LocalAuthentication.h"

namespace {

std::string typeName(BiometryType type) {
    switch (type) {
    case BiometryType::none: return "none";
    case BiometryType::touchID: return "touch";
    case BiometryType::faceID: return "face";
    case BiometryType::opticID: return "optic";
    }
    // Covers a value outside the listed cases.
    return "none";
}

BiometryType parseType(const std::string& name) {
    if (name == "none") return BiometryType::none;
    if (name == "touch") return BiometryType::touchID;
    if (name == "face") return BiometryType::faceID;
    if (name == "optic") return BiometryType::opticID;
    throw SimulatorError("Unknown biometry type " + name);
}

std::optional<BiometricAnswer> parseAnswer(const BridgeValue& value) {
    if (auto* text = value.getString()) {
        if (*text == "success") return BiometricAnswer::succeed();
        // "pending" hands setAnswer no answer.
        if (*text == "pending") return std::nullopt;
        throw SimulatorError("Unknown answer " + *text);
    }
    // Codes from -1000 to -1 are accepted: -7 fails with -7, while 0 or -1001 throws.
    if (auto code = value.getInt(); code && *code < 0 && *code >= -1000)
        return BiometricAnswer::fail(static_cast<int>(*code));
    throw SimulatorError("answer must be \"success\", \"pending\" or a negative error code");
}

BridgeObject biometric(const BridgeObject& params, SimulatorContext&) {
    auto device = BiometricDevice::current();
    if (auto* available = findValue(params, "available")) {
        auto flag = available->getBool();
        // Availability is set only when getBool yields a value; otherwise this throws.
        if (!flag) throw SimulatorError("available must be a Boolean");
        device->setAvailable(*flag);
    }
    if (auto* type = findValue(params, "type")) {
        if (!type->isString()) throw SimulatorError("type must be a text");
        device->setBiometryType(parseType(*type->getString()));
    }
    std::optional<BridgeValue> answerValue;
    if (auto* answer = findValue(params, "answer")) {
        device->setAnswer(parseAnswer(*answer));
        // The answer is echoed back exactly as given, and only when one was given.
        answerValue = *answer;
    }
    BridgeObject state{{"available", device->isAvailable()},
                       {"type", typeName(device->biometryType())},
                       {"pending", static_cast<long long>(device->pendingEvaluations())}};
    if (answerValue) state["answer"] = *answerValue;
    return state;
}

}  // namespace

void registerBiometricSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/biometric", biometric); }
