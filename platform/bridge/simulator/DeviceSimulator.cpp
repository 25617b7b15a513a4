/*
 * Handles sim/device: it parses the optional idiom and screen size from the request, applies them
 * to Device::current(), and answers the device's idiom and size as they stand afterwards, so a
 * request with no keys only reads them.
 */
#include "platform/bridge/simulator/DeviceSimulator.h"

#include <cmath>

#include "platform/ui/Device.h"

namespace {

BridgeObject device(const BridgeObject& params, SimulatorContext&) {
    std::optional<DeviceIdiom> idiom;
    if (auto* v = findValue(params, "idiom")) {
        if (*v == BridgeValue("phone")) idiom = DeviceIdiom::phone;
        else if (*v == BridgeValue("pad")) idiom = DeviceIdiom::pad;
        else throw SimulatorError("Unknown idiom");
    }
    auto* width = findValue(params, "width");
    auto* height = findValue(params, "height");
    std::optional<Size> screen;
    // Either key brings in both: {"width": 320} alone throws, and so does a non-number, an
    // infinite value or zero.
    if (width || height) {
        auto w = width ? width->asDouble() : std::nullopt;
        auto h = height ? height->asDouble() : std::nullopt;
        if (!w || !h || !std::isfinite(*w) || !std::isfinite(*h) || *w <= 0 || *h <= 0)
            throw SimulatorError("Must provide a positive width and height");
        screen = Size{*w, *h};
    }
    // Checked first, changed together: a bad request changes nothing.
    auto& current = Device::current();
    if (idiom) current.setIdiom(*idiom);
    if (screen) current.setScreenSize(*screen);
    auto size = current.screenSize();
    // Any idiom other than pad is reported as "phone".
    return {{"idiom", current.idiom() == DeviceIdiom::pad ? "pad" : "phone"},
            {"width", size.width},
            {"height", size.height}};
}

}  // namespace

void registerDeviceSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/device", device); }
