/*
 * Keeps the table of simulator methods by name and fills it from every simulated component. add
 * wraps each method so the request's keys are checked against the names it takes before the method
 * runs. find and names read the table, which std::map keeps sorted by name.
 */
#include "platform/simulator/SimulatorMethods.h"

#include "platform/simulator/ApplicationSimulator.h"
#include "platform/simulator/UiSimulator.h"
#include "platform/simulator/DeviceSimulator.h"
#include "platform/simulator/KeyboardSimulator.h"
#include "platform/simulator/BrowserSimulator.h"
#include "platform/simulator/HapticsSimulator.h"
#include "platform/simulator/OrientationSimulator.h"
#include "platform/simulator/ShareSimulator.h"
#include "platform/simulator/BiometricSimulator.h"
#include "platform/simulator/KeychainSimulator.h"
#include "platform/simulator/DefaultsSimulator.h"
#include "platform/simulator/LocationSimulator.h"
#include "platform/simulator/PhotosSimulator.h"
#include "platform/simulator/CameraSimulator.h"
#include "platform/simulator/DocumentSimulator.h"
#include "platform/simulator/PrivacySimulator.h"
#include "platform/simulator/PushSimulator.h"
#include "platform/simulator/ScreenSimulator.h"
#include "platform/simulator/SimulatorParameters.h"

// Adding a name already present replaces the earlier method.
void SimulatorMethods::add(const std::string& name, ParameterNames takes, Method method) {
    // The wrapper captures name and takes by value, so the check outlives the caller's arguments.
    // An unknown key throws SimulatorError naming the method and all the names it takes, and the
    // method is not called.
    methods_[name] = [name, takes = std::move(takes), method = std::move(method)](const BridgeObject& params,
                                                                                   SimulatorContext& context) {
        refuseUnknownNames(params, takes, name);
        return method(params, context);
    };
}

const SimulatorMethods::Method* SimulatorMethods::find(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> SimulatorMethods::names() const {
    std::vector<std::string> out;
    out.reserve(methods_.size());
    // Names come out sorted by std::string comparison, not in the order they were added.
    for (const auto& [name, method] : methods_) out.push_back(name);
    return out;
}

// The order here does not change find or names. It matters only when two components add the same
// name, where the later one wins.
void registerSimulatorMethods(SimulatorMethods& methods) {
    registerApplicationSimulatorMethods(methods);
    registerUiSimulatorMethods(methods);
    registerKeyboardSimulatorMethods(methods);
    registerDeviceSimulatorMethods(methods);
    registerBrowserSimulatorMethods(methods);
    registerShareSimulatorMethods(methods);
    registerHapticsSimulatorMethods(methods);
    registerOrientationSimulatorMethods(methods);
    registerBiometricSimulatorMethods(methods);
    registerKeychainSimulatorMethods(methods);
    registerDefaultsSimulatorMethods(methods);
    registerLocationSimulatorMethods(methods);
    registerPhotosSimulatorMethods(methods);
    registerCameraSimulatorMethods(methods);
    registerDocumentSimulatorMethods(methods);
    registerPrivacySimulatorMethods(methods);
    registerPushSimulatorMethods(methods);
    registerScreenSimulatorMethods(methods);
}
