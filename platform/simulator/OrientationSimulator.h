#pragma once
// sim/orientation {value?, systemVersion?, geometryError?}: the device turns
//   to "value" (the platform's device orientation number, 0 to 6), posting the
//   orientation change when it changed; "systemVersion" sets the major system
//   version; "geometryError" (a text, or null to clear) makes the window
//   scene's geometry update requests fail with it.
//   Answers {"value", "systemVersion", "allowedOrientations" (the host's),
//   "geometryRequests" (orientation masks asked for), "rotationAttempts"}.

#include "platform/simulator/SimulatorMethods.h"

void registerOrientationSimulatorMethods(SimulatorMethods& methods);
