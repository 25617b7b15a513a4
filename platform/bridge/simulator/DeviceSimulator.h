#pragma once
// sim/device {idiom?: "phone"|"pad", width?, height?}: sets the device's idiom
//   and screen size (in points, both given together); answers the device as
//   it now is: {"idiom", "width", "height"}.

#include "platform/bridge/SimulatorMethods.h"

void registerDeviceSimulatorMethods(SimulatorMethods& methods);
