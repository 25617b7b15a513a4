/*
 * Handles sim/device in two phases. parseChanges reads every key into a DeviceChanges of optionals
 * and throws on any bad value before anything is touched. apply then writes only the present
 * fields to Device, DeviceInformation and the runtime host, and state reads everything back for
 * the answer. A new screen size also resizes the window, so the window fills the new screen.
 */
#include "platform/simulator/DeviceSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/simulator/UiSimulator.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"

namespace {

// Names accepted for "batteryState"; state() reuses the table through choiceName to turn the
// current state back into its name.
const Choices<BatteryState> kBatteryStates{
    {"unknown", BatteryState::unknown},
    {"unplugged", BatteryState::unplugged},
    {"charging", BatteryState::charging},
    {"full", BatteryState::full},
};

const Choices<DeviceIdiom> kIdioms{{"phone", DeviceIdiom::phone}, {"pad", DeviceIdiom::pad}};

// Each side must be positive. For example, {width: 390} alone reaches required("height") and is
// refused instead of being paired with the old height.
std::optional<Size> parseScreen(const SimulatorParameters& p) {
    if (!p.given("width") && !p.given("height")) return std::nullopt;
    // Given together: a screen of one new side and one old one is never what a test meant.
    return Size{p.required("width").number(NumberRange::positive()),
                p.required("height").number(NumberRange::positive())};
}

// An empty field means keep the current value. vendorId is doubly optional: an empty outer value
// keeps the identifier, an outer value holding an empty inner one clears it, and a filled inner
// value replaces it.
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
    const SimulatorParameters p(params);
    DeviceChanges changes;
    changes.idiom = p.choice("idiom", kIdioms);
    changes.screen = parseScreen(p);
    // nullable gives a value only when the key is present, null included. Only strings go through
    // uuidString; a string it rejects, or any other non-null type such as a number, is refused.
    if (auto v = p.nullable("vendorId")) {
        auto uuid = v->value().isString() ? DeviceInformation::uuidString(v->text()) : std::nullopt;
        if (v->isNull()) changes.vendorId = std::optional<std::string>();
        else if (uuid) changes.vendorId = uuid;
        else v->refuse("a UUID text or null");
    }
    changes.name = p.text("name");
    changes.systemVersion = p.text("systemVersion");
    if (auto v = p.optional("languages")) changes.languages = v->texts();
    // The 0 to 1 range is checked on the double, which is then narrowed to the float the battery
    // level is stored as.
    if (auto level = p.number("batteryLevel", NumberRange::within(0, 1))) changes.batteryLevel = static_cast<float>(*level);
    changes.batteryState = p.choice("batteryState", kBatteryStates);
    changes.simulator = p.boolean("simulator");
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
    // The battery is read, patched and written back whole, so giving only the level keeps the
    // current state and the reverse. setBattery is skipped when neither key is given.
    if (changes.batteryLevel || changes.batteryState) {
        auto battery = information.battery();
        battery.level = changes.batteryLevel.value_or(battery.level);
        battery.state = changes.batteryState.value_or(battery.state);
        information.setBattery(battery);
    }
    // Without a runtime the simulator flag is dropped, and state() then reports "simulator" as
    // true.
    if (changes.simulator && context.runtime) context.runtime->host().setRunsInSimulator(*changes.simulator);
    // The window fills the screen, as on the device; sim/resize may change it afterwards.
    if (changes.screen) resizeWindow(context, *changes.screen);
}

// Every value is read back live. The idiom reports "phone" for anything but pad, and vendorId is
// null when there is none.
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
            {"batteryState", choiceName(kBatteryStates, battery.state)},
            {"batteryMonitoring", information.isBatteryMonitoringEnabled()},
            {"batteryMonitoringHistory", std::move(history)},
            {"simulator", !context.runtime || context.runtime->host().runsInSimulator()}};
}

// The answer is built after apply, so it shows the new values.
BridgeObject device(const BridgeObject& params, SimulatorContext& context) {
    // Checked first, changed together: a bad request changes nothing.
    apply(parseChanges(params), context);
    return state(context);
}

}  // namespace

void registerDeviceSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/device",
                {"idiom", "width", "height", "vendorId", "name", "systemVersion", "languages", "batteryLevel",
                 "batteryState", "simulator"},
                device);
}
