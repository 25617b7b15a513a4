#pragma once
// Shared by the camera and photos simulators: the images and files a test
// hands to the pickers and the library, and the popover part of a presenter's
// description.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bridge/SimulatorMethods.h"
#include "platform/photos/PlatformImage.h"

class ViewController;

// A path below the device root (relative to it, or absolute) of an existing
// regular file, resolved; throws SimulatorError for anything else.
std::filesystem::path deviceFilePath(const std::string& path);
std::vector<std::uint8_t> deviceFileBytes(const std::string& path);

// An image from a file below the root (a JPEG or PNG, shown in its EXIF
// orientation) or a generated one, {width, height, orientation?}: every
// pixel tells where it is. Throws SimulatorError.
PlatformImage simulatedImage(const BridgeValue& value);

// The description with "popover": {"sourceRect", "arrowDirectionsNone"} when
// the controller is placed as a popover (its style, or a source view set by
// centering it).
BridgeObject withPopover(BridgeObject description, const ViewController& controller, bool popoverStyle);
