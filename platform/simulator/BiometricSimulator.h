#pragma once
// sim/biometric {available?, type?, deviceSecure?, error?, answer?}: sets the
// simulated biometric sensor. Keys left out keep their value; a bad request
// changes nothing.
//   - "available": Boolean; "type": "none", "touch", "face" or "optic";
//   - "deviceSecure": Boolean, the device has a passcode (the device-owner
//     policy can be evaluated);
//   - "error": {code, description?, failureReason?, domain?} the error the
//     biometrics-only policy's can-evaluate answers with (and its evaluations
//     fail with), or null for the one worked out from the sensor;
//   - "answer": "success", "pending" (prompts wait for a later answer), a
//     negative platform error code (-1, -2, -3, -6, -7, -8, -1004, ...) or an
//     error object as above; setting an answer also answers the prompts that
//     wait.
// An error object's description defaults to the platform's text for its code,
// its domain to the platform's authentication domain ("LAErrorDomain").
// Answers the sensor's state {available, type, deviceSecure, error, answer,
// pending, lastEvaluation}; "lastEvaluation" is null before the first
// evaluation, else {policy: "deviceOwnerAuthenticationWithBiometrics" or
// "deviceOwnerAuthentication", reason, fallbackTitle, cancelTitle (text, or
// null when none was set), reuseDuration}.

#include "platform/simulator/SimulatorMethods.h"

void registerBiometricSimulatorMethods(SimulatorMethods& methods);
