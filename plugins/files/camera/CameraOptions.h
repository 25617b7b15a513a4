#pragma once
// What the photo flow reads before it shows anything: the call's options as
// CameraSettings, and the usage descriptions the app's bundle must carry.

#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"
#include "plugins/files/camera/CameraSettings.h"

// The call's options (an option of another type counts as missing):
//   "quality" (number)        jpegQuality = |quality| / 100, at most 1; 1 when missing
//   "allowEditing", "saveToGallery" (Booleans, false), "correctOrientation" (true)
//   "source", "direction"     raw texts; missing or no case: the defaults given
//   "resultType"              raw text; missing or no case: base64
//   "width", "height"         whole numbers, 0 when missing; shouldResize when either is above 0
//   "promptLabelHeader", "promptLabelPhoto", "promptLabelPicture", "promptLabelCancel"
//   "presentationStyle"       exactly "popover" gives popover; anything else full screen
CameraSettings getSettings(const BridgeCall& call, CameraSource defaultSource, CameraDirection defaultDirection);

// The bundle keys every getPhoto needs, in the order they are checked.
inline const char* const kUsageDescriptionKeys[] = {"NSPhotoLibraryAddUsageDescription", "NSPhotoLibraryUsageDescription",
                                                    "NSCameraUsageDescription"};

// "You are missing <key> in your Info.plist file. Camera will not function
// without it. Learn more: <the key's reference page>".
std::string missingUsageKeyMessage(const std::string& key);

// The message for the first usage key the main bundle's information
// dictionary lacks (only presence counts); nothing when all are there, or
// when the bundle has no information dictionary.
std::optional<std::string> checkUsageDescriptions();
