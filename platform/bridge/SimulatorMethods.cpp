/*
 * Holds simulator methods by name and fills the table from each device area's registrar.
 * JsonRpcServer's constructor calls registerSimulatorMethods once. After that, find returns a
 * pointer to a stored method, or null for an unknown name, and names lists the registered ones.
 */
#include "platform/bridge/SimulatorMethods.h"

#include "platform/bridge/simulator/ApplicationSimulator.h"
#include "platform/bridge/simulator/UiSimulator.h"
#include "platform/bridge/simulator/DeviceSimulator.h"
#include "platform/bridge/simulator/KeyboardSimulator.h"
#include "platform/bridge/simulator/BrowserSimulator.h"
#include "platform/bridge/simulator/HapticsSimulator.h"
#include "platform/bridge/simulator/OrientationSimulator.h"
#include "platform/bridge/simulator/ShareSimulator.h"
#include "platform/bridge/simulator/BiometricSimulator.h"
#include "platform/bridge/simulator/KeychainSimulator.h"
#include "platform/bridge/simulator/DefaultsSimulator.h"
#include "platform/bridge/simulator/LocationSimulator.h"
#include "platform/bridge/simulator/PhotosSimulator.h"
#include "platform/bridge/simulator/CameraSimulator.h"
#include "platform/bridge/simulator/DocumentSimulator.h"
#include "platform/bridge/simulator/PrivacySimulator.h"
#include "platform/bridge/simulator/PushSimulator.h"
#include "platform/bridge/simulator/ScreenSimulator.h"

// Adding a name that is already present replaces its method, so among registrars the later call
// wins.
void SimulatorMethods::add(const std::string& name, Method method) { methods_[name] = std::move(method); }

const SimulatorMethods::Method* SimulatorMethods::find(const std::string& name) const {
    auto it = methods_.find(name);
    // The pointer points into the table itself, not into a copy.
    return it == methods_.end() ? nullptr : &it->second;
}

// The names come out in the table's own iteration order.
std::vector<std::string> SimulatorMethods::names() const {
    std::vector<std::string> out;
    out.reserve(methods_.size());
    for (const auto& [name, method] : methods_) out.push_back(name);
    return out;
}

// Areas register in this order, which decides only which method a repeated name ends up with.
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
