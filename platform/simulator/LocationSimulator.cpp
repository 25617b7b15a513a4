/*
 * Implements the location simulator methods, each of which reads and checks its parameters, hands
 * a CLLocation list, CLHeading, CLError, status or switch to LocationDevice::current(), and then
 * answers with state(). fixParameters and fixFrom turn one fix's parameters into a CLLocation and
 * fill in defaults for what is left out. location accepts either a "fixes" list or the keys of a
 * single fix. registerLocationSimulatorMethods binds each handler to its method name and to the
 * keys it accepts.
 */
#include "platform/simulator/LocationSimulator.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/LocationDevice.h"
#include "platform/simulator/SimulatorParameters.h"

namespace {

// Indexed by the raw CLAuthorizationStatus value 0 to 4. Both state() and locationAuthorisation
// rely on this order, so reordering it changes which name stands for which status.
constexpr const char* kStatusNames[] = {"notDetermined", "restricted", "denied", "always", "whenInUse"};

// Whole and fractional seconds since 1970, the unit fixFrom stores in CLLocation's timestamp.
double nowSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Degree ranges for coordinates; a given value outside them is refused by the parameter reader.
const NumberRange kLatitudes = NumberRange::within(-90, 90);
const NumberRange kLongitudes = NumberRange::within(-180, 180);

// One fix's parameters, in the order the method lists them.
const ParameterNames kFixKeys{"latitude", "longitude", "accuracy", "altitude",
                              "altitudeAccuracy", "speed", "course", "timestamp"};

// One fix's parameters, each checked when given.
struct FixParameters {
    // Each stays empty when its parameter is not given; a given value that fails its check has
    // already thrown inside fixParameters.
    std::optional<double> latitude, longitude, accuracy, altitude, altitudeAccuracy, speed, course, timestamp;
};

// Reads all eight keys, so every given value is checked even when the caller then refuses the
// request. location() calls this only for those checks.
FixParameters fixParameters(const SimulatorParameters& p) {
    return {p.number("latitude", kLatitudes), p.number("longitude", kLongitudes), p.number("accuracy"),
            p.number("altitude"),             p.number("altitudeAccuracy"),       p.number("speed"),
            p.number("course"),               p.number("timestamp")};
}

CLLocation fixFrom(const SimulatorParameters& p) {
    const auto given = fixParameters(p);
    CLLocation fix;
    // Refused as missing when left out.
    fix.coordinate.latitude = given.latitude ? *given.latitude : p.required("latitude").number(kLatitudes);
    fix.coordinate.longitude = given.longitude ? *given.longitude : p.required("longitude").number(kLongitudes);
    // Defaults as the method describes them: 0 for accuracy and altitude, -1 for vertical
    // accuracy, speed and course.
    fix.horizontalAccuracy = given.accuracy.value_or(0);
    fix.altitude = given.altitude.value_or(0);
    fix.verticalAccuracy = given.altitudeAccuracy.value_or(-1);
    fix.speed = given.speed.value_or(-1);
    fix.course = given.course.value_or(-1);
    // The parameter is in milliseconds, so 1500 becomes 1.5 seconds.
    fix.timestamp = given.timestamp ? *given.timestamp / 1000 : nowSince1970();
    return fix;
}

// Reads the device state once. Without a manager, "updating" and "headingUpdating" are false,
// "desiredAccuracy" and "distanceFilter" are null, the request list is empty and "singleRequests"
// is 0.
BridgeObject state() {
    auto device = LocationDevice::current()->state();
    int raw = static_cast<int>(device.status);
    // A status outside 0 to 4 has no name and is answered as its number, so 7 is answered as 7.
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

// All fixes are built before reportLocations, so a bad item throws before any delegate hears of
// the call. An empty "fixes" list still reports an empty vector.
BridgeObject location(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    std::vector<CLLocation> fixes;
    if (auto list = p.optional("fixes")) {
        // Each item is read as an object limited to the fix keys.
        for (const auto& item : list->array()) fixes.push_back(fixFrom(item.object(kFixKeys)));
        // A list or one fix, never both; the fix's parameters are checked all the same.
        fixParameters(p);
        // The list starts with "fixes" and gains each fix key that was also given at the top
        // level.
        std::vector<std::string> together{"fixes"};
        for (const auto& key : kFixKeys)
            if (p.given(key)) together.emplace_back(key);
        refuseGivenTogether(together);
    } else {
        fixes.push_back(fixFrom(p));
    }
    LocationDevice::current()->reportLocations(fixes);
    return state();
}

// Any reading left out becomes -1; the given values are not range-checked.
BridgeObject heading(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    CLHeading reading;
    reading.magneticHeading = p.number("magnetic").value_or(-1);
    reading.trueHeading = p.number("true").value_or(-1);
    reading.headingAccuracy = p.number("accuracy").value_or(-1);
    LocationDevice::current()->reportHeading(reading);
    return state();
}

// The two kind names the method accepts, mapped to the error code that is reported.
const Choices<int> kErrorKinds{{"unavailable", CLErrorCode::locationUnknown}, {"other", CLErrorCode::network}};

BridgeObject locationError(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    CLError error;
    error.code = p.required("kind").choice(kErrorKinds);
    auto message = p.text("message");
    // The default message carries the numeric code, so a caller can tell the two kinds apart
    // without a message.
    error.localizedDescription = message ? *message
                                         : "The operation couldn't be completed. (location error " +
                                               std::to_string(error.code) + ".)";
    LocationDevice::current()->reportError(error);
    return state();
}

// A name maps to its index in kStatusNames, so "denied" gives 2. A number may be any int, and one
// outside 0 to 4 reaches the device unchanged and comes back raw from state().
BridgeObject locationAuthorisation(const BridgeObject& params, SimulatorContext&) {
    auto status = SimulatorParameters(params).required("status");
    int raw = 0;
    if (status.present() && status.value().isNumber()) {
        raw = static_cast<int>(status.integer({std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}));
    } else {
        Choices<int> names;
        for (int i = 0; i < 5; ++i) names.emplace_back(kStatusNames[i], i);
        raw = status.choice(names, "a whole number");
    }
    LocationDevice::current()->setAuthorizationStatus(static_cast<CLAuthorizationStatus>(raw));
    return state();
}

BridgeObject locationServices(const BridgeObject& params, SimulatorContext&) {
    LocationDevice::current()->setServicesEnabled(SimulatorParameters(params).required("enabled").boolean());
    return state();
}

}  // namespace

// Copies kFixKeys before adding "fixes", so kFixKeys remains the per-fix list that location() uses
// for items and its together-check.
void registerLocationSimulatorMethods(SimulatorMethods& methods) {
    auto locationKeys = kFixKeys;
    locationKeys.emplace_back("fixes");
    methods.add("sim/location", std::move(locationKeys), location);
    methods.add("sim/heading", {"magnetic", "true", "accuracy"}, heading);
    methods.add("sim/locationError", {"kind", "message"}, locationError);
    methods.add("sim/locationAuthorisation", {"status"}, locationAuthorisation);
    methods.add("sim/locationServices", {"enabled"}, locationServices);
}
