/*
 * Turns the location library's position model and authorisation status into the plain objects the
 * web side receives. positionResult wraps coordsDictionary with the timestamp, and
 * permissionResult with permissionWord gives the permission answer, the same word under both keys.
 */
#include "plugins/device/geolocation/GeolocationResults.h"

namespace {

BridgeValue optionalNumber(const std::optional<double>& value) { return value ? BridgeValue(*value) : BridgeValue(); }

}  // namespace

// The heading falls back from true heading to magnetic heading, then to the course. With only a
// magnetic heading of 90 and a course of 45 it is 90; with neither heading and a course of -1 it
// stays null.
BridgeObject coordsDictionary(const ZPHGLOCPositionModel& position) {
    const bool hasCourse = position.course != -1;
    BridgeValue heading;
    if (position.trueHeading) heading = *position.trueHeading;
    else if (position.magneticHeading) heading = *position.magneticHeading;
    else if (hasCourse) heading = position.course;
    return {{"latitude", position.latitude},
            {"longitude", position.longitude},
            {"accuracy", position.horizontalAccuracy},
            {"altitude", position.altitude},
            {"altitudeAccuracy", position.verticalAccuracy},
            {"speed", position.speed},
            {"course", hasCourse ? BridgeValue(position.course) : BridgeValue()},
            {"magneticHeading", optionalNumber(position.magneticHeading)},
            {"trueHeading", optionalNumber(position.trueHeading)},
            {"headingAccuracy", optionalNumber(position.headingAccuracy)},
            {"heading", heading}};
}

BridgeObject positionResult(const ZPHGLOCPositionModel& position) {
    return {{"timestamp", position.timestamp}, {"coords", coordsDictionary(position)}};
}

BridgeObject permissionResult(const std::string& state) { return {{"location", state}, {"coarseLocation", state}}; }

std::string permissionWord(ZPHGLOCAuthorisation status) {
    switch (status) {
    case ZPHGLOCAuthorisation::notDetermined: return "prompt";
    case ZPHGLOCAuthorisation::restricted:
    case ZPHGLOCAuthorisation::denied: return "denied";
    case ZPHGLOCAuthorisation::authorisedAlways:
    case ZPHGLOCAuthorisation::authorisedWhenInUse: return "granted";
    }
    // Reached only by a value outside the five listed cases.
    return "prompt";
}
