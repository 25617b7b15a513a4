#pragma once
// The app's own screens that the user ends by named actions
// (UserActionScreen: the camera's photo editor and video player).
//
// sim/screen {action?, detail?}: the user taps "action" on the topmost such
//   screen presented from the host ("detail": the text the action takes, a
//   failure's reason). Without an action it only describes the screen. An
//   error when no such screen is shown or it has no such action. Answers
//   {"type", "actions": [names]} of the screen as it was.

#include <optional>

#include "platform/simulator/SimulatorMethods.h"

class ViewController;

void registerScreenSimulatorMethods(SimulatorMethods& methods);

// What sim/uiState shows of such a screen ({"actions"}); nothing for other controllers.
std::optional<BridgeObject> describeUserActionScreen(const ViewController& controller);
