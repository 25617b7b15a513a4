#pragma once
// The simulated device's location service (platform/location):
//
// sim/location {latitude, longitude, accuracy?, altitude?, altitudeAccuracy?,
//   speed?, course?, timestamp?}: one fix to every location manager's delegate
//   (degrees, metres, metres per second; timestamp in milliseconds since 1970,
//   now when left out; accuracy 0, altitude 0, altitudeAccuracy -1, speed -1
//   and course -1 when left out). {"fixes": [fix, ...]} delivers that list
//   in one callback, an empty list too; a fix's own parameters beside it are
//   refused.
// sim/heading {magnetic?, true?, accuracy?}: one compass reading (degrees; -1,
//   meaning none, when left out).
// sim/locationError {kind: "unavailable" | "other", message?}: a failure of
//   the location service.
// sim/locationAuthorisation {status: "notDetermined" | "restricted" | "denied" |
//   "always" | "whenInUse" | a raw number}: the user's answer; the status
//   changes and every delegate hears of it.
// sim/locationServices {enabled}: the device's location services switch; a
//   change tells every delegate, as a change of authorisation does. While
//   off, fixes and headings reach no delegate and requests for fixes fail at
//   once (LocationDevice.h).
//
// Each answers with the service's state: {status (a name, or the raw number
// for an unknown status), servicesEnabled, updating, headingUpdating,
// desiredAccuracy, distanceFilter (metres; -1: best / none; null with no
// manager), authorisationRequests (["whenInUse" | "always", ...]),
// singleRequests}, for the newest location manager the app made.

#include "platform/simulator/SimulatorMethods.h"

void registerLocationSimulatorMethods(SimulatorMethods& methods);
