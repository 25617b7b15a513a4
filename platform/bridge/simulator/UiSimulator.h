#pragma once
// sim/statusBarTap {}: the user taps the status bar (posts hostStatusBarTapped).
// sim/viewAppeared {}: the host view appears again (posts hostViewAppeared).
// sim/resize {width, height, statusBarHeight?, safeAreaTop?}: the window takes
//   the new size (and the status bar and the web view's top safe-area inset
//   the given values), then hostViewWillResize is posted; answers {}.
// sim/uiState {}: what is on screen, for tests:
//   {"windows": [VIEW with "key"], "statusBar": {"hidden", "style", "animation",
//    "frame"}, "host": {"statusBarShown", "statusBarStyle", "statusBarAnimation"},
//    "keyWindow": index or null, "presented": [PRESENTED...]}
//   PRESENTED = {"type", and what it shows where known: see sim/preview,
//   sim/openIn and sim/share}: the host's presented view controllers, bottom first.
//   VIEW = {"type", "frame": [x, y, w, h], "bounds": [...], "alpha", "hidden",
//           "userInteractionEnabled", "backgroundColor"?, "subviews": [VIEW...]}
//   Styles are "default", "lightContent", "darkContent"; animations "none",
//   "fade", "slide".

#include "platform/bridge/SimulatorMethods.h"

#include "platform/ui/Geometry.h"
#include "platform/ui/StatusBarState.h"

class View;

void registerUiSimulatorMethods(SimulatorMethods& methods);

// A rectangle as the simulator shows it: [x, y, width, height].
BridgeArray rectArray(Rect r);
// The description of a view tree used by sim/uiState.
BridgeObject describeView(const View& view);
std::string statusBarStyleName(StatusBarStyle style);
std::string statusBarAnimationName(StatusBarAnimation animation);
