#pragma once
// The location manager stand-in. A `CLLocationManager` is one app object's
// view of the device's location service (`LocationDevice`): it asks for
// authorisation, sets accuracy, distance and heading filters, starts and stops
// updates, asks for single fixes, and hears what the device reports through
// its delegate. The device is driven by "sim/location..." in the program and
// by tests; nothing here produces a fix by itself.
//
// Threads: every operation is safe from any thread. The delegate's callbacks
// run through the manager's delegate queue (the main queue unless another is
// given), as the platform calls back on the run loop the manager was made on.
// The delegate is held weakly and is kept alive while one of its callbacks runs.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/location/LocationTypes.h"

class CLLocationManager;

// Every callback is optional.
class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization(CLLocationManager&) {}
    virtual void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>&) {}
    virtual void locationManagerDidFailWithError(CLLocationManager&, const CLError&) {}
    virtual void locationManagerDidUpdateHeading(CLLocationManager&, const CLHeading&) {}
};

class LocationDevice;

class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
    struct Passkey {};

public:
    using DelegateQueue = std::function<void(std::function<void()>)>;

    // What the manager was asked to do, as the device saw it.
    struct Record {
        bool updatingLocation = false;
        bool updatingHeading = false;
        double desiredAccuracy = kCLLocationAccuracyBest;
        double distanceFilter = kCLDistanceFilterNone;
        double headingFilter = 1;
        std::vector<CLAuthorizationRequest> authorizationRequests;
        std::size_t singleRequests = 0;
    };

    // A manager on `device` (the current one when none is given).
    static std::shared_ptr<CLLocationManager> make(DelegateQueue delegateQueue = nullptr,
                                                   std::shared_ptr<LocationDevice> device = nullptr);
    CLLocationManager(Passkey, DelegateQueue delegateQueue, std::shared_ptr<LocationDevice> device);

    // The class-level switch: are location services on for the current device?
    static bool locationServicesEnabled();

    CLAuthorizationStatus authorizationStatus() const;
    // Recorded; the user's answer comes later through the delegate (when the
    // device's status changes).
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();

    double desiredAccuracy() const;
    void setDesiredAccuracy(double metres);
    double distanceFilter() const;
    void setDistanceFilter(double metres);
    double headingFilter() const;
    void setHeadingFilter(double degrees);
    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate);

    // Recorded; while the device's services are off, the delegate then hears
    // `servicesOffError` (through the delegate queue) and nothing else comes.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();
    void requestLocation();

    Record record() const;

    // Runs `work` where the delegate's callbacks run.
    void performOnDelegateQueue(std::function<void()> work) const;
    // Used by the device: one callback to the delegate, through the delegate queue.
    void notifyDelegate(std::function<void(CLLocationManagerDelegate&, CLLocationManager&)> callback);

private:
    void change(const std::function<void(Record&)>& edit);
    void failWhileServicesOff();

    DelegateQueue delegateQueue_;            // constant after construction
    std::shared_ptr<LocationDevice> device_;  // constant after construction
    mutable std::mutex mutex_;               // guards record_ and delegate_
    Record record_;
    std::weak_ptr<CLLocationManagerDelegate> delegate_;
};
