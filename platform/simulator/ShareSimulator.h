#pragma once
// sim/share {completed?, activityType?, error?}: ends the share sheet on
//   screen: with "error" (a text) the system reports that error; otherwise
//   "completed" (Boolean, default false) says whether the user completed
//   "activityType" (the activity chosen, if any). Without any of the three
//   it only describes the sheet.
//   Answers {"shown", and when shown "items" ([{"text"} or {"url"}]), "subject"?}.

#include "platform/simulator/SimulatorMethods.h"

class ActivityViewController;

void registerShareSimulatorMethods(SimulatorMethods& methods);
// A share sheet as sim/share and sim/uiState show it: {"items", "subject"?}.
BridgeObject describeShareSheet(const ActivityViewController& sheet);
