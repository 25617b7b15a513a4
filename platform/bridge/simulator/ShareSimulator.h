#pragma once
// sim/share {completed?, activityType?, error?}: ends the share sheet on
//   screen: with "error" (a text) the system reports that error; otherwise
//   "completed" (Boolean) says whether the user completed "activityType".
//   Without "completed" and "error" it only describes the sheet.
//   Answers {"shown", and when shown "items" ([{"text"} or {"url"}]), "subject"?}.

#include "platform/bridge/SimulatorMethods.h"

void registerShareSimulatorMethods(SimulatorMethods& methods);
