/*
 * Managers are made only through make, which fills in the main queue and the current device when
 * none is given and attaches the new manager to its device. Settings and requests are stored in a
 * Record under the manager's mutex, and record() returns a copy of it for the device's state. Each
 * delegate callback goes through notifyDelegate: it posts work to the delegate queue, and that
 * work finds the manager and its delegate through weak references only when it runs.
 */
#include "platform/location/LocationManager.h"

#include "platform/foundation/MainQueue.h"
#include "platform/location/LocationDevice.h"

std::shared_ptr<CLLocationManager> CLLocationManager::make(DelegateQueue delegateQueue,
                                                           std::shared_ptr<LocationDevice> device) {
    // An empty queue falls back to asynchronous work on the main queue, so callbacks never run
    // inside the caller.
    if (!delegateQueue) delegateQueue = [](std::function<void()> work) { MainQueue::shared().async(std::move(work)); };
    // The device is fixed when the manager is made; device_ keeps it alive for the manager's
    // lifetime.
    if (!device) device = LocationDevice::current();
    auto manager = std::make_shared<CLLocationManager>(Passkey{}, std::move(delegateQueue), device);
    // Attached only after make_shared, because the device keeps a weak reference and
    // notifyDelegate needs weak_from_this, and both need a shared owner.
    device->attach(manager);
    return manager;
}

CLLocationManager::CLLocationManager(Passkey, DelegateQueue delegateQueue, std::shared_ptr<LocationDevice> device)
    : delegateQueue_(std::move(delegateQueue)), device_(std::move(device)) {}

// Static: it asks whatever device is current at the call, which need not be the device_ an
// existing manager was made with.
bool CLLocationManager::locationServicesEnabled() { return LocationDevice::current()->servicesEnabled(); }

CLAuthorizationStatus CLLocationManager::authorizationStatus() const { return device_->authorizationStatus(); }

void CLLocationManager::requestWhenInUseAuthorization() {
    // Only recorded; the status itself changes only through the device's setAuthorizationStatus.
    change([](Record& r) { r.authorizationRequests.push_back(CLAuthorizationRequest::whenInUse); });
}
void CLLocationManager::requestAlwaysAuthorization() {
    change([](Record& r) { r.authorizationRequests.push_back(CLAuthorizationRequest::always); });
}

double CLLocationManager::desiredAccuracy() const { return record().desiredAccuracy; }
// Capturing by reference holds because change runs the edit at once, under the lock.
void CLLocationManager::setDesiredAccuracy(double metres) { change([&](Record& r) { r.desiredAccuracy = metres; }); }
double CLLocationManager::distanceFilter() const { return record().distanceFilter; }
void CLLocationManager::setDistanceFilter(double metres) { change([&](Record& r) { r.distanceFilter = metres; }); }
double CLLocationManager::headingFilter() const { return record().headingFilter; }
void CLLocationManager::setHeadingFilter(double degrees) { change([&](Record& r) { r.headingFilter = degrees; }); }

void CLLocationManager::setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void CLLocationManager::startUpdatingLocation() {
    change([](Record& r) { r.updatingLocation = true; });
    // The record is updated first, so it reads updatingLocation true even when the switch is off
    // and the request fails.
    failWhileServicesOff();
}
void CLLocationManager::stopUpdatingLocation() { change([](Record& r) { r.updatingLocation = false; }); }
void CLLocationManager::startUpdatingHeading() { change([](Record& r) { r.updatingHeading = true; }); }
void CLLocationManager::stopUpdatingHeading() { change([](Record& r) { r.updatingHeading = false; }); }
void CLLocationManager::requestLocation() {
    // Each call counts: three requests give singleRequests 3.
    change([](Record& r) { ++r.singleRequests; });
    failWhileServicesOff();
}

void CLLocationManager::failWhileServicesOff() {
    if (device_->servicesEnabled()) return;
    notifyDelegate([](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidFailWithError(manager, servicesOffError());
    });
}

// The edit runs while mutex_ is held, so it must not call record or setDelegate, which would lock
// the same non-recursive mutex.
void CLLocationManager::change(const std::function<void(Record&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(record_);
}

CLLocationManager::Record CLLocationManager::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void CLLocationManager::performOnDelegateQueue(std::function<void()> work) const { delegateQueue_(std::move(work)); }

void CLLocationManager::notifyDelegate(std::function<void(CLLocationManagerDelegate&, CLLocationManager&)> callback) {
    std::weak_ptr<CLLocationManager> weakManager = weak_from_this();
    // The queued work keeps only a weak reference, so a manager the app has dropped is neither
    // kept alive nor called.
    delegateQueue_([weakManager, callback = std::move(callback)] {
        auto manager = weakManager.lock();
        if (!manager) return;
        std::shared_ptr<CLLocationManagerDelegate> delegate;
        {
            std::lock_guard lock(manager->mutex_);
            // The delegate is read when the work runs: one set after the report was queued still
            // hears it, and one that is gone by then hears nothing.
            delegate = manager->delegate_.lock();
        }
        // Called outside the manager's lock, so the delegate may call back into the manager.
        if (delegate) callback(*delegate, *manager);
    });
}
