#pragma once
// Asks the platform whether location services are on for the device.

#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCInterfaces.h"

class ZPHGLOCServicesValidator final : public ZPHGLOCServicesChecker {
public:
    bool areLocationServicesEnabled() const override;
};
