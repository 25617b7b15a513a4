/*
 * Two hooks for the hosted page. sim/keyboard posts one keyboard notification step through
 * SoftwareKeyboard. sim/scriptResult sets what the host web view answers to scripts evaluated with
 * a completion.
 */
#include "platform/simulator/KeyboardSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/Keyboard.h"

namespace {

const Choices<KeyboardStep> kSteps{
    {"willShow", KeyboardStep::willShow},
    {"didShow", KeyboardStep::didShow},
    {"willHide", KeyboardStep::willHide},
    {"didHide", KeyboardStep::didHide},
};

BridgeObject keyboard(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    // The action is required. Height and duration default to 0, and negative values are refused.
    auto step = p.required("action").choice(kSteps);
    double height = p.number("height", NumberRange::nonNegative()).value_or(0);
    double duration = p.number("duration", NumberRange::nonNegative()).value_or(0);
    SoftwareKeyboard::shared().post(step, height, duration);
    return {};
}

BridgeObject scriptResult(const BridgeObject& params, SimulatorContext& context) {
    // With no runtime or no host web view this throws, and no answer is set.
    auto* webView = context.runtime ? context.runtime->host().hostWebView() : nullptr;
    if (!webView) throw SimulatorError("No web view");
    auto value = SimulatorParameters(params).optional("value");
    // An absent "value" passes nullopt; a present one, null included, is passed on as given.
    webView->setScriptAnswer(value ? std::optional<BridgeValue>(value->value()) : std::nullopt);
    return {};
}

}  // namespace

void registerKeyboardSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/keyboard", {"action", "height", "duration"}, keyboard);
    methods.add("sim/scriptResult", {"value"}, scriptResult);
}
