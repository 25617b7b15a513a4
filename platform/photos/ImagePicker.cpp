/*
 * Keeps the picker's settings and weak delegate under one mutex and passes the user's cancel or
 * finish on to the delegate. The accessors copy or lock the stored value while holding the lock.
 * `cancel` and `finish` first get a strong delegate reference and call it only when the delegate
 * still exists.
 */
#include "platform/photos/ImagePicker.h"

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType source) {
    // Every source except the camera counts as available without a check; only the camera source
    // asks the current camera device.
    return source != ImagePickerSourceType::camera || CameraDevice::current()->isCameraAvailable();
}

bool ImagePickerController::isCameraDeviceAvailable(CameraDevicePosition position) {
    return CameraDevice::current()->isCameraDeviceAvailable(position);
}

ImagePickerController::Settings ImagePickerController::settings() const {
    std::lock_guard lock(pickerMutex_);
    return settings_;
}

void ImagePickerController::setSettings(Settings settings) {
    std::lock_guard lock(pickerMutex_);
    settings_ = std::move(settings);
}

std::shared_ptr<ImagePickerControllerDelegate> ImagePickerController::delegate() const {
    std::lock_guard lock(pickerMutex_);
    return delegate_.lock();
}

void ImagePickerController::setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) {
    std::lock_guard lock(pickerMutex_);
    delegate_ = std::move(delegate);
}

void ImagePickerController::cancel() {
    // `delegate()` has released the mutex before the callback runs, so a delegate that calls
    // `setSettings` or `setDelegate` from inside it does not block on the non-recursive mutex.
    if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::finish(const ImagePickerMediaInfo& info) {
    if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}
