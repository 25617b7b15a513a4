#pragma once
// The simulated device's photos (platform/photos):
//
// sim/photoAlbum {failure?}: drives the saved-photos album. "failure" a text
//   makes every later write fail with that description; null makes writes
//   succeed again; left out keeps it. Answers the album's state
//   {saved: [{width, height}, ...], failure: text or null, pending: number}.
// sim/photoLibrary {add?, selected?}: "add" adds photos to the library, a
//   list of JPEG or PNG files below --root (relative to it, or absolute);
//   "selected" sets the assets the user shares under limited access (a list
//   of asset identifiers). Answers {added: [identifiers of the photos just
//   added], assets: [{id, width, height, selected}], selected: [identifiers]}.
// sim/photoPicker {action?, images?, errors?}: the user acts on the photo
//   picker on screen: "cancel" (finishes with no result), "finish" with
//   "images", "dismiss" (swiped away) or "dismissPopover" (tapped away) for
//   a popover. Each image is a file below --root, {asset: identifier} (a
//   library photo, which carries its identifier) or a generated test image
//   {width, height, orientation?}; "errors" lists the positions of images
//   whose loading fails (a position past the list is refused). No more images than the picker's selection limit.
//   Without an action it only describes the picker. Answers PHOTO PICKER.
// sim/limitedPicker {action?, selected?}: "close" closes the limited-library
//   picker on screen, "selected" (identifiers) being the user's new
//   selection. Without an action it only describes it. Answers
//   {"type": "LimitedLibraryPicker"}.
//
// PHOTO PICKER = {"type": "PhotoPicker", "selectionLimit" (0: none),
//   "filter": "any" | "images" | "videos", "library" (Boolean: picks from the
//   photo library), "modalPresentationStyle" (0 or 7), "popover"?}

#include <optional>

#include "platform/simulator/SimulatorMethods.h"

class ViewController;

void registerPhotosSimulatorMethods(SimulatorMethods& methods);

// The description of a photo picker or limited-library picker (sim/uiState's "presented"); nothing for other controllers.
std::optional<BridgeObject> describePhotosPresenter(const ViewController& controller);
