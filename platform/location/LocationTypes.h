#pragma once
// What the location manager stand-in reports: authorisation statuses, fixes,
// compass headings and failures, with the platform's numbering and units.

#include <string>

// The platform's authorisation statuses. Other numbers can arrive from a
// newer system, so a status is any int; these are the known ones.
enum class CLAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

enum class CLAuthorizationRequest { whenInUse, always };

// Desired accuracies and distance filters, in metres.
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyThreeKilometers = 3000;
inline constexpr double kCLDistanceFilterNone = -1;

struct CLLocationCoordinate2D {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
};

// One fix. A negative accuracy, course or speed means the platform has none.
struct CLLocation {
    CLLocationCoordinate2D coordinate;
    double altitude = 0;             // metres
    double horizontalAccuracy = 0;   // metres
    double verticalAccuracy = -1;    // metres
    double course = -1;              // degrees
    double speed = -1;               // metres per second
    double timestamp = 0;            // seconds since 1 January 1970
};

// One compass reading; a negative value (or not a number) means none.
struct CLHeading {
    double magneticHeading = -1;  // degrees
    double trueHeading = -1;      // degrees
    double headingAccuracy = -1;  // degrees
};

// The platform's location error codes.
namespace CLErrorCode {
inline constexpr int locationUnknown = 0;
inline constexpr int denied = 1;
inline constexpr int network = 2;
}  // namespace CLErrorCode

struct CLError {
    int code = CLErrorCode::locationUnknown;
    std::string localizedDescription;
};

// What a request for fixes fails with while location services are off.
inline CLError servicesOffError() {
    return {CLErrorCode::denied, "The operation couldn't be completed. (kCLErrorDomain error 1.)"};
}
