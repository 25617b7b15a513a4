#pragma once
// sim/browser {action?}: what the user does with the in-app browser on screen.
//   "load" / "loadFailed": the first page finished loading (or failed to);
//   "done": the done button; "dismiss": a popover swiped away; "dismissPopover":
//   a popover tapped away. Without an action it only describes the browser.
//   Answers {"shown", and when shown "url", "presentationStyle" (0 or 7),
//   "toolbarColor"?, "preferredWidth"?, "preferredHeight"?}.

#include "platform/simulator/SimulatorMethods.h"

void registerBrowserSimulatorMethods(SimulatorMethods& methods);
