#pragma once
// Shared by the camera and photos simulators: the images and files a test
// hands to the pickers and the library, and the popover part of a presenter's
// description.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/simulator/SimulatorParameters.h"
#include "platform/photos/PlatformImage.h"

class PopoverPresentableViewController;
class ViewController;

// A path below the device root (relative to it, or absolute) of an existing
// regular file, resolved; throws SimulatorError for anything else.
std::filesystem::path deviceFilePath(const std::string& path);
std::vector<std::uint8_t> deviceFileBytes(const std::string& path);

// What a generated image takes.
inline const ParameterNames kGeneratedImageKeys{"width", "height", "orientation"};

// An image from a file below the root (a JPEG or PNG, shown in its EXIF
// orientation) or a generated one, {width, height, orientation?}: every
// pixel tells where it is; `keys` are the names its object takes (those
// three, and any the method's image takes beside them). Throws SimulatorError.
PlatformImage simulatedImage(const SimulatorParameter& image, const ParameterNames& keys = kGeneratedImageKeys);
// A generated image of that size, upright.
PlatformImage generatedImage(int width, int height);
// Checks the values a generated image's keys are given with, for an object
// that takes them but makes no image of them (a library photo's). Throws
// SimulatorError.
void checkGeneratedImageValues(const SimulatorParameters& image);

// The description with "popover": {"sourceRect", "arrowDirectionsNone"} when
// the controller is placed as a popover (its style, or a source view set by
// centering it).
BridgeObject withPopover(BridgeObject description, const ViewController& controller, bool popoverStyle);

// What the user does to a picker: "cancel", "finish", "dismiss" (swiped
// away) or "dismissPopover" (tapped away).
enum class PickerAction { cancel, finish, dismiss, dismissPopover };

// The "action" parameter of a picker method; nothing when not given.
std::optional<PickerAction> pickerAction(const SimulatorParameters& params);

// The user acts on a picker: "cancel" and "finish" run their callbacks;
// "dismiss" and "dismissPopover" dismiss a popover picker. Throws
// SimulatorError for those two on a full-screen picker.
void actOnPicker(PickerAction action, PopoverPresentableViewController& picker, const std::function<void()>& cancel,
                 const std::function<void()>& finish);
