#pragma once
// The five faces of the location library, as the geolocation plugin sees it.

#include <optional>

#include "platform/reactive/Stream.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCModels.h"

class ZPHGLOCServicesChecker {
public:
    virtual ~ZPHGLOCServicesChecker() = default;
    virtual bool areLocationServicesEnabled() const = 0;
};

class ZPHGLOCAuthorisationHandler {
public:
    virtual ~ZPHGLOCAuthorisationHandler() = default;
    virtual ZPHGLOCAuthorisation authorisationStatus() const = 0;
    // A published value: the current status at once, then every assignment.
    virtual Stream<ZPHGLOCAuthorisation> authorisationStatusPublisher() const = 0;
    virtual void requestAuthorisation(ZPHGLOCAuthorisationRequestType type) = 0;
};

class ZPHGLOCLocationHandler {
public:
    virtual ~ZPHGLOCLocationHandler() = default;
    virtual std::optional<ZPHGLOCPositionModel> currentLocation() const = 0;
    // One position per fix (or re-send) after subscribing; fails once the location is lost.
    virtual Stream<ZPHGLOCPositionModel, ZPHGLOCLocationError> currentLocationPublisher() const = 0;
    // Timeout events; never fails.
    virtual Stream<ZPHGLOCLocationError> locationTimeoutPublisher() const = 0;
    virtual void updateConfiguration(const ZPHGLOCConfigurationModel& configuration) = 0;
};

class ZPHGLOCSingleLocationHandler : public virtual ZPHGLOCLocationHandler {
public:
    virtual void requestSingleLocation(const ZPHGLOCRequestOptionsModel& options) = 0;
};

class ZPHGLOCMonitorLocationHandler : public virtual ZPHGLOCLocationHandler {
public:
    virtual void startMonitoringLocation(const ZPHGLOCRequestOptionsModel& options) = 0;
    virtual void resumeMonitoringLocation() = 0;
    virtual void stopMonitoringLocation() = 0;
};
