#pragma once
// The simulated device's cameras, the camera prompt's action sheet and the
// image picker (platform/camera, platform/ui/AlertController,
// platform/photos/ImagePicker):
//
// sim/cameraAuthorisation {camera?, photos?, answer?}: the app's access.
//   "camera": "notDetermined" | "restricted" | "denied" | "authorized";
//   "photos": the same or "limited" (set as the user would in the settings).
//   "answer": what the user answers the next access prompts with: a status
//   for both (a request while the status is not determined takes it; camera
//   prompts take "limited" as "authorized"), {camera?, photos?} for each, or
//   "pending": prompts stay up until an answer is set (which answers them).
//   Answers {camera, photos, answer: {camera, photos} (a status or "pending"),
//   requests: {camera, photos} (how many requests were made), waiting:
//   {camera, photos} (prompts up)}.
// sim/cameraAvailable {camera?, front?, rear?}: whether the device has a
//   camera at all, and a front and a rear one (Booleans; left out: kept).
//   Answers {camera, front, rear}.
// sim/actionSheet {choice?}: the user taps an action of the action sheet on
//   screen: "photos" (the first action), "camera" (the second), "cancel"
//   (the cancel action), or an action's index. Without a choice it only
//   describes the sheet. Answers the sheet as it was: ACTION SHEET.
// sim/imagePicker {action?, image?, edited?, metadata?, asset?, video?}: the
//   user acts on the image picker on screen: "cancel"; "finish" with the
//   media; "dismiss" (swiped away) or "dismissPopover" (tapped away), for a
//   popover. For "finish": "image" is a file below --root (a JPEG or PNG,
//   its path relative to the root or absolute), a generated test image
//   {width, height, orientation? (EXIF number)}, or null for none (left out:
//   a generated 64 x 48 image); "edited" true hands it over as the edited
//   image too; "metadata" (an object) is the photo's camera metadata;
//   "asset" names a library asset (sim/photoLibrary) the photo came from;
//   "video" a video file below --root, handed over as the recorded movie.
//   Without an action it only describes the picker. Answers IMAGE PICKER.
//
// ACTION SHEET = {"type": "ActionSheet", "title", "message" (text or null),
//   "actions": [{"title", "style": "default" | "cancel" | "destructive"}]}
// IMAGE PICKER = {"type": "ImagePicker", "sourceType": "camera" |
//   "photoLibrary" | "savedPhotosAlbum", "allowsEditing", "cameraDevice":
//   "rear" | "front", "mediaTypes", "modalPresentationStyle" (0 or 7)}
// A popover-style presenter also has "popover": {"sourceRect": [x, y, w, h],
//   "arrowDirectionsNone"}.

#include <optional>

#include "platform/simulator/SimulatorMethods.h"

class ViewController;

void registerCameraSimulatorMethods(SimulatorMethods& methods);

// The description of an action sheet or image picker (sim/uiState's "presented"); nothing for other controllers.
std::optional<BridgeObject> describeCameraPresenter(const ViewController& controller);
