#pragma once
// What the user does to the screen:
// sim/screenshot {}: the user takes a screenshot; answers what it shows,
//   {"windows": [{"key", "contentVisible"}]}, the windows of the connected
//   scenes in the order of sim/uiState (a window whose layer sits in a secure
//   text field's container while secure entry is on shows no content), then
//   the screenshot notification is posted.
// sim/screenCapture {captured}: screen recording (or mirroring) starts or
//   stops; the change notification is posted when the state changed. Answers
//   {"captured", "windows": [...]} (what a recording shows, as above).
// sim/statusBarOrientation {}: the interface turned (posts the status bar
//   orientation change notification); answers {}.

#include "platform/simulator/SimulatorMethods.h"

void registerPrivacySimulatorMethods(SimulatorMethods& methods);
