/*
 * Shared helpers for the camera and photo simulators: making test images (generated gradients or
 * decoded device files), resolving paths below the app container root, describing a controller's
 * popover, and carrying out a picker action. simulatedImage sends an object to generatedImageOf
 * and a text to deviceFileBytes, which resolves the path through deviceFilePath and reads it via
 * FileSystem. actOnPicker passes cancel and finish to the caller's callbacks and the two
 * dismissals to the picker. Failures surface as SimulatorError or as a parameter refusal.
 */
#include "platform/simulator/MediaSimulatorSupport.h"

#include <algorithm>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "platform/ui/PresentationController.h"
#include "platform/ui/ViewController.h"

namespace {

// Generated images stay small: they stand for a photo, not for its size.
constexpr IntegerRange kGeneratedSides{1, 4096};

// The EXIF orientation numbers. Checking this range first is what lets generatedImageOf
// dereference orientationFromExif's result directly.
constexpr IntegerRange kExifOrientations{1, 8};

// Width and height are required; the image is made upright and only then turned to a given
// orientation.
PlatformImage generatedImageOf(const SimulatorParameters& size) {
    auto image = generatedImage(static_cast<int>(size.required("width").integer(kGeneratedSides)),
                                static_cast<int>(size.required("height").integer(kGeneratedSides)));
    if (auto exif = size.integer("orientation", kExifOrientations))
        image = image.withOrientation(*orientationFromExif(static_cast<int>(*exif)));
    return image;
}

}  // namespace

// Three bytes per pixel: red rises with x, green rises with y, and blue stays at 128, so each
// pixel's colour tells its position. With width 3, x = 0, 1, 2 gives red 0, 127, 255. The max(1,
// …) term keeps a 1-pixel side from dividing by zero; such a side simply gets 0.
PlatformImage generatedImage(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            pixel[2] = 128;
        }
    return PlatformImage({width, height}, PixelFormat::rgb8, std::move(pixels));
}

// Uses the optional readers, so width and height may be left out here. The values are discarded;
// the calls matter only because they throw on a bad value.
void checkGeneratedImageValues(const SimulatorParameters& image) {
    image.integer("width", kGeneratedSides);
    image.integer("height", kGeneratedSides);
    image.integer("orientation", kExifOrientations);
}

// A relative path is joined to the container root, while an absolute one is passed as is. The
// result is whatever deviceFileOfUrl resolves for its file URL, and an empty answer becomes a
// SimulatorError naming the path.
std::filesystem::path deviceFilePath(const std::string& path) {
    auto container = AppContainer::current();
    if (!container) throw SimulatorError("The device has no root");
    std::filesystem::path file(path);
    if (file.is_relative()) file = container->root() / file;
    auto resolved = deviceFileOfUrl(Url::fileUrl(file.string()));
    if (!resolved) throw SimulatorError("No file " + path + " below the device root");
    return *resolved;
}

// Reads the whole file; a read error is reported with the path and the system's message.
std::vector<std::uint8_t> deviceFileBytes(const std::string& path) {
    std::error_code error;
    const auto text = FileSystem::current()->readFile(deviceFilePath(path), error);
    if (error) throw SimulatorError("Cannot read " + path + ": " + error.message());
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// An object becomes a generated image and a text becomes a decoded file. Any other value is
// refused, and a file that does not decode throws.
PlatformImage simulatedImage(const SimulatorParameter& image, const ParameterNames& keys) {
    if (image.value().isObject()) return generatedImageOf(image.object(keys));
    if (!image.value().isString()) image.refuse("a file path or {width, height}");
    const auto path = image.text();
    auto decoded = imageFromData(deviceFileBytes(path));
    if (!decoded) throw SimulatorError(path + " is not a JPEG or PNG image");
    return *decoded;
}

// Without popover style and without a live source view (a weak reference), the description is
// returned unchanged. Otherwise it gains the source rect as [x, y, width, height].
BridgeObject withPopover(BridgeObject description, const ViewController& controller, bool popoverStyle) {
    const auto popover = controller.popover();
    if (!popoverStyle && !popover.sourceView.lock()) return description;
    const auto& rect = popover.sourceRect;
    description["popover"] = BridgeObject{
        {"sourceRect", BridgeArray{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}},
        {"arrowDirectionsNone", popover.permittedArrowDirectionsNone}};
    return description;
}

std::optional<PickerAction> pickerAction(const SimulatorParameters& params) {
    const Choices<PickerAction> actions{{"cancel", PickerAction::cancel},
                                        {"finish", PickerAction::finish},
                                        {"dismiss", PickerAction::dismiss},
                                        {"dismissPopover", PickerAction::dismissPopover}};
    return params.choice("action", actions);
}

// Cancel and finish return right after their callback. Both dismissals reach dismissByUser, which
// is passed true only for dismissPopover; a false answer there becomes the error.
void actOnPicker(PickerAction action, PopoverPresentableViewController& picker, const std::function<void()>& cancel,
                 const std::function<void()>& finish) {
    switch (action) {
    case PickerAction::cancel: return cancel();
    case PickerAction::finish: return finish();
    case PickerAction::dismiss:
    case PickerAction::dismissPopover: break;
    }
    if (!picker.dismissByUser(action == PickerAction::dismissPopover))
        throw SimulatorError("Only a popover picker is dismissed that way");
}
