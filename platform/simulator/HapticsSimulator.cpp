#include "platform/simulator/HapticsSimulator.h"

#include "platform/ui/HapticEngine.h"
#include "platform/ui/SystemSound.h"

namespace {

std::optional<HapticFailurePoint> failurePoint(const std::string& name) {
    if (name == "engineCreation") return HapticFailurePoint::engineCreation;
    if (name == "engineStart") return HapticFailurePoint::engineStart;
    if (name == "pattern") return HapticFailurePoint::pattern;
    if (name == "player") return HapticFailurePoint::player;
    if (name == "playerStart") return HapticFailurePoint::playerStart;
    return std::nullopt;
}

bool flag(const BridgeObject& params, const std::string& key) {
    auto* v = findValue(params, key);
    return v && v->getBool().value_or(false);
}

BridgeObject haptics(const BridgeObject& params, SimulatorContext&) {
    auto& hardware = HapticHardware::current();
    if (auto* fail = findValue(params, "fail"); fail && !fail->isNull()) {
        if (!fail->isArray()) throw SimulatorError("fail must be an array");
        std::vector<HapticFailurePoint> points;
        for (const auto& name : *fail->getArray()) {
            auto point = name.isString() ? failurePoint(*name.getString()) : std::nullopt;
            if (!point) throw SimulatorError("Unknown failure point");
            points.emplace_back(*point);
        }
        for (auto p : {HapticFailurePoint::engineCreation, HapticFailurePoint::engineStart, HapticFailurePoint::pattern,
                       HapticFailurePoint::player, HapticFailurePoint::playerStart})
            hardware.setFailure(p, false);
        for (auto p : points) hardware.setFailure(p);
    }
    if (auto* supports = findValue(params, "supportsHaptics"); supports && supports->isBool())
        hardware.setSupportsHaptics(*supports->getBool());
    if (flag(params, "resetServer")) hardware.resetServer();

    BridgeArray played;
    for (const auto& p : hardware.played()) {
        if (p.kind == "continuous") {
            played.emplace_back(BridgeObject{
                {"kind", p.kind}, {"duration", p.duration}, {"intensity", p.intensity}, {"sharpness", p.sharpness}});
        } else {
            played.emplace_back(BridgeObject{{"kind", p.kind}, {"value", p.value}});
        }
    }
    BridgeArray sounds;
    for (auto id : SystemSoundPlayer::shared().played()) sounds.emplace_back(static_cast<long long>(id));
    BridgeObject out{{"played", played}, {"sounds", sounds},
                     {"runningEngines", static_cast<long long>(hardware.runningEngineCount())}};
    if (flag(params, "clear")) {
        hardware.clearPlayed();
        SystemSoundPlayer::shared().reset();
    }
    return out;
}

}  // namespace

void registerHapticsSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/haptics", haptics); }
