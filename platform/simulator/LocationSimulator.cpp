#include "platform/simulator/LocationSimulator.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/location/LocationDevice.h"

namespace {

constexpr const char* kStatusNames[] = {"notDetermined", "restricted", "denied", "always", "whenInUse"};

std::optional<double> number(const BridgeObject& params, const std::string& key) {
    auto* v = findValue(params, key);
    if (!v) return std::nullopt;
    auto value = v->asDouble();
    if (!value || !std::isfinite(*value)) throw SimulatorError(key + " must be a number");
    return value;
}

double requiredNumber(const BridgeObject& params, const std::string& key, int limit) {
    auto value = number(params, key);
    if (!value || std::fabs(*value) > limit)
        throw SimulatorError("Must provide " + key + " (-" + std::to_string(limit) + " to " + std::to_string(limit) + ")");
    return *value;
}

double nowSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

CLLocation fixFrom(const BridgeObject& params) {
    CLLocation fix;
    fix.coordinate.latitude = requiredNumber(params, "latitude", 90);
    fix.coordinate.longitude = requiredNumber(params, "longitude", 180);
    fix.horizontalAccuracy = number(params, "accuracy").value_or(0);
    fix.altitude = number(params, "altitude").value_or(0);
    fix.verticalAccuracy = number(params, "altitudeAccuracy").value_or(-1);
    fix.speed = number(params, "speed").value_or(-1);
    fix.course = number(params, "course").value_or(-1);
    auto timestamp = number(params, "timestamp");
    fix.timestamp = timestamp ? *timestamp / 1000 : nowSince1970();
    return fix;
}

BridgeObject state() {
    auto device = LocationDevice::current()->state();
    int raw = static_cast<int>(device.status);
    BridgeValue status = raw >= 0 && raw <= 4 ? BridgeValue(kStatusNames[raw]) : BridgeValue(static_cast<long long>(raw));
    BridgeObject answer{{"status", status}, {"servicesEnabled", device.servicesEnabled}};
    const auto& manager = device.manager;
    BridgeArray requests;
    if (manager) {
        for (auto kind : manager->authorizationRequests)
            requests.emplace_back(kind == CLAuthorizationRequest::always ? "always" : "whenInUse");
    }
    answer["updating"] = manager && manager->updatingLocation;
    answer["headingUpdating"] = manager && manager->updatingHeading;
    answer["desiredAccuracy"] = manager ? BridgeValue(manager->desiredAccuracy) : BridgeValue();
    answer["distanceFilter"] = manager ? BridgeValue(manager->distanceFilter) : BridgeValue();
    answer["authorisationRequests"] = requests;
    answer["singleRequests"] = static_cast<long long>(manager ? manager->singleRequests : 0);
    return answer;
}

BridgeObject location(const BridgeObject& params, SimulatorContext&) {
    std::vector<CLLocation> fixes;
    if (auto* list = findValue(params, "fixes")) {
        if (!list->isArray()) throw SimulatorError("fixes must be an array");
        for (const auto& item : *list->getArray()) {
            if (!item.isObject()) throw SimulatorError("each fix must be an object");
            fixes.push_back(fixFrom(*item.getObject()));
        }
    } else {
        fixes.push_back(fixFrom(params));
    }
    LocationDevice::current()->reportLocations(fixes);
    return state();
}

BridgeObject heading(const BridgeObject& params, SimulatorContext&) {
    CLHeading reading;
    reading.magneticHeading = number(params, "magnetic").value_or(-1);
    reading.trueHeading = number(params, "true").value_or(-1);
    reading.headingAccuracy = number(params, "accuracy").value_or(-1);
    LocationDevice::current()->reportHeading(reading);
    return state();
}

BridgeObject locationError(const BridgeObject& params, SimulatorContext&) {
    auto* kind = findValue(params, "kind");
    CLError error;
    if (kind && *kind == BridgeValue("unavailable")) error.code = CLErrorCode::locationUnknown;
    else if (kind && *kind == BridgeValue("other")) error.code = CLErrorCode::network;
    else throw SimulatorError("kind must be \"unavailable\" or \"other\"");
    auto* message = findValue(params, "message");
    if (message && !message->isString()) throw SimulatorError("message must be a text");
    error.localizedDescription = message ? *message->getString()
                                         : "The operation couldn't be completed. (location error " +
                                               std::to_string(error.code) + ".)";
    LocationDevice::current()->reportError(error);
    return state();
}

BridgeObject locationAuthorisation(const BridgeObject& params, SimulatorContext&) {
    auto* given = findValue(params, "status");
    std::optional<int> raw;
    if (given && given->isString()) {
        for (int i = 0; i < 5; ++i)
            if (*given->getString() == kStatusNames[i]) raw = i;
    } else if (given) {
        if (auto n = given->asInteger(); n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max()) raw = static_cast<int>(*n);
    }
    if (!raw) throw SimulatorError("status must be notDetermined, restricted, denied, always, whenInUse or a number");
    LocationDevice::current()->setAuthorizationStatus(static_cast<CLAuthorizationStatus>(*raw));
    return state();
}

BridgeObject locationServices(const BridgeObject& params, SimulatorContext&) {
    auto* enabled = findValue(params, "enabled");
    if (!enabled || !enabled->isBool()) throw SimulatorError("Must provide enabled (a Boolean)");
    LocationDevice::current()->setServicesEnabled(*enabled->getBool());
    return state();
}

}  // namespace

void registerLocationSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/location", location);
    methods.add("sim/heading", heading);
    methods.add("sim/locationError", locationError);
    methods.add("sim/locationAuthorisation", locationAuthorisation);
    methods.add("sim/locationServices", locationServices);
}
