#pragma once
// What the geolocation plugin answers: a position and a permission word.

#include <string>

#include "platform/values/BridgeValue.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCModels.h"

// The eleven "coords" values of a position (numbers, or null where absent).
BridgeObject coordsDictionary(const ZPHGLOCPositionModel& position);
// {"timestamp", "coords"}.
BridgeObject positionResult(const ZPHGLOCPositionModel& position);
// {"location", "coarseLocation"}, both holding `state`.
BridgeObject permissionResult(const std::string& state);
// "prompt", "denied" or "granted".
std::string permissionWord(ZPHGLOCAuthorisation status);
