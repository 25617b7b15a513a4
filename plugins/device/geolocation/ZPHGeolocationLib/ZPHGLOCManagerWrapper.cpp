/*
 * Commands go straight to the platform location manager, and its callbacks update the published
 * authorisation status and current location, from which the position stream is derived. The
 * current-location value is the hub: a fix sets it to a position, while a failure or an empty
 * batch sets it to nothing, which the position stream turns into a locationUnavailable failure. A
 * generation counter and the timeoutTriggered_ flag decide whether a timer firing or a late fix
 * still counts.
 */
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCManagerWrapper.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/MainQueue.h"

namespace {

// Any timeout is accepted; past a century it is a century, which keeps the
// clock's arithmetic in range. A negative one fires at once.
std::chrono::milliseconds timerDelay(std::int64_t milliseconds) {
    // A century of 366-day years is 3,162,240,000,000 ms; a timeout of -5 becomes 0, and 5000
    // stays 5000.
    constexpr std::int64_t century = 100LL * 366 * 24 * 60 * 60 * 1000;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, century));
}

}  // namespace

std::shared_ptr<ZPHGLOCManagerWrapper> ZPHGLOCManagerWrapper::make(std::shared_ptr<CLLocationManager> locationManager,
                                                                   std::shared_ptr<ZPHGLOCServicesChecker> servicesChecker) {
    auto wrapper = std::make_shared<ZPHGLOCManagerWrapper>(Passkey{}, std::move(locationManager), std::move(servicesChecker));
    // The delegate is set only once the shared pointer exists, since the manager is handed that
    // pointer.
    wrapper->locationManager_->setDelegate(wrapper);
    wrapper->locationManager_->setHeadingFilter(1);
    return wrapper;
}

ZPHGLOCManagerWrapper::ZPHGLOCManagerWrapper(Passkey, std::shared_ptr<CLLocationManager> locationManager,
                                             std::shared_ptr<ZPHGLOCServicesChecker> servicesChecker)
    : authorisationStatus_(authorisationFromPlatform(locationManager->authorizationStatus())),
      currentLocation_(std::nullopt),
      locationManager_(std::move(locationManager)),
      servicesChecker_(std::move(servicesChecker)) {}

ZPHGLOCManagerWrapper::~ZPHGLOCManagerWrapper() = default;

Stream<ZPHGLOCPositionModel, ZPHGLOCLocationError> ZPHGLOCManagerWrapper::currentLocationPublisher() const {
    // The first element is the value the published location hands over at
    // subscription: a new subscriber never gets the position it found. Every
    // failure already is a location error, so none needs mapping.
    return currentLocation_.stream()
        .merge(currentLocationForceSubject_.stream())
        .dropFirst()
        .map([](const std::optional<ZPHGLOCPositionModel>& position) -> Failable<ZPHGLOCPositionModel, ZPHGLOCLocationError> {
            if (position) return *position;
            return Failure<ZPHGLOCLocationError>{ZPHGLOCLocationError::locationUnavailable()};
        });
}

bool ZPHGLOCManagerWrapper::areLocationServicesEnabled() const { return servicesChecker_->areLocationServicesEnabled(); }

void ZPHGLOCManagerWrapper::requestAuthorisation(ZPHGLOCAuthorisationRequestType type) {
    if (type == ZPHGLOCAuthorisationRequestType::always) locationManager_->requestAlwaysAuthorization();
    else locationManager_->requestWhenInUseAuthorization();
}

void ZPHGLOCManagerWrapper::updateConfiguration(const ZPHGLOCConfigurationModel& configuration) {
    locationManager_->setDesiredAccuracy(configuration.enableHighAccuracy ? kCLLocationAccuracyBest
                                                                          : kCLLocationAccuracyThreeKilometers);
    // With no minimum distance given, the manager keeps its earlier distance filter.
    if (configuration.minimumUpdateDistanceInMeters)
        locationManager_->setDistanceFilter(*configuration.minimumUpdateDistanceInMeters);
}

void ZPHGLOCManagerWrapper::startMonitoringLocation(const ZPHGLOCRequestOptionsModel& options) {
    // Clearing the flag lets fixes be taken again after an earlier timeout.
    timeoutTriggered_ = false;
    isMonitoringLocation_ = true;
    startUpdates();
    startTimeoutTimer(options.timeout);
}

void ZPHGLOCManagerWrapper::resumeMonitoringLocation() {
    // After a timeout, monitoring stays off until a new start; resuming also starts no timer.
    if (timeoutTriggered_) return;
    isMonitoringLocation_ = true;
    startUpdates();
}

void ZPHGLOCManagerWrapper::stopMonitoringLocation() {
    isMonitoringLocation_ = false;
    stopUpdates();
}

void ZPHGLOCManagerWrapper::requestSingleLocation(const ZPHGLOCRequestOptionsModel& options) {
    timeoutTriggered_ = false;
    // While monitoring with a known fix, the answer is that fix re-sent through the force subject,
    // at once and with no timer; otherwise a fresh fix is asked for under a timer.
    if (isMonitoringLocation_) {
        if (auto current = currentLocation_.get()) {
            currentLocationForceSubject_.send(current);
            return;
        }
    }
    locationManager_->requestLocation();
    startTimeoutTimer(options.timeout);
}

void ZPHGLOCManagerWrapper::startTimeoutTimer(std::int64_t milliseconds) {
    // Cancelling first keeps at most one timer, and the new generation number makes an already
    // queued firing of the replaced timer fail the check in handleTimeoutFired.
    cancelTimeoutTimer();
    std::uint64_t timer = ++timerGeneration_;
    std::weak_ptr<ZPHGLOCManagerWrapper> weak = weak_from_this();
    // The delay runs on the main queue, then the firing hops to the delegate queue where the
    // wrapper's state lives; the weak pointers let a destroyed wrapper drop it.
    auto task = MainQueue::shared().asyncAfter(timerDelay(milliseconds), [weak, timer] {
        auto self = weak.lock();
        if (!self) return;
        self->locationManager_->performOnDelegateQueue([weak, timer] {
            if (auto wrapper = weak.lock()) wrapper->handleTimeoutFired(timer);
        });
    });
    timeoutCancellable_ = Cancellable([task] { MainQueue::shared().cancel(task); });
}

void ZPHGLOCManagerWrapper::handleTimeoutFired(std::uint64_t timer) {
    // A firing already on its way when the timer was cancelled or replaced is no firing.
    if (!timeoutCancellable_ || timer != timerGeneration_) return;
    timeoutTriggered_ = true;
    timeoutCancellable_ = Cancellable();
    // Monitoring has stopped before subscribers hear of the timeout, so what
    // they start in answer is not stopped behind them.
    if (isMonitoringLocation_) {
        isMonitoringLocation_ = false;
        stopUpdates();
    }
    locationTimeoutSubject_.send(ZPHGLOCLocationError::timeout());
}

void ZPHGLOCManagerWrapper::cancelTimeoutTimer() { timeoutCancellable_.cancel(); }

void ZPHGLOCManagerWrapper::startUpdates() {
    locationManager_->startUpdatingLocation();
    locationManager_->startUpdatingHeading();
}

void ZPHGLOCManagerWrapper::stopUpdates() {
    locationManager_->stopUpdatingLocation();
    locationManager_->stopUpdatingHeading();
}

void ZPHGLOCManagerWrapper::locationManagerDidChangeAuthorization(CLLocationManager& manager) {
    authorisationStatus_.set(authorisationFromPlatform(manager.authorizationStatus()));
}

void ZPHGLOCManagerWrapper::locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) {
    // Fixes arriving after a timeout are dropped and do not feed the position stream.
    if (timeoutTriggered_) return;
    // Any fix, even an empty batch, ends the running timer.
    cancelTimeoutTimer();
    // An empty batch counts as a lost location: publishing nothing fails the position stream.
    if (locations.empty()) {
        lastLocation_.reset();
        lastHeading_.reset();
        currentLocation_.set(std::nullopt);
        return;
    }
    lastLocation_ = locations.back();
    // The heading is attached only while monitoring, so a single request gets a position without
    // compass values.
    currentLocation_.set(positionFromLocation(*lastLocation_, isMonitoringLocation_ ? lastHeading_ : std::nullopt));
}

void ZPHGLOCManagerWrapper::locationManagerDidFailWithError(CLLocationManager&, const CLError&) {
    // The platform's error is not passed on: the position stream fails as the
    // location is lost.
    cancelTimeoutTimer();
    // Clearing the last heading too keeps an old heading from being attached to the next fix.
    lastLocation_.reset();
    lastHeading_.reset();
    currentLocation_.set(std::nullopt);
}

void ZPHGLOCManagerWrapper::locationManagerDidUpdateHeading(CLLocationManager&, const CLHeading& heading) {
    // A heading before any fix is dropped; one kept after a fix is attached to the following fix.
    if (lastLocation_) lastHeading_ = heading;
}
