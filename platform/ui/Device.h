#pragma once
// The current device: idiom, screen, orientation and system version. Set by
// the simulator ("sim/device", "sim/orientation") and by tests; read anywhere.
// What the device tells of itself beyond these (vendor identifier, name,
// languages, battery, kernel settings) is in DeviceInformation.h.

#include <mutex>
#include <string>

#include "platform/ui/Geometry.h"

enum class DeviceIdiom { phone, pad };

// The platform's device orientations, with its numbering.
enum class DeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

inline const std::string UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class Device {
public:
    static Device& current();

    DeviceIdiom idiom() const;
    void setIdiom(DeviceIdiom idiom);
    Size screenSize() const;
    void setScreenSize(Size size);
    DeviceOrientation orientation() const;
    // Sets the orientation and posts the orientation change notification when it changed.
    void setOrientation(DeviceOrientation orientation);
    // The system version text, as the platform reports it ("17.4.1").
    std::string systemVersion() const;
    void setSystemVersion(std::string version);
    // The major system version (the platform's behaviour switches on it): the
    // version text's leading number, 0 when it has none; setting it makes the
    // text "<major>.0".
    int systemMajorVersion() const;
    void setSystemMajorVersion(int version);
    // Back to a portrait phone of 390 x 844 points on system 17.4.1 (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards the fields below
    DeviceIdiom idiom_ = DeviceIdiom::phone;
    Size screen_{390, 844};
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
    std::string systemVersion_ = kDefaultSystemVersion;

    static constexpr const char* kDefaultSystemVersion = "17.4.1";
};
