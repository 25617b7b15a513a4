#pragma once
// The location library's value types: authorisation, request kinds, the
// position model and how it is built from a fix, request options,
// configuration, and the errors its position and timeout streams carry.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/location/LocationTypes.h"

// Numbered 0 to 4 like the platform's authorisation status.
enum class ZPHGLOCAuthorisation {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorisedAlways = 3,
    authorisedWhenInUse = 4,
};

// A platform status outside 0 to 4 maps to notDetermined.
ZPHGLOCAuthorisation authorisationFromPlatform(CLAuthorizationStatus status);

enum class ZPHGLOCAuthorisationRequestType { whenInUse, always };

struct ZPHGLOCPositionModel {
    double altitude = 0;            // metres
    double course = -1;             // degrees, -1 when the platform has none
    double horizontalAccuracy = 0;  // metres
    double latitude = 0;            // degrees
    double longitude = 0;           // degrees
    double speed = 0;               // metres per second, as the platform gives it
    double timestamp = 0;           // milliseconds since 1 January 1970, fraction kept
    double verticalAccuracy = 0;    // metres
    std::optional<double> magneticHeading;  // degrees
    std::optional<double> trueHeading;      // degrees
    std::optional<double> headingAccuracy;  // degrees

    bool operator==(const ZPHGLOCPositionModel&) const = default;
};

// The model of a fix, with the compass values of `heading` that are 0 or more.
ZPHGLOCPositionModel positionFromLocation(const CLLocation& location, const std::optional<CLHeading>& heading);

struct ZPHGLOCRequestOptionsModel {
    static constexpr std::int64_t defaultTimeout = 5000;
    explicit ZPHGLOCRequestOptionsModel(std::optional<std::int64_t> timeoutMilliseconds = std::nullopt)
        : timeout(timeoutMilliseconds.value_or(defaultTimeout)) {}
    std::int64_t timeout;  // milliseconds
};

struct ZPHGLOCConfigurationModel {
    bool enableHighAccuracy = false;
    std::optional<double> minimumUpdateDistanceInMeters;
};

class ZPHGLOCLocationError {
public:
    enum class Case { other, locationUnavailable, timeout };

    // Any other error, carried by its description.
    static ZPHGLOCLocationError other(std::string wrappedError) { return {Case::other, std::move(wrappedError)}; }
    static ZPHGLOCLocationError locationUnavailable() { return {Case::locationUnavailable, {}}; }
    static ZPHGLOCLocationError timeout() { return {Case::timeout, {}}; }

    Case errorCase() const { return case_; }
    const std::string& wrappedError() const { return wrapped_; }
    // "locationUnavailable", "timeout" or "other(<the wrapped error>)".
    std::string caseName() const;
    bool operator==(const ZPHGLOCLocationError&) const = default;

private:
    ZPHGLOCLocationError(Case errorCase, std::string wrapped) : case_(errorCase), wrapped_(std::move(wrapped)) {}
    Case case_;
    std::string wrapped_;
};
