/*
 * Exposes ScreenOrientation to the web application as three promise methods. It emits
 * "screenOrientationChange" when the device turns to one of the four screen orientations. The load
 * step registers for device orientation changes and hands the host view controller to the
 * implementation. Lock and unlock pass a completion from completionFor, which settles the call
 * exactly once.
 */
#include "plugins/shell/orientation/ScreenOrientationPlugin.h"

#include <atomic>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgeLog.h"

namespace {

// Built once on first use and shared by the constructors' exported entries and invokeMethod's
// dispatch, so both list the same names.
const std::vector<PluginMethod<ScreenOrientationPlugin>>& methodTable() {
    static const std::vector<PluginMethod<ScreenOrientationPlugin>> table{
        {"orientation", MethodReturnKind::promise, &ScreenOrientationPlugin::orientation},
        {"lock", MethodReturnKind::promise, &ScreenOrientationPlugin::lock},
        {"unlock", MethodReturnKind::promise, &ScreenOrientationPlugin::unlock},
    };
    return table;
}

}  // namespace

ScreenOrientationPlugin::ScreenOrientationPlugin()
    : pluginMethods(methodEntries(methodTable())), implementation(std::make_shared<ScreenOrientation>()) {}

ScreenOrientationPlugin::ScreenOrientationPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      implementation(std::make_shared<ScreenOrientation>()) {}

ScreenOrientationPlugin::~ScreenOrientationPlugin() {
    // Removes the observer that load registered under this pointer, whose handler calls back into
    // this object.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

bool ScreenOrientationPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void ScreenOrientationPlugin::load() {
    NotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification,
                                                    [this](const Notification& n) { orientationDidChange(n); });
    // Without a host view controller the implementation stays unattached. Lock and unlock then
    // skip the allowed list and run only the geometry or device path.
    if (host() && host()->hostViewController()) implementation->attachHostViewController(host()->hostViewControllerShared());
}

void ScreenOrientationPlugin::orientation(const CallPtr& call) {
    call->resolve({{"type", implementation->currentOrientationType()}});
}

void ScreenOrientationPlugin::lock(const CallPtr& call) {
    // Only a missing option is rejected here. Any other text, even an unknown one, is passed on
    // and locks to portrait.
    auto orientation = call->stringOption("orientation");
    if (!orientation) {
        call->reject("Input option 'orientation' must be provided.");
        return;
    }
    implementation->lock(*orientation, completionFor(call));
}

void ScreenOrientationPlugin::unlock(const CallPtr& call) { implementation->unlock(completionFor(call)); }

void ScreenOrientationPlugin::orientationDidChange(const Notification&) {
    auto orientation = Device::current().orientation();
    switch (orientation) {
    case DeviceOrientation::portrait:
    case DeviceOrientation::portraitUpsideDown:
    case DeviceOrientation::landscapeLeft:
    case DeviceOrientation::landscapeRight:
        emitEvent("screenOrientationChange", BridgeObject{{"type", ScreenOrientation::orientationType(orientation)}});
        break;
    default: break;  // unknown, face up and face down are no screen orientation
    }
}

ScreenOrientation::Completion ScreenOrientationPlugin::completionFor(const CallPtr& call) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [call, answered](const std::optional<std::string>& error) {
        // exchange returns the previous flag, so exactly one run sees false. For example, a lock
        // resolves when the request is made, and a later geometry error then finds true and is
        // only logged.
        if (answered->exchange(true)) {
            if (error) BridgeLog({"ScreenOrientation: orientation update failed after the call was answered:", *error});
            return;
        }
        if (error) call->reject(*error);
        else call->resolve();
    };
}
