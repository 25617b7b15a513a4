/*
 * Implements sim/orientation. It checks every parameter first, then changes the device
 * orientation, the major system version and the window scene's geometry error, and answers with
 * state read back from the device, the host view controller and the connected scenes.
 */
#include "platform/simulator/OrientationSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/Device.h"
#include "platform/ui/WindowGeometry.h"

namespace {

BridgeObject orientation(const BridgeObject& params, SimulatorContext& context) {
    // Read whole before anything changes: a bad request changes nothing.
    const SimulatorParameters p(params);
    // Each value is optional and range-checked here, before any change is made.
    auto value = p.integer("value", {0, 6});
    auto version = p.integer("systemVersion", {1, 1000});
    // The outer optional records whether "geometryError" was given; the inner one holds the text,
    // or nothing when null was given to clear it.
    std::optional<std::optional<std::string>> geometryError;
    if (auto error = p.nullable("geometryError")) geometryError = error->textOrNull();
    auto& device = Device::current();
    auto scene = ConnectedScenes::shared().firstWindowScene();
    // Thrown before any setter runs, so a request that cannot be met leaves the device unchanged.
    if (geometryError && !scene) throw SimulatorError("No window scene is connected");
    if (value) device.setOrientation(static_cast<DeviceOrientation>(*value));
    if (version) device.setSystemMajorVersion(static_cast<int>(*version));
    if (geometryError) scene->setGeometryUpdateError(*geometryError);

    // Stays empty without a runtime or host view controller, as "requests" does without a scene.
    BridgeArray allowed;
    if (context.runtime)
        if (auto* host = context.runtime->host().hostViewController())
            for (int o : host->allowedOrientations()) allowed.emplace_back(o);
    BridgeArray requests;
    if (scene)
        for (const auto& r : scene->geometryRequests()) requests.emplace_back(r.interfaceOrientations);
    return {{"value", static_cast<int>(device.orientation())},
            {"systemVersion", device.systemMajorVersion()},
            {"allowedOrientations", allowed},
            {"geometryRequests", requests},
            {"rotationAttempts", ConnectedScenes::shared().rotationAttempts()}};
}

}  // namespace

void registerOrientationSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/orientation", {"value", "systemVersion", "geometryError"}, orientation);
}
