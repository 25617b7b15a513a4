#pragma once
// The document preview and the open-in menu (DocumentInteractionController).
//
// sim/preview {action?}: the preview.
//   - "end": the user closes the preview on top of the screen (an error when
//     the top is no preview); its controller's delegate hears of the end;
//   - "fail": the next preview request fails to show (once);
//   - none: only describes.
//   Answers {"shown", "failNext", and when shown "url", "uti", "name"}: for
//   "end", the preview that was closed.
// sim/openIn {available?, action?}: the open-in menu.
//   - "available" (Boolean): whether an app on the device takes documents
//     (true at first); without one, the menu fails to show;
//   - action "dismiss": the user picks an app or taps the menu away (an
//     error when the top of the screen is no menu);
//   Answers {"available", "shown", and when shown "url", "uti", "name",
//   "anchor": [x, y, width, height] in the view it was shown in}.

#include <optional>

#include "platform/simulator/SimulatorMethods.h"

class ViewController;

void registerDocumentSimulatorMethods(SimulatorMethods& methods);

// What sim/uiState shows of a preview or an open-in menu; nothing for other controllers.
std::optional<BridgeObject> describeDocumentController(const ViewController& controller);
