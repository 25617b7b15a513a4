/*
 * Answers the services check from the platform location manager's class-wide setting.
 */
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCServicesValidator.h"

#include "platform/location/LocationManager.h"

bool ZPHGLOCServicesValidator::areLocationServicesEnabled() const { return CLLocationManager::locationServicesEnabled(); }
