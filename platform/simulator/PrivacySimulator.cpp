/*
 * Registers three simulator methods for what the user does to the screen: taking a screenshot,
 * starting or stopping a capture, and turning the interface. The first two answer which windows
 * the resulting image holds and whether each shows its content. The third only posts a
 * notification and answers an empty object.
 */
#include "platform/simulator/PrivacySimulator.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

BridgeArray describeCapture(const std::vector<CapturedWindow>& windows) {
    BridgeArray out;
    for (const auto& captured : windows)
        out.emplace_back(BridgeObject{{"key", captured.window->isKeyWindow()}, {"contentVisible", captured.contentVisible}});
    return out;
}

BridgeObject screenshot(const BridgeObject&, SimulatorContext&) {
    return {{"windows", describeCapture(Screen::main().takeScreenshot())}};
}

BridgeObject screenCapture(const BridgeObject& params, SimulatorContext&) {
    // A missing or non-Boolean captured is refused before the screen changes.
    const bool captured = SimulatorParameters(params).required("captured").boolean();
    auto& screen = Screen::main();
    screen.setCaptured(captured);
    // The answer reads isCaptured back after setting it rather than echoing the parameter.
    return {{"captured", screen.isCaptured()}, {"windows", describeCapture(screen.capture())}};
}

BridgeObject statusBarOrientation(const BridgeObject&, SimulatorContext&) {
    NotificationCenter::defaultCenter().post(UIApplicationDidChangeStatusBarOrientationNotification);
    return {};
}

}  // namespace

void registerPrivacySimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/screenshot", {}, screenshot);
    methods.add("sim/screenCapture", {"captured"}, screenCapture);
    methods.add("sim/statusBarOrientation", {}, statusBarOrientation);
}
