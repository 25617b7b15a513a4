#include "platform/simulator/DeviceSimulator.h"

#include <array>
#include <cmath>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"

namespace {

constexpr std::array<std::pair<const char*, BatteryState>, 4> kBatteryStates{{
    {"unknown", BatteryState::unknown},
    {"unplugged", BatteryState::unplugged},
    {"charging", BatteryState::charging},
    {"full", BatteryState::full},
}};

std::string batteryStateName(BatteryState state) {
    for (const auto& [name, value] : kBatteryStates)
        if (value == state) return name;
    return "unknown";
}

BatteryState parseBatteryState(const BridgeValue& value) {
    if (const auto* text = value.getString())
        for (const auto& [name, state] : kBatteryStates)
            if (*text == name) return state;
    throw SimulatorError("batteryState must be \"unknown\", \"unplugged\", \"charging\" or \"full\"");
}

std::string parseText(const BridgeValue& value, const char* key) {
    if (!value.isString()) throw SimulatorError(std::string(key) + " must be a text");
    return *value.getString();
}

std::vector<std::string> parseLanguages(const BridgeValue& value) {
    const auto* list = value.getArray();
    if (!list) throw SimulatorError("languages must be an array of texts");
    std::vector<std::string> languages;
    for (const auto& item : *list) languages.push_back(parseText(item, "Each language"));
    return languages;
}

std::optional<Size> parseScreen(const BridgeObject& params) {
    auto* width = findValue(params, "width");
    auto* height = findValue(params, "height");
    if (!width && !height) return std::nullopt;
    const double w = width ? width->asDouble().value_or(0) : 0;
    const double h = height ? height->asDouble().value_or(0) : 0;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        throw SimulatorError("Must provide a positive width and height");
    return Size{w, h};
}

struct DeviceChanges {
    std::optional<DeviceIdiom> idiom;
    std::optional<Size> screen;
    std::optional<std::optional<std::string>> vendorId;
    std::optional<std::string> name;
    std::optional<std::string> systemVersion;
    std::optional<std::vector<std::string>> languages;
    std::optional<float> batteryLevel;
    std::optional<BatteryState> batteryState;
    std::optional<bool> simulator;
};

DeviceChanges parseChanges(const BridgeObject& params) {
    DeviceChanges changes;
    if (auto* v = findValue(params, "idiom")) {
        if (*v == BridgeValue("phone")) changes.idiom = DeviceIdiom::phone;
        else if (*v == BridgeValue("pad")) changes.idiom = DeviceIdiom::pad;
        else throw SimulatorError("Unknown idiom");
    }
    changes.screen = parseScreen(params);
    if (auto* v = findValue(params, "vendorId")) {
        if (v->isNull()) changes.vendorId = std::optional<std::string>();
        else if (auto uuid = v->isString() ? DeviceInformation::uuidString(*v->getString()) : std::nullopt)
            changes.vendorId = uuid;
        else throw SimulatorError("vendorId must be a UUID text or null");
    }
    if (auto* v = findValue(params, "name")) changes.name = parseText(*v, "name");
    if (auto* v = findValue(params, "systemVersion")) changes.systemVersion = parseText(*v, "systemVersion");
    if (auto* v = findValue(params, "languages")) changes.languages = parseLanguages(*v);
    if (auto* v = findValue(params, "batteryLevel")) {
        auto level = v->asDouble();
        if (!level || !(*level >= 0 && *level <= 1)) throw SimulatorError("batteryLevel must be a number from 0 to 1");
        changes.batteryLevel = v->asFloat();
    }
    if (auto* v = findValue(params, "batteryState")) changes.batteryState = parseBatteryState(*v);
    if (auto* v = findValue(params, "simulator")) {
        if (!v->isBool()) throw SimulatorError("simulator must be a Boolean");
        changes.simulator = *v->getBool();
    }
    return changes;
}

void apply(const DeviceChanges& changes, SimulatorContext& context) {
    auto& device = Device::current();
    auto& information = DeviceInformation::current();
    if (changes.idiom) device.setIdiom(*changes.idiom);
    if (changes.screen) device.setScreenSize(*changes.screen);
    if (changes.systemVersion) device.setSystemVersion(*changes.systemVersion);
    if (changes.vendorId) information.setIdentifierForVendor(*changes.vendorId);
    if (changes.name) information.setName(*changes.name);
    if (changes.languages) information.setPreferredLanguages(*changes.languages);
    if (changes.batteryLevel || changes.batteryState) {
        auto battery = information.battery();
        battery.level = changes.batteryLevel.value_or(battery.level);
        battery.state = changes.batteryState.value_or(battery.state);
        information.setBattery(battery);
    }
    if (changes.simulator && context.runtime) context.runtime->host().setRunsInSimulator(*changes.simulator);
}

BridgeObject state(SimulatorContext& context) {
    auto& device = Device::current();
    auto& information = DeviceInformation::current();
    auto size = device.screenSize();
    auto vendorId = information.identifierForVendor();
    BridgeArray languages;
    for (auto& language : information.preferredLanguages()) languages.emplace_back(std::move(language));
    BridgeArray history;
    for (bool enabled : information.batteryMonitoringHistory()) history.emplace_back(enabled);
    auto battery = information.battery();
    return {{"idiom", device.idiom() == DeviceIdiom::pad ? "pad" : "phone"},
            {"width", size.width},
            {"height", size.height},
            {"vendorId", vendorId ? BridgeValue(*vendorId) : BridgeValue()},
            {"name", information.name()},
            {"systemVersion", device.systemVersion()},
            {"languages", std::move(languages)},
            {"batteryLevel", static_cast<double>(battery.level)},
            {"batteryState", batteryStateName(battery.state)},
            {"batteryMonitoring", information.isBatteryMonitoringEnabled()},
            {"batteryMonitoringHistory", std::move(history)},
            {"simulator", !context.runtime || context.runtime->host().runsInSimulator()}};
}

BridgeObject device(const BridgeObject& params, SimulatorContext& context) {
    // Checked first, changed together: a bad request changes nothing.
    apply(parseChanges(params), context);
    return state(context);
}

}  // namespace

void registerDeviceSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/device", device); }
