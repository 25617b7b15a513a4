/*
 * Builds the library's value types from the platform's: the authorisation number, a fix with its
 * optional heading, and an error's printable name.
 */
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCModels.h"

ZPHGLOCAuthorisation authorisationFromPlatform(CLAuthorizationStatus status) {
    int raw = static_cast<int>(status);
    // The platform number maps one to one: 3 gives authorisedAlways, while 5 or -1 gives
    // notDetermined.
    if (raw < 0 || raw > 4) return ZPHGLOCAuthorisation::notDetermined;
    return static_cast<ZPHGLOCAuthorisation>(raw);
}

namespace {

// A negative compass value, or one that is not a number, means none.
std::optional<double> compassValue(double value) {
    if (value >= 0) return value;
    return std::nullopt;
}

}  // namespace

ZPHGLOCPositionModel positionFromLocation(const CLLocation& location, const std::optional<CLHeading>& heading) {
    ZPHGLOCPositionModel position;
    position.altitude = location.altitude;
    position.course = location.course;
    position.horizontalAccuracy = location.horizontalAccuracy;
    position.latitude = location.coordinate.latitude;
    position.longitude = location.coordinate.longitude;
    position.speed = location.speed;
    // The platform's seconds become milliseconds: 1.5 gives 1500.
    position.timestamp = location.timestamp * 1000;
    position.verticalAccuracy = location.verticalAccuracy;
    // Without a heading, the three compass fields stay empty.
    if (heading) {
        position.magneticHeading = compassValue(heading->magneticHeading);
        position.trueHeading = compassValue(heading->trueHeading);
        position.headingAccuracy = compassValue(heading->headingAccuracy);
    }
    return position;
}

std::string ZPHGLOCLocationError::caseName() const {
    switch (case_) {
    case Case::other: return "other(" + wrapped_ + ")";
    case Case::locationUnavailable: return "locationUnavailable";
    case Case::timeout: return "timeout";
    }
    // Reached only by a case outside the three listed.
    return "other";
}
