/*
 * Keeps one process-wide current device behind its own mutex, made on first use. Each device keeps
 * its status, its switch and weak references to its managers under a second, per-device mutex.
 * Every report goes through notifyAll. It takes strong references to the live managers under that
 * mutex, lets it go, and then hands the callback to each manager's notifyDelegate, so the delegate
 * runs later on that manager's own delegate queue.
 */
#include "platform/location/LocationDevice.h"

namespace {

std::mutex currentDeviceMutex;  // guards currentDevice
std::shared_ptr<LocationDevice> currentDevice;

}  // namespace

std::shared_ptr<LocationDevice> LocationDevice::current() {
    std::lock_guard lock(currentDeviceMutex);
    // Managers already made hold their own pointer, so a later setCurrent does not move them to
    // the new device.
    if (!currentDevice) currentDevice = std::make_shared<LocationDevice>();
    return currentDevice;
}

void LocationDevice::setCurrent(std::shared_ptr<LocationDevice> device) {
    std::lock_guard lock(currentDeviceMutex);
    // Setting an empty pointer makes the next current() create a fresh default device.
    currentDevice = std::move(device);
}

CLAuthorizationStatus LocationDevice::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void LocationDevice::setAuthorizationStatus(CLAuthorizationStatus status) {
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    // Sent after the lock is released, and sent even when the status did not change; unlike
    // setServicesEnabled, there is no early return.
    notifyAll([](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidChangeAuthorization(manager);
    });
}

bool LocationDevice::servicesEnabled() const {
    std::lock_guard lock(mutex_);
    return servicesEnabled_;
}

void LocationDevice::setServicesEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        // No change means no notification: switching off twice reaches the delegates once.
        if (servicesEnabled_ == enabled) return;
        servicesEnabled_ = enabled;
    }
    // The switch decides what the app may use, so every delegate hears of it
    // as of a change of authorisation, as on the platform.
    notifyAll([](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidChangeAuthorization(manager);
    });
}

void LocationDevice::reportLocations(const std::vector<CLLocation>& locations) {
    // As on the platform, an app that was refused the location hears of no fix.
    const auto status = authorizationStatus();
    // The status is read before the switch, each under its own acquisition of the lock; either
    // refusal stops the fix.
    if (status == CLAuthorizationStatus::denied || status == CLAuthorizationStatus::restricted) return;
    if (!servicesEnabled()) return;
    notifyAll([locations](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidUpdateLocations(manager, locations);
    });
}

void LocationDevice::reportHeading(const CLHeading& heading) {
    // A heading is gated by the switch only, not by the status.
    if (!servicesEnabled()) return;
    notifyAll([heading](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidUpdateHeading(manager, heading);
    });
}

void LocationDevice::reportError(const CLError& error) {
    // Failures pass no gate at all; they reach delegates whatever the status or the switch.
    notifyAll([error](CLLocationManagerDelegate& delegate, CLLocationManager& manager) {
        delegate.locationManagerDidFailWithError(manager, error);
    });
}

LocationDevice::State LocationDevice::state() const {
    State state;
    {
        std::lock_guard lock(mutex_);
        state.status = status_;
        state.servicesEnabled = servicesEnabled_;
    }
    // Called after the block has closed because liveManagers takes mutex_ again, and std::mutex is
    // not recursive.
    auto managers = liveManagers();
    // attach appends, so the last live entry is the newest manager.
    if (!managers.empty()) state.manager = managers.back()->record();
    return state;
}

void LocationDevice::attach(const std::shared_ptr<CLLocationManager>& manager) {
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
}

std::vector<std::shared_ptr<CLLocationManager>> LocationDevice::liveManagers() const {
    std::vector<std::shared_ptr<CLLocationManager>> live;
    std::lock_guard lock(mutex_);
    // Expired entries are dropped here; managers_ is mutable so that this const reader can prune
    // them.
    std::erase_if(managers_, [](const std::weak_ptr<CLLocationManager>& m) { return m.expired(); });
    for (const auto& weak : managers_)
        if (auto manager = weak.lock()) live.push_back(std::move(manager));
    return live;
}

// The list holds strong references, so each manager stays alive at least until its callback has
// been queued, even if the app drops it meanwhile.
void LocationDevice::notifyAll(const std::function<void(CLLocationManagerDelegate&, CLLocationManager&)>& callback) {
    // Outside the lock: a delegate queue that runs at once may call back into the device.
    for (const auto& manager : liveManagers()) manager->notifyDelegate(callback);
}
