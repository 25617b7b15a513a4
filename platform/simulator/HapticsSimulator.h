#pragma once
// sim/haptics {supportsHaptics?, fail?, resetServer?, clear?}: the device's
//   haptic hardware. "supportsHaptics" (Boolean) sets its capability; "fail"
//   (array of "engineCreation", "engineStart", "pattern", "player",
//   "playerStart") sets the failure points (an empty array clears them);
//   "resetServer": true restarts the haptic server; "clear": true forgets
//   what was played, after the answer is built.
//   Answers {"played": [{"kind", "value"} or {"kind": "continuous",
//   "duration", "intensity", "sharpness"}], "sounds": [system sound ids],
//   "runningEngines"}.

#include "platform/simulator/SimulatorMethods.h"

void registerHapticsSimulatorMethods(SimulatorMethods& methods);
