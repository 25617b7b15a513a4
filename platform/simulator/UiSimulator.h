#pragma once
// sim/statusBarTap {}: the user taps the status bar (posts hostStatusBarTapped).
// sim/viewAppeared {}: the host view appears again (posts hostViewAppeared).
// sim/resize {width, height, statusBarHeight?, safeAreaTop?}: the window takes
//   the new size (and the status bar and the web view's top safe-area inset
//   the given values), then hostViewWillResize is posted; answers {}.
//   sim/device's screen size resizes the window the same way.
// sim/uiState {}: what is on screen, for tests:
//   {"windows": [VIEW with "key" and "presented"], "statusBar": {"hidden",
//    "style", "animation", "frame"}, "host": {"statusBarShown", "statusBarStyle",
//    "statusBarAnimation"}, "keyWindow": index or null, "scenes":
//    [{"activationState"}]}
//   VIEW = {"type", "frame": [x, y, w, h], "bounds": [...], "alpha", "hidden",
//           "userInteractionEnabled", "backgroundColor"?, "subviews": [VIEW...]}
//     and for a "TextField" "secureTextEntry"; for an "ImageView"
//     "contentMode" (the platform's number), "clipsToBounds" and "image" (the
//     asset's name or null); for the "WebView" "scrollEnabled" (its scroll
//     view's), "accessoryBar" (whether the form accessory bar shows above the
//     keyboard) and "keyboardAppearance" ("default", "dark", "light"); for an
//     "ActivityIndicatorView" "animating", "style" (the platform's number)
//     and "color"?.
//   "presented": the controllers presented above the window's root view
//     controller, bottom first: [{"type", "modalPresentationStyle" (the
//     platform's number), "view": VIEW, and what it shows where known: see
//     sim/preview, sim/openIn, sim/share, sim/actionSheet, sim/imagePicker,
//     sim/photoPicker, sim/limitedPicker and sim/screen}].
//   Styles are "default", "lightContent", "darkContent"; animations "none",
//   "fade", "slide"; activation states "unattached", "foregroundActive",
//   "foregroundInactive", "background".

#include <memory>
#include <vector>

#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorMethods.h"

#include "platform/ui/Geometry.h"
#include "platform/ui/StatusBarState.h"

class View;
class ViewController;

void registerUiSimulatorMethods(SimulatorMethods& methods);

// The window takes `size` at the origin, then hostViewWillResize is posted
// (as sim/resize does); nothing without a window.
void resizeWindow(SimulatorContext& context, Size size);

// The description of a view tree used by sim/uiState.
BridgeObject describeView(const View& view);
// The controllers presented above `root`, bottom first.
BridgeArray describePresented(const ViewController& root);
std::string statusBarStyleName(StatusBarStyle style);
std::string statusBarAnimationName(StatusBarAnimation animation);
