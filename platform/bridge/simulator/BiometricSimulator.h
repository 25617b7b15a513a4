#pragma once
// sim/biometric {available?, type?, answer?}: sets the simulated biometric
// sensor. "available" a Boolean; "type" "none", "touch" or "face"; "answer"
// "success", "pending" (prompts wait for a later answer) or a platform error
// code (-1, -2, -3, -6, -7, -8, ...). Keys left out keep their value; setting
// an answer also answers the prompts that wait. Answers the sensor's state
// {available, type, answer, pending}.

#include "platform/bridge/SimulatorMethods.h"

void registerBiometricSimulatorMethods(SimulatorMethods& methods);
