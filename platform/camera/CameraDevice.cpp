/*
 * Keeps the process-wide camera device, which is created lazily, and answers its camera
 * availability under its own mutex, while authorisation goes through the scripted authorisation
 * member.
 */
#include "platform/camera/CameraDevice.h"

namespace {

std::mutex currentDeviceMutex;  // guards currentDevice
std::shared_ptr<CameraDevice> currentDevice;

}  // namespace

std::shared_ptr<CameraDevice> CameraDevice::current() {
    std::lock_guard lock(currentDeviceMutex);
    // Created under the lock, so concurrent first callers share one default; after
    // setCurrent(nullptr) the next call makes a new one.
    if (!currentDevice) currentDevice = std::make_shared<CameraDevice>();
    return currentDevice;
}

void CameraDevice::setCurrent(std::shared_ptr<CameraDevice> device) {
    std::lock_guard lock(currentDeviceMutex);
    currentDevice = std::move(device);
}

void CameraDevice::requestAccess(std::function<void(bool granted)> completion) {
    authorisation_.request([completion = std::move(completion)](AVAuthorizationStatus status) {
        // Only authorized counts as granted; an empty completion is skipped.
        if (completion) completion(status == AVAuthorizationStatus::authorized);
    });
}

bool CameraDevice::isCameraAvailable() const {
    std::lock_guard lock(mutex_);
    return cameras_.camera;
}

bool CameraDevice::isCameraDeviceAvailable(CameraDevicePosition position) const {
    std::lock_guard lock(mutex_);
    // When camera is false no position is available, whatever front and rear say.
    return cameras_.camera && (position == CameraDevicePosition::front ? cameras_.front : cameras_.rear);
}

CameraDevice::Cameras CameraDevice::cameras() const {
    std::lock_guard lock(mutex_);
    return cameras_;
}

void CameraDevice::setCameras(Cameras cameras) {
    std::lock_guard lock(mutex_);
    cameras_ = cameras;
}
