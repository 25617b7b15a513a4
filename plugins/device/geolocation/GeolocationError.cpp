/*
 * Turns a GeolocationError case into its code and message. The code is a fixed prefix followed by
 * the case's number padded to four digits, so timeout (10) gives "QV-PLUG-GLOC-0010". Each case
 * has one fixed message.
 */
#include "plugins/device/geolocation/GeolocationError.h"

#include <cstdio>

std::string GeolocationError::code() const {
    char suffix[16];
    // Zero-padded to four digits, so permissionDenied (3) gives "0003".
    std::snprintf(suffix, sizeof suffix, "%04d", number());
    return std::string("QV-PLUG-GLOC-") + suffix;
}

std::string GeolocationError::message() const {
    switch (case_) {
    case Case::badInputOfClearWatch: return "The 'clearWatch' input parameters aren't valid.";
    case Case::locationServicesDisabled: return "Location services are not enabled.";
    case Case::permissionDenied: return "Location permission request was denied.";
    case Case::permissionRestricted: return "Application's use of location services was restricted.";
    case Case::positionUnavailable: return "There was an error trying to obtain the location.";
    case Case::timeout: return "Could not obtain location in time. Try with a higher timeout.";
    }
    // Reached only for a value outside the named cases, which gets an empty message.
    return {};
}

std::string watchIdInUseMessage(const std::string& id) {
    // The id goes into the text exactly as given.
    return "A watch with the id " + id + " is already open: clear it first, or give the new watch another id.";
}
