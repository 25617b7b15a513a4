#include "platform/simulator/KeyboardSimulator.h"

#include <cmath>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"

namespace {

double nonNegativeNumber(const BridgeObject& params, const std::string& key) {
    auto* v = findValue(params, key);
    if (!v || v->isNull()) return 0;
    auto number = v->asDouble();
    if (!number || !std::isfinite(*number) || *number < 0) throw SimulatorError("Must provide a non-negative " + key);
    return *number;
}

BridgeObject keyboard(const BridgeObject& params, SimulatorContext&) {
    auto* action = findValue(params, "action");
    if (!action || !action->isString()) throw SimulatorError("Must provide action");
    const std::string* name = nullptr;
    bool showing = true;
    if (*action->getString() == "willShow") name = &UIKeyboardWillShowNotification;
    else if (*action->getString() == "didShow") name = &UIKeyboardDidShowNotification;
    else if (*action->getString() == "willHide") name = &UIKeyboardWillHideNotification, showing = false;
    else if (*action->getString() == "didHide") name = &UIKeyboardDidHideNotification, showing = false;
    else throw SimulatorError("Unknown keyboard action " + *action->getString());

    double height = nonNegativeNumber(params, "height");
    double duration = nonNegativeNumber(params, "duration");
    auto screen = Device::current().screenSize();
    Rect endFrame = makeRect(0, showing ? screen.height - height : screen.height, screen.width, height);
    NotificationCenter::defaultCenter().post(
        *name, {}, {{UIKeyboardFrameEndUserInfoKey, endFrame}, {UIKeyboardAnimationDurationUserInfoKey, duration}});
    return {};
}

BridgeObject scriptResult(const BridgeObject& params, SimulatorContext& context) {
    auto* webView = context.runtime ? context.runtime->host().hostWebView() : nullptr;
    if (!webView) throw SimulatorError("No web view");
    auto* value = findValue(params, "value");
    webView->setScriptAnswer(value && !value->isNull() ? std::optional<BridgeValue>(*value) : std::nullopt);
    return {};
}

}  // namespace

void registerKeyboardSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/keyboard", keyboard);
    methods.add("sim/scriptResult", scriptResult);
}
