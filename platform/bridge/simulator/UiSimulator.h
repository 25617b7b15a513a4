#pragma once
// sim/statusBarTap {}: the user taps the status bar (posts hostStatusBarTapped).
// sim/viewAppeared {}: the host view appears again (posts hostViewAppeared).
// sim/resize {width, height, statusBarHeight?, safeAreaTop?}: the window takes
//   the new size (and the status bar and the web view's top safe-area inset
//   the given values), then hostViewWillResize is posted; answers {}.
// sim/uiState {}: what is on screen, for tests:
//   {"windows": [VIEW with "key"], "statusBar": {"hidden", "style", "animation",
//    "frame"}, "host": {"statusBarShown", "statusBarStyle", "statusBarAnimation"},
//    "keyWindow": index or null, "hostPresented": [PRESENTED...]}
//   PRESENTED = what a controller presented from the host view controller
//     shows, first to topmost: {"type", ...} as the stand-in's sim/ method
//     describes it (actionSheet, imagePicker: CameraSimulator.h; photoPicker,
//     limitedPicker: PhotosSimulator.h), or {"type": "other"}.
//   VIEW = {"type", "frame": [x, y, w, h], "bounds": [...], "alpha", "hidden",
//           "userInteractionEnabled", "backgroundColor"?, "subviews": [VIEW...]}
//   Styles are "default", "lightContent", "darkContent"; animations "none",
//   "fade", "slide".

#include <memory>
#include <vector>

#include "platform/bridge/SimulatorMethods.h"

#include "platform/ui/StatusBarState.h"

class View;
class ViewController;

void registerUiSimulatorMethods(SimulatorMethods& methods);

// The controllers presented from the host view controller, first to topmost.
std::vector<std::shared_ptr<ViewController>> hostPresentedChain(SimulatorContext& context);
// The topmost of them of type T, if any.
template <class T>
std::shared_ptr<T> presentedFromHost(SimulatorContext& context) {
    auto chain = hostPresentedChain(context);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
    return nullptr;
}

// The description of a view tree used by sim/uiState.
BridgeObject describeView(const View& view);
std::string statusBarStyleName(StatusBarStyle style);
std::string statusBarAnimationName(StatusBarAnimation animation);
