/*
 * Handles sim/haptics. It configures HapticHardware's failure points, capability and server, then
 * reports the feedback played on it and the sound ids played through SystemSoundPlayer. It can
 * optionally clear both logs afterwards. All parameters are parsed before any setter runs.
 */
#include "platform/simulator/HapticsSimulator.h"

#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/HapticEngine.h"
#include "platform/ui/SystemSound.h"

namespace {

const Choices<HapticFailurePoint> kFailurePoints{
    {"engineCreation", HapticFailurePoint::engineCreation},
    {"engineStart", HapticFailurePoint::engineStart},
    {"pattern", HapticFailurePoint::pattern},
    {"player", HapticFailurePoint::player},
    {"playerStart", HapticFailurePoint::playerStart},
};

BridgeObject haptics(const BridgeObject& params, SimulatorContext&) {
    // Read whole before anything changes: a bad request changes nothing.
    const SimulatorParameters p(params);
    // The outer optional tells an absent "fail", which keeps the current failure points, from an
    // empty array, which clears them all.
    std::optional<std::vector<HapticFailurePoint>> failures;
    if (auto fail = p.optional("fail")) {
        failures.emplace();
        for (const auto& point : fail->array()) failures->push_back(point.choice(kFailurePoints));
    }
    auto supportsHaptics = p.boolean("supportsHaptics");
    const bool resetServer = p.boolean("resetServer", false);
    const bool clear = p.boolean("clear", false);

    auto& hardware = HapticHardware::current();
    if (failures) {
        // Every point in kFailurePoints is switched off first, so the array replaces the set
        // instead of adding to it. For example, ["pattern"] after ["engineStart"] leaves only
        // pattern armed.
        for (const auto& [name, point] : kFailurePoints) hardware.setFailure(point, false);
        for (auto point : *failures) hardware.setFailure(point);
    }
    if (supportsHaptics) hardware.setSupportsHaptics(*supportsHaptics);
    if (resetServer) hardware.resetServer();

    BridgeArray played;
    for (const auto& feedback : hardware.played()) {
        // Continuous feedback carries duration, intensity and sharpness; any other kind is
        // reported with its single value.
        if (feedback.kind == "continuous") {
            played.emplace_back(BridgeObject{{"kind", feedback.kind},
                                             {"duration", feedback.duration},
                                             {"intensity", feedback.intensity},
                                             {"sharpness", feedback.sharpness}});
        } else {
            played.emplace_back(BridgeObject{{"kind", feedback.kind}, {"value", feedback.value}});
        }
    }
    BridgeArray sounds;
    for (auto id : SystemSoundPlayer::shared().played()) sounds.emplace_back(static_cast<long long>(id));
    BridgeObject out{{"played", played}, {"sounds", sounds},
                     {"runningEngines", static_cast<long long>(hardware.runningEngineCount())}};
    // Clearing happens after out has taken its copies of played and sounds, so the answer still
    // lists what was just forgotten.
    if (clear) {
        hardware.clearPlayed();
        SystemSoundPlayer::shared().reset();
    }
    return out;
}

}  // namespace

void registerHapticsSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/haptics", {"supportsHaptics", "fail", "resetServer", "clear"}, haptics);
}
