#pragma once
// sim/keyboard {action: "willShow"|"didShow"|"willHide"|"didHide", height?,
//   duration?}: the software keyboard takes that step, posting the platform's
//   keyboard notification of it, with the keyboard's end frame (full screen
//   width, `height` points, at the bottom of the screen when showing, just
//   below it when hiding) and the animation duration in seconds (both
//   default 0). A keyboard that was shown hides by itself when the page's
//   editing ends (Keyboard.hide): will-hide, then did-hide after the same
//   duration. Answers {}.
// sim/scriptResult {value?}: what the page answers to scripts evaluated with
//   a completion (absent or null: no result). Answers {}.

#include "platform/simulator/SimulatorMethods.h"

void registerKeyboardSimulatorMethods(SimulatorMethods& methods);
