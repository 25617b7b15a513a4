/*
 * Lets a test drive the app's own screens that end by named actions. sim/screen finds the topmost
 * UserActionScreen presented from the host, describes it, and may perform one action on it.
 * describeUserActionScreen gives sim/uiState the same actions description for any controller that
 * is such a screen.
 */
#include "platform/simulator/ScreenSimulator.h"

#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/UserActionScreen.h"
#include "platform/ui/ViewController.h"

namespace {

BridgeObject describeActions(const UserActionScreen& screen) {
    BridgeArray actions;
    for (const auto& action : screen.userActions()) actions.emplace_back(action);
    return {{"actions", std::move(actions)}};
}

BridgeObject screen(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto action = p.text("action");
    auto detail = p.text("detail");
    auto shown = presentedFromHost<UserActionScreen>(context);
    if (!shown) throw SimulatorError("No screen of the app is shown");
    // Taken before the action runs, so the answer shows the screen as it was even if the action
    // changes or dismisses it.
    auto description = describeActions(*shown);
    // The type is added only when the screen is also a ViewController.
    if (auto* controller = dynamic_cast<const ViewController*>(shown.get())) description["type"] = controller->typeName();
    if (action && !shown->performUserAction(*action, detail))
        throw SimulatorError("The screen has no action " + *action);
    return description;
}

}  // namespace

std::optional<BridgeObject> describeUserActionScreen(const ViewController& controller) {
    if (auto* screen = dynamic_cast<const UserActionScreen*>(&controller)) return describeActions(*screen);
    return std::nullopt;
}

void registerScreenSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/screen", {"action", "detail"}, screen); }
