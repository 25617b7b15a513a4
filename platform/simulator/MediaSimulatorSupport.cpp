#include "platform/simulator/MediaSimulatorSupport.h"

#include <cmath>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "platform/ui/PresentationController.h"
#include "platform/ui/ViewController.h"

namespace {

// Generated images stay small: they stand for a photo, not for its size.
constexpr std::int64_t kMaxGeneratedSide = 4096;

int generatedSide(const BridgeObject& size, const char* key) {
    auto* v = findValue(size, key);
    auto side = v ? v->getInt() : std::nullopt;
    if (!side || *side < 1 || *side > kMaxGeneratedSide)
        throw SimulatorError(std::string(key) + " must be a whole number from 1 to 4096");
    return static_cast<int>(*side);
}

PlatformImage generatedImage(const BridgeObject& size) {
    const int width = generatedSide(size, "width");
    const int height = generatedSide(size, "height");
    auto orientation = ImageOrientation::up;
    if (auto* v = findValue(size, "orientation")) {
        auto number = v->getInt();
        auto parsed = number ? orientationFromExif(*number) : std::nullopt;
        if (!parsed) throw SimulatorError("orientation must be an EXIF orientation from 1 to 8");
        orientation = *parsed;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            pixel[2] = 128;
        }
    return PlatformImage({width, height}, PixelFormat::rgb8, std::move(pixels), orientation);
}

}  // namespace

std::filesystem::path deviceFilePath(const std::string& path) {
    auto container = AppContainer::current();
    if (!container) throw SimulatorError("The device has no root");
    std::filesystem::path file(path);
    if (file.is_relative()) file = container->root() / file;
    auto resolved = deviceFileOfUrl(Url::fileUrl(file.string()));
    if (!resolved) throw SimulatorError("No file " + path + " below the device root");
    return *resolved;
}

std::vector<std::uint8_t> deviceFileBytes(const std::string& path) {
    std::error_code error;
    const auto text = FileSystem::current()->readFile(deviceFilePath(path), error);
    if (error) throw SimulatorError("Cannot read " + path + ": " + error.message());
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

PlatformImage simulatedImage(const BridgeValue& value) {
    if (const auto* size = value.getObject()) return generatedImage(*size);
    if (!value.isString()) throw SimulatorError("An image is a file path or {width, height}");
    auto image = imageFromData(deviceFileBytes(*value.getString()));
    if (!image) throw SimulatorError(*value.getString() + " is not a JPEG or PNG image");
    return *image;
}

BridgeObject withPopover(BridgeObject description, const ViewController& controller, bool popoverStyle) {
    const auto popover = controller.popover();
    if (!popoverStyle && !popover.sourceView.lock()) return description;
    const auto& rect = popover.sourceRect;
    description["popover"] = BridgeObject{
        {"sourceRect", BridgeArray{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}},
        {"arrowDirectionsNone", popover.permittedArrowDirectionsNone}};
    return description;
}

void actOnPicker(const BridgeValue& action, PopoverPresentableViewController& picker,
                 const std::function<void()>& cancel, const std::function<void()>& finish) {
    if (action == BridgeValue("cancel")) return cancel();
    if (action == BridgeValue("finish")) return finish();
    if (action != BridgeValue("dismiss") && action != BridgeValue("dismissPopover"))
        throw SimulatorError("action must be \"cancel\", \"finish\", \"dismiss\" or \"dismissPopover\"");
    if (!picker.dismissByUser(action == BridgeValue("dismissPopover")))
        throw SimulatorError("Only a popover picker is dismissed that way");
}
