/*
 * Maps the web application's orientation texts to the platform's interface orientations and masks,
 * and carries out lock and unlock on the main queue. From system 16 on, a lock narrows the host
 * view controller's allowed list and asks the first connected window scene for a geometry update;
 * on older systems it sets the device orientation and asks for a rotation. Unlock restores the
 * allowed list captured when the host view controller was attached. On the geometry path the
 * completion can run twice: once when the request is made, and again if the scene later reports an
 * error.
 */
#include "plugins/shell/orientation/ScreenOrientation.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/WindowGeometry.h"

namespace {

// Geometry update requests exist from system 16 on; older systems rotate the device.
constexpr int kGeometryRequestSystemVersion = 16;

bool usesGeometryRequests() { return Device::current().systemMajorVersion() >= kGeometryRequestSystemVersion; }

// The host's allowed list for a lock. "any" allows every orientation: a list
// holding only "unknown" would allow none.
std::vector<int> allowedOrientationsFor(const std::string& orientation) {
    if (orientation == "any") {
        return {static_cast<int>(InterfaceOrientation::portrait), static_cast<int>(InterfaceOrientation::portraitUpsideDown),
                static_cast<int>(InterfaceOrientation::landscapeRight), static_cast<int>(InterfaceOrientation::landscapeLeft)};
    }
    // Any other text gives one value through orientationValue. For example, "landscape" gives
    // {landscapeRight}, and an unrecognised text such as "upside" gives {portrait}.
    return {ScreenOrientation::orientationValue(orientation)};
}

}  // namespace

std::string localizedDescription(ScreenOrientationError error) {
    return "The operation couldn't be completed. (ScreenOrientationError error " +
           std::to_string(static_cast<int>(error)) + ".)";
}

void ScreenOrientation::attachHostViewController(std::shared_ptr<WebHostViewController> controller) {
    plrViewController = std::move(controller);
    // This is the list unlock restores. With no controller it is empty, and unlock has no
    // controller to set it on.
    supportedOrientations_ = plrViewController ? plrViewController->allowedOrientations() : std::vector<int>{};
}

std::string ScreenOrientation::orientationType(DeviceOrientation orientation) {
    switch (orientation) {
    case DeviceOrientation::portraitUpsideDown: return "portrait-secondary";
    // The landscape names are crossed over: device landscapeLeft reads "landscape-primary" and
    // device landscapeRight reads "landscape-secondary". Face up, face down and unknown fall to
    // the default.
    case DeviceOrientation::landscapeLeft: return "landscape-primary";
    case DeviceOrientation::landscapeRight: return "landscape-secondary";
    default: return "portrait-primary";
    }
}

std::string ScreenOrientation::currentOrientationType() const { return orientationType(Device::current().orientation()); }

int ScreenOrientation::orientationValue(const std::string& orientation) {
    // "any" maps to unknown here. allowedOrientationsFor and orientationMask handle "any" on their
    // own, so a lock never sets a list holding this value alone.
    if (orientation == "any") return static_cast<int>(InterfaceOrientation::unknown);
    if (orientation == "landscape" || orientation == "landscape-primary")
        return static_cast<int>(InterfaceOrientation::landscapeRight);
    if (orientation == "landscape-secondary") return static_cast<int>(InterfaceOrientation::landscapeLeft);
    if (orientation == "portrait-secondary") return static_cast<int>(InterfaceOrientation::portraitUpsideDown);
    return static_cast<int>(InterfaceOrientation::portrait);
}

unsigned ScreenOrientation::orientationMask(const std::string& orientation) {
    if (orientation == "any") return InterfaceOrientationMask::all;
    if (orientation == "landscape" || orientation == "landscape-primary") return InterfaceOrientationMask::landscapeRight;
    if (orientation == "landscape-secondary") return InterfaceOrientationMask::landscapeLeft;
    if (orientation == "portrait-secondary") return InterfaceOrientationMask::portraitUpsideDown;
    return InterfaceOrientationMask::portrait;
}

void ScreenOrientation::lock(const std::string& orientation, Completion completion) {
    // shared_from_this needs the object to be owned by a shared_ptr, as the plugin's make_shared
    // arranges. The captured copy keeps the object alive until the queued work runs.
    MainQueue::shared().async([self = shared_from_this(), orientation, completion = std::move(completion)] {
        self->lockOnMainQueue(orientation, completion);
    });
}

void ScreenOrientation::unlock(Completion completion) {
    MainQueue::shared().async(
        [self = shared_from_this(), completion = std::move(completion)] { self->unlockOnMainQueue(completion); });
}

void ScreenOrientation::lockOnMainQueue(const std::string& orientation, const Completion& completion) {
    std::optional<std::vector<int>> before;
    if (plrViewController) {
        before = plrViewController->allowedOrientations();
        plrViewController->setAllowedOrientations(allowedOrientationsFor(orientation));
    }
    // The allowed list is set before either path runs, so it is already in place when
    // requestGeometryUpdate marks the root controller's supported orientations for update.
    if (usesGeometryRequests()) {
        if (requestGeometryUpdate(orientationMask(orientation), completion)) {
            // Success here means only that the request was made. A later refusal reaches the same
            // completion again through the scene's error handler.
            completion(std::nullopt);
        } else {
            // A lock that could not be asked for leaves the allowed list as it was.
            if (before) plrViewController->setAllowedOrientations(*before);
            completion(localizedDescription(ScreenOrientationError::noWindowScene));
        }
        return;
    }
    Device::current().setOrientation(static_cast<DeviceOrientation>(orientationValue(orientation)));
    attemptRotationToDeviceOrientation();
    completion(std::nullopt);
}

void ScreenOrientation::unlockOnMainQueue(const Completion& completion) {
    // Unlock restores the list from attach time, not the one in force before the last lock. For
    // example, after two locks it still returns to the load-time list.
    if (plrViewController) plrViewController->setAllowedOrientations(supportedOrientations_);
    if (usesGeometryRequests()) {
        if (requestGeometryUpdate(InterfaceOrientationMask::all, completion)) completion(std::nullopt);
        else completion(localizedDescription(ScreenOrientationError::noWindowScene));
        return;
    }
    attemptRotationToDeviceOrientation();
    completion(std::nullopt);
}

bool ScreenOrientation::requestGeometryUpdate(unsigned mask, const Completion& completion) {
    auto scenes = ConnectedScenes::shared().scenes();
    // Only the first connected scene is tried. If it is not a window scene, the request fails with
    // noWindowScene even when a later scene is one.
    auto scene = scenes.empty() ? nullptr : std::dynamic_pointer_cast<WindowScene>(scenes.front());
    if (!scene) return false;
    if (auto window = scene->keyWindow()) {
        if (auto root = std::dynamic_pointer_cast<WebHostViewController>(window->rootViewController()))
            root->setNeedsUpdateOfSupportedInterfaceOrientations();
    }
    // The handler passes the error's description to a completion that lockOnMainQueue or
    // unlockOnMainQueue may already have called with no error.
    scene->requestGeometryUpdate({mask}, [completion](const GeometryUpdateError& error) { completion(error.description); });
    return true;
}
