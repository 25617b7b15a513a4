#pragma once
// The device orientation as the web application names it, and locking the
// interface to one orientation. Lock and unlock run on the main queue; the
// host view controller and its allowed list at load are set once in the load
// step, before any call, and only read afterwards.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/WebHostViewController.h"

enum class ScreenOrientationError { noWindowScene };

// The platform's generic description of an error value of that enumeration.
std::string localizedDescription(ScreenOrientationError error);

class ScreenOrientation final : public std::enable_shared_from_this<ScreenOrientation> {
public:
    // Runs once per lock or unlock with the failure's description, or none.
    using Completion = std::function<void(const std::optional<std::string>& error)>;

    void attachHostViewController(std::shared_ptr<WebHostViewController> controller);
    std::string currentOrientationType() const;
    void lock(const std::string& orientation, Completion completion);
    void unlock(Completion completion);

    static std::string orientationType(DeviceOrientation orientation);
    // The interface orientation number and the orientation mask of a lock text.
    static int orientationValue(const std::string& orientation);
    static unsigned orientationMask(const std::string& orientation);

    const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }

private:
    void lockOnMainQueue(const std::string& orientation, const Completion& completion);
    void unlockOnMainQueue(const Completion& completion);
    // Asks the first connected scene for the mask; false when it is no window scene.
    static bool requestGeometryUpdate(unsigned mask, const Completion& completion);

    std::vector<int> supportedOrientations_;
    std::shared_ptr<WebHostViewController> plrViewController;
};
