/*
 * Answers the web application's device questions through a static table that maps each method name
 * to a member function. Both constructors export their entries from that table, and invokeMethod
 * dispatches by name through the same table. Each method reads the platform singletons or the
 * device_plugin::Device reader and resolves its call before returning. getInfo gathers one summary
 * object from both sources, and getBatteryInfo turns battery monitoring on only for the length of
 * one reading.
 */
#include "plugins/device/device/DevicePlugin.h"

#include <limits>

#include "platform/bridge/BridgeHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"

namespace {

// Built once, on first use, and shared by the constructors and by invokeMethod, so the exported
// names and the dispatch cannot drift apart; every method here is answered as a promise.
const std::vector<PluginMethod<DevicePlugin>>& methodTable() {
    static const std::vector<PluginMethod<DevicePlugin>> table{
        {"getId", MethodReturnKind::promise, &DevicePlugin::getId},
        {"getInfo", MethodReturnKind::promise, &DevicePlugin::getInfo},
        {"getBatteryInfo", MethodReturnKind::promise, &DevicePlugin::getBatteryInfo},
        {"getLanguageCode", MethodReturnKind::promise, &DevicePlugin::getLanguageCode},
        {"getLanguageTag", MethodReturnKind::promise, &DevicePlugin::getLanguageTag},
    };
    return table;
}

}  // namespace

DevicePlugin::DevicePlugin() : pluginMethods(methodEntries(methodTable())) {}

DevicePlugin::DevicePlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

// Looks the name up in the same table the constructors exported.
bool DevicePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void DevicePlugin::getId(const CallPtr& call) {
    // When the platform has no vendor identifier, the call is rejected with a message and no code.
    auto identifier = DeviceInformation::current().identifierForVendor();
    if (!identifier) {
        call->reject("Id not available");
        return;
    }
    call->resolve({{"identifier", *identifier}});
}

void DevicePlugin::getInfo(const CallPtr& call) {
    // Read once and sent twice, as both osVersion and webViewVersion.
    const auto systemVersion = ::Device::current().systemVersion();
    // Resident sizes are far below 2^63; the clamp only keeps the cast defined.
    const auto memory = std::min<std::uint64_t>(implementation.memoryUsed(), std::numeric_limits<std::int64_t>::max());
    // iOSVersion falls back to 0 when the number doesn't fit, and a version of 17.4.1 gives
    // 170401. isVirtual is false whenever the plugin has no host.
    call->resolve({{"memUsed", static_cast<long long>(memory)},
                   {"name", DeviceInformation::current().name()},
                   {"model", implementation.modelIdentifier()},
                   {"operatingSystem", "ios"},
                   {"osVersion", systemVersion},
                   {"iOSVersion", static_cast<long long>(implementation.osVersionNumber().value_or(0))},
                   {"platform", "ios"},
                   {"manufacturer", "Apple"},
                   {"isVirtual", host() != nullptr && host()->runsInSimulator()},
                   {"webViewVersion", systemVersion}});
}

void DevicePlugin::getBatteryInfo(const CallPtr& call) {
    auto& information = DeviceInformation::current();
    // The level and state are both read between switching monitoring on and switching it off.
    information.setBatteryMonitoringEnabled(true);
    const float level = information.batteryLevel();
    const auto state = information.batteryState();
    // Off after every reading, whatever it was before; already off when the answer arrives.
    information.setBatteryMonitoringEnabled(false);
    // Only the charging and full states count as charging; every other state gives false.
    call->resolve({{"batteryLevel", static_cast<double>(level)},
                   {"isCharging", state == BatteryState::charging || state == BatteryState::full}});
}

// For example, a first preferred language of "fr-CA" gives "fr", while languageTag below gives it
// whole.
void DevicePlugin::getLanguageCode(const CallPtr& call) { call->resolve({{"value", implementation.languageCode()}}); }

void DevicePlugin::getLanguageTag(const CallPtr& call) { call->resolve({{"value", implementation.languageTag()}}); }
