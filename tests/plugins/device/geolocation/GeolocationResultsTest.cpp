/*
 * Checks how a position model becomes bridge dictionaries. The heading falls back from true
 * heading to magnetic heading to course, and absent or negative values become null. A position
 * result carries the timestamp next to a `coords` object, and a permission result uses one word
 * for both keys.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/device/geolocation/GeolocationResults.h"

namespace {

// The helper fixes every field but the course and the headings, and sets `headingAccuracy` only
// when some heading is given, so cases without a heading expect a null accuracy.
ZPHGLOCPositionModel model(double course, std::optional<double> magnetic, std::optional<double> trueHeading) {
    ZPHGLOCPositionModel p;
    p.latitude = 47.5;
    p.longitude = 8.5;
    p.horizontalAccuracy = 5;
    p.altitude = 410;
    p.verticalAccuracy = 3;
    // A negative speed is passed through unchanged, as -1.0, unlike a negative course, which
    // becomes null.
    p.speed = -1;
    p.course = course;
    p.timestamp = 1700000000125.5;
    p.magneticHeading = magnetic;
    p.trueHeading = trueHeading;
    if (magnetic || trueHeading) p.headingAccuracy = 2;
    return p;
}

TEST(GeolocationResults, HeadingFallsBackFromTrueToMagneticToCourse) {
    struct Case {
        const char* name;
        ZPHGLOCPositionModel position;
        BridgeValue heading, course, magnetic, trueHeading, accuracy;
    } cases[] = {
        {"course only", model(90, std::nullopt, std::nullopt), 90.0, 90.0, nullptr, nullptr, nullptr},
        {"no course", model(-1, std::nullopt, std::nullopt), nullptr, nullptr, nullptr, nullptr, nullptr},
        {"true heading", model(90, 10.0, 12.0), 12.0, 90.0, 10.0, 12.0, 2.0},
        {"magnetic only", model(-1, 10.0, std::nullopt), 10.0, nullptr, 10.0, nullptr, 2.0},
    };
    // For "magnetic only" the course is -1, so `course` is null and `heading` falls back to the
    // magnetic 10.0.
    for (const auto& c : cases) {
        auto coords = coordsDictionary(c.position);
        // The dictionary always has 11 keys, with null values rather than missing keys.
        EXPECT_EQ(coords.size(), 11u) << c.name;
        EXPECT_EQ(coords["heading"], c.heading) << c.name;
        EXPECT_EQ(coords["course"], c.course) << c.name;
        EXPECT_EQ(coords["magneticHeading"], c.magnetic) << c.name;
        EXPECT_EQ(coords["trueHeading"], c.trueHeading) << c.name;
        EXPECT_EQ(coords["headingAccuracy"], c.accuracy) << c.name;
    }
}

TEST(GeolocationResults, APositionCarriesItsTimeAndCoordinates) {
    auto result = positionResult(model(-1, std::nullopt, std::nullopt));
    EXPECT_EQ(result["timestamp"], BridgeValue(1700000000125.5));
    auto coords = *result["coords"].getObject();
    EXPECT_EQ(coords["latitude"], BridgeValue(47.5));
    EXPECT_EQ(coords["longitude"], BridgeValue(8.5));
    EXPECT_EQ(coords["accuracy"], BridgeValue(5.0));
    EXPECT_EQ(coords["altitude"], BridgeValue(410.0));
    EXPECT_EQ(coords["altitudeAccuracy"], BridgeValue(3.0));
    EXPECT_EQ(coords["speed"], BridgeValue(-1.0));
    EXPECT_EQ(permissionResult("granted"), (BridgeObject{{"location", "granted"}, {"coarseLocation", "granted"}}));
}

}  // namespace
