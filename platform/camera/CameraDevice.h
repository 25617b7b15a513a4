#pragma once
// The device's cameras: whether it has one (and a front and a rear one), and
// the app's authorisation to capture video with them, with the user's answer
// to the access prompt scripted (ScriptedAuthorisation.h).
//
// The program's device is driven by "sim/cameraAuthorisation" and
// "sim/cameraAvailable"; a test installs its own with `setCurrent`. Every
// operation is safe from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/ScriptedAuthorisation.h"

// The platform's numbers.
enum class AVAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// Which camera a picker uses, with the platform's numbers.
enum class CameraDevicePosition { rear = 0, front = 1 };

class CameraDevice {
public:
    // The device everything uses; a default one (a front and a rear camera,
    // access not determined, the prompt answered "authorized") until one is set.
    static std::shared_ptr<CameraDevice> current();
    static void setCurrent(std::shared_ptr<CameraDevice> device);

    // The authorisation status for video capture.
    AVAuthorizationStatus authorizationStatus() const { return authorisation_.status(); }
    // Returns at once; `completion` runs on the device's reply thread with
    // whether access is granted (the status is authorized).
    void requestAccess(std::function<void(bool granted)> completion);
    ScriptedAuthorisation<AVAuthorizationStatus>& authorisation() { return authorisation_; }

    // Whether the camera source can be used at all, and each camera.
    bool isCameraAvailable() const;
    bool isCameraDeviceAvailable(CameraDevicePosition position) const;
    struct Cameras {
        bool camera = true;
        bool front = true;
        bool rear = true;
    };
    Cameras cameras() const;
    void setCameras(Cameras cameras);

private:
    ScriptedAuthorisation<AVAuthorizationStatus> authorisation_{
        AVAuthorizationStatus::notDetermined, AVAuthorizationStatus::authorized, "camera-authorisation-reply"};
    mutable std::mutex mutex_;  // guards cameras_
    Cameras cameras_;
};
