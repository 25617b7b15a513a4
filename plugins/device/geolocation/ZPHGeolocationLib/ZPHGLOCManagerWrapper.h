#pragma once
// The location library's one implementation: the delegate of a platform
// location manager, turning its callbacks into a published authorisation
// status, a stream of positions (each fix with the latest compass heading
// while monitoring) and timeout events, and its commands into the manager's.
//
// Threads: all of the wrapper's state lives where its location manager calls
// back (the manager's delegate queue): its commands are called there, and the
// timeout timer, which runs on the main queue's clock, hands its firing over
// to that queue. Streams deliver synchronously there.
//
// Timer: `startMonitoringLocation` and a `requestSingleLocation` that asks the
// manager for a fix start it; at most one runs. It ends when a new start
// replaces it, when a fix or a failure arrives, or when it fires: then one
// timeout event is sent, monitoring stops, and fixes are ignored until the
// next start.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/location/LocationManager.h"
#include "platform/reactive/Cancellable.h"
#include "platform/reactive/PublishedValue.h"
#include "platform/reactive/Subject.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCInterfaces.h"

class ZPHGLOCManagerWrapper final : public ZPHGLOCServicesChecker,
                                    public ZPHGLOCAuthorisationHandler,
                                    public ZPHGLOCSingleLocationHandler,
                                    public ZPHGLOCMonitorLocationHandler,
                                    public CLLocationManagerDelegate,
                                    public std::enable_shared_from_this<ZPHGLOCManagerWrapper> {
    struct Passkey {};

public:
    // Made from a location manager and a services checker, and made that
    // manager's delegate (with a heading filter of 1 degree).
    static std::shared_ptr<ZPHGLOCManagerWrapper> make(std::shared_ptr<CLLocationManager> locationManager,
                                                       std::shared_ptr<ZPHGLOCServicesChecker> servicesChecker);
    ZPHGLOCManagerWrapper(Passkey, std::shared_ptr<CLLocationManager> locationManager,
                          std::shared_ptr<ZPHGLOCServicesChecker> servicesChecker);
    ~ZPHGLOCManagerWrapper() override;

    ZPHGLOCAuthorisation authorisationStatus() const override { return authorisationStatus_.get(); }
    void setAuthorisationStatus(ZPHGLOCAuthorisation status) { authorisationStatus_.set(status); }
    Stream<ZPHGLOCAuthorisation> authorisationStatusPublisher() const override { return authorisationStatus_.stream(); }

    std::optional<ZPHGLOCPositionModel> currentLocation() const override { return currentLocation_.get(); }
    void setCurrentLocation(std::optional<ZPHGLOCPositionModel> position) { currentLocation_.set(std::move(position)); }
    Stream<std::optional<ZPHGLOCPositionModel>> currentLocationValuePublisher() const { return currentLocation_.stream(); }

    Stream<ZPHGLOCPositionModel, ZPHGLOCLocationError> currentLocationPublisher() const override;
    Stream<ZPHGLOCLocationError> locationTimeoutPublisher() const override { return locationTimeoutSubject_.stream(); }

    void requestAuthorisation(ZPHGLOCAuthorisationRequestType type) override;
    void startMonitoringLocation(const ZPHGLOCRequestOptionsModel& options) override;
    void resumeMonitoringLocation() override;
    void stopMonitoringLocation() override;
    void requestSingleLocation(const ZPHGLOCRequestOptionsModel& options) override;
    void startTimeoutTimer(std::int64_t milliseconds);
    void updateConfiguration(const ZPHGLOCConfigurationModel& configuration) override;
    bool areLocationServicesEnabled() const override;

    // The location manager's callbacks.
    void locationManagerDidChangeAuthorization(CLLocationManager& manager) override;
    void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) override;
    void locationManagerDidFailWithError(CLLocationManager& manager, const CLError& error) override;
    void locationManagerDidUpdateHeading(CLLocationManager& manager, const CLHeading& heading) override;

    bool isMonitoringLocation() const { return isMonitoringLocation_; }
    bool isTimeoutTimerRunning() const { return static_cast<bool>(timeoutCancellable_); }

private:
    void handleTimeoutFired(std::uint64_t timer);
    void cancelTimeoutTimer();
    void startUpdates();
    void stopUpdates();

    // Fields below live on the location manager's delegate queue (the two
    // published values and the subjects are safe anywhere).
    PublishedValue<ZPHGLOCAuthorisation> authorisationStatus_;
    PublishedValue<std::optional<ZPHGLOCPositionModel>> currentLocation_;
    Cancellable timeoutCancellable_;
    std::uint64_t timerGeneration_ = 0;  // which start the running timer belongs to
    Subject<std::optional<ZPHGLOCPositionModel>> currentLocationForceSubject_;
    Subject<ZPHGLOCLocationError> locationTimeoutSubject_;
    std::shared_ptr<CLLocationManager> locationManager_;                // constant after construction
    std::shared_ptr<ZPHGLOCServicesChecker> servicesChecker_;           // constant after construction
    bool isMonitoringLocation_ = false;
    std::optional<CLLocation> lastLocation_;
    std::optional<CLHeading> lastHeading_;
    bool timeoutTriggered_ = false;
};
