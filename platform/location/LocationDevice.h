#pragma once
// The device's location service: the app's authorisation status, the location
// services switch, and the managers the app made. What it reports (fixes,
// headings, failures, status changes) reaches the delegate of every manager
// that is still alive, whether or not it runs updates, as a report already on
// its way would; fixes only while the app is not refused the location.
//
// With the services switched off the app keeps its status (a granted one
// stays granted) but hears of no fix and no heading, and every request for
// fixes (a single one, or updates) fails at once with `servicesOffError`.
//
// The program's device is driven by "sim/location..."; a test makes its own
// and installs it with `setCurrent`, or hands it to its managers. Every
// operation is safe from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/location/LocationManager.h"

class LocationDevice {
public:
    struct State {
        CLAuthorizationStatus status = CLAuthorizationStatus::notDetermined;
        bool servicesEnabled = true;
        // The record of the newest manager still alive, if any.
        std::optional<CLLocationManager::Record> manager;
    };

    // The device new managers use; a default one (services on, status not
    // determined) until one is set.
    static std::shared_ptr<LocationDevice> current();
    static void setCurrent(std::shared_ptr<LocationDevice> device);

    CLAuthorizationStatus authorizationStatus() const;
    // As the user answering the prompt, or changing the settings: every
    // delegate hears of it, even when the status did not change.
    void setAuthorizationStatus(CLAuthorizationStatus status);
    bool servicesEnabled() const;
    // A change of the switch reaches every delegate as an authorisation change.
    void setServicesEnabled(bool enabled);

    // Reaches no delegate while the status is denied or restricted, or the services are off.
    void reportLocations(const std::vector<CLLocation>& locations);
    // Reaches no delegate while the services are off.
    void reportHeading(const CLHeading& heading);
    void reportError(const CLError& error);

    State state() const;

    // Used by CLLocationManager::make.
    void attach(const std::shared_ptr<CLLocationManager>& manager);

private:
    std::vector<std::shared_ptr<CLLocationManager>> liveManagers() const;
    void notifyAll(const std::function<void(CLLocationManagerDelegate&, CLLocationManager&)>& callback);

    mutable std::mutex mutex_;  // guards every field below
    CLAuthorizationStatus status_ = CLAuthorizationStatus::notDetermined;
    bool servicesEnabled_ = true;
    mutable std::vector<std::weak_ptr<CLLocationManager>> managers_;  // oldest first; dead ones pruned on reading
};
