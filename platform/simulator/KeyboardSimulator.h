#pragma once
// sim/keyboard {action: "willShow"|"didShow"|"willHide"|"didHide", height?,
//   duration?}: posts the platform's keyboard notification of that action,
//   with the keyboard's end frame (full screen width, `height` points, at the
//   bottom of the screen when showing, just below it when hiding) and the
//   animation duration in seconds (both default 0). Answers {}.
// sim/scriptResult {value?}: what the page answers to scripts evaluated with
//   a completion (absent or null: no result). Answers {}.

#include "platform/simulator/SimulatorMethods.h"

void registerKeyboardSimulatorMethods(SimulatorMethods& methods);
