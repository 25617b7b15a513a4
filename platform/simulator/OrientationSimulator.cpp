#include "platform/simulator/OrientationSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/ui/Device.h"
#include "platform/ui/WindowGeometry.h"

namespace {

BridgeObject orientation(const BridgeObject& params, SimulatorContext& context) {
    auto& device = Device::current();
    auto scene = ConnectedScenes::shared().firstWindowScene();
    if (auto* value = findValue(params, "value"); value && !value->isNull()) {
        auto number = value->isInt() ? value->getInt() : std::nullopt;
        if (!number || *number < 0 || *number > 6) throw SimulatorError("value must be a device orientation from 0 to 6");
        device.setOrientation(static_cast<DeviceOrientation>(*number));
    }
    if (auto* version = findValue(params, "systemVersion"); version && !version->isNull()) {
        auto number = version->isInt() ? version->getInt() : std::nullopt;
        if (!number || *number < 1 || *number > 1000) throw SimulatorError("systemVersion must be a major version");
        device.setSystemMajorVersion(static_cast<int>(*number));
    }
    if (auto* error = findValue(params, "geometryError")) {
        if (!scene) throw SimulatorError("No window scene is connected");
        if (error->isString()) scene->setGeometryUpdateError(*error->getString());
        else if (error->isNull()) scene->setGeometryUpdateError(std::nullopt);
        else throw SimulatorError("geometryError must be a text or null");
    }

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

void registerOrientationSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/orientation", orientation); }
