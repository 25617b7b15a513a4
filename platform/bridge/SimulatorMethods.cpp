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
#include "platform/bridge/simulator/DefaultsSimulator.h"
#include "platform/bridge/simulator/LocationSimulator.h"
#include "platform/bridge/simulator/PhotosSimulator.h"
#include "platform/bridge/simulator/CameraSimulator.h"

void SimulatorMethods::add(const std::string& name, Method method) { methods_[name] = std::move(method); }

const SimulatorMethods::Method* SimulatorMethods::find(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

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
    registerDefaultsSimulatorMethods(methods);
    registerLocationSimulatorMethods(methods);
    registerPhotosSimulatorMethods(methods);
    registerCameraSimulatorMethods(methods);
}
