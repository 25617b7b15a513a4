#pragma once
// sim/openUrl {url, options: {sourceApplication, openInPlace}}: a URL open
//   through the delegate's open-URL path; answers {"handled"}.
// sim/continueActivity {webpageURL, activityType?}: a user-activity
//   continuation through the delegate; answers {"handled", "restored"?}.
// sim/appState {state: "active"|"inactive"|"background"}: moves the shared
//   application there, posting the platform's notifications in order.
// sim/advanceClock {ms}: with --manual-clock, moves the main queue's clock on
//   through each due time in the step, running each task at its time.

#include "platform/simulator/SimulatorMethods.h"

void registerApplicationSimulatorMethods(SimulatorMethods& methods);
