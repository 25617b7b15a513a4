/*
 * Runs one camera capture at a time through the platform image picker. takePhoto and recordVideo
 * configure a picker and pass it to start, which ends any earlier capture, checks the camera and
 * its permission, stores the picker in active_ and presents it. The picker's delegate callbacks go
 * through finishing, which hands back active_ only for the picker it holds, so callbacks from a
 * picker already ended are dropped. finishPhoto or finishVideo then writes the media to a capture
 * file, and every outcome reaches the delegate through fail or report on a later main queue turn.
 */
#include "plugins/files/camera/capture/CameraManager.h"

#include "platform/camera/CameraDevice.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/MainQueue.h"
#include "plugins/files/camera/capture/ImageSaver.h"
#include "plugins/files/camera/capture/CaptureMedia.h"
#include "plugins/files/camera/imaging/ImageOperations.h"

namespace {

// Any direction other than front maps to the rear camera.
CameraDevicePosition positionOf(CaptureCameraDirection direction) {
    return direction == CaptureCameraDirection::front ? CameraDevicePosition::front : CameraDevicePosition::rear;
}

// The picture as the options want it, and its metadata to match.
PlatformImage shaped(const PlatformImage& image, const TakePhotoOptions& options, BridgeObject& metadata) {
    // A target side makes the image be redrawn to fit it, and a side left out goes in as 0, so
    // targetWidth 800 alone gives Size{800, 0}. The metadata's orientation is reset because the
    // redrawn pixels are stored upright.
    if (options.targetWidth || options.targetHeight) {
        resetOrientation(metadata);
        return reformat(image, Size{double(options.targetWidth.value_or(0)), double(options.targetHeight.value_or(0))});
    }
    // With no target size and correctOrientation off, the picture and its metadata pass through
    // untouched.
    if (!options.correctOrientation) return image;
    resetOrientation(metadata);
    return reformat(image, std::nullopt);
}

}  // namespace

CameraManager::CameraManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter)
    : delegate_(std::move(delegate)), presenter_(std::move(presenter)) {}

// Only the source type and editing are set here; start adds the camera device and the delegate
// once it knows which camera exists.
void CameraManager::takePhoto(const TakePhotoOptions& options) {
    auto picker = std::make_shared<ImagePickerController>();
    ImagePickerController::Settings settings;
    settings.sourceType = ImagePickerSourceType::camera;
    settings.allowsEditing = options.allowEditing;
    picker->setSettings(settings);
    start({picker, options}, options.cameraDirection);
}

void CameraManager::recordVideo(const RecordVideoOptions& options) {
    auto picker = std::make_shared<ImagePickerController>();
    ImagePickerController::Settings settings;
    settings.sourceType = ImagePickerSourceType::camera;
    settings.mediaTypes = {kMovieTypeIdentifier};
    // Without a duration the picker's own maximum stands.
    if (options.duration) settings.videoMaximumDuration = *options.duration;
    picker->setSettings(settings);
    start({picker, options}, options.cameraDirection);
}

void CameraManager::start(Capture capture, CaptureCameraDirection direction) {
    // An earlier capture is dismissed first and never reports, so active_ holds at most one
    // picker.
    cleanup();
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera)) {
        fail(CaptureErrorCase::cameraUnavailable);
        return;
    }
    auto settings = capture.picker->settings();
    // When the requested camera is missing, the picker keeps its default device instead of
    // failing.
    if (ImagePickerController::isCameraDeviceAvailable(positionOf(direction))) settings.cameraDevice = positionOf(direction);
    capture.picker->setSettings(settings);
    capture.picker->setDelegate(weak_from_this());
    // active_ is set before permission is asked, so the permission callback can tell whether this
    // capture is still current.
    active_ = capture;

    auto camera = CameraDevice::current();
    switch (camera->authorizationStatus()) {
    case AVAuthorizationStatus::authorized: present(capture); return;
    case AVAuthorizationStatus::denied:
    case AVAuthorizationStatus::restricted:
        active_.reset();
        fail(CaptureErrorCase::cameraAccessDenied);
        return;
    case AVAuthorizationStatus::notDetermined: break;
    }
    // The access answer hops to the main queue, where active_ is read, and self is weak so a
    // destroyed manager drops it. The captured picker is compared with active_: if cleanup or a
    // new capture replaced it meanwhile, nothing is presented or reported.
    camera->requestAccess([self = weak_from_this(), picker = capture.picker](bool granted) {
        MainQueue::shared().async([self, picker, granted] {
            auto manager = self.lock();
            if (!manager || !manager->active_ || manager->active_->picker != picker) return;  // ended meanwhile
            if (granted) return manager->present(*manager->active_);
            manager->active_.reset();
            manager->fail(CaptureErrorCase::cameraAccessDenied);
        });
    });
}

void CameraManager::present(const Capture& capture) {
    // With no presenter, or when presenting fails, the capture is dropped and presentationFailed
    // is reported, so the caller still hears exactly once.
    if (!presenter_ || !topmostPresentedViewController(presenter_)->present(capture.picker, true)) {
        active_.reset();
        fail(CaptureErrorCase::presentationFailed);
    }
}

void CameraManager::cleanup() {
    if (!active_) return;
    // The picker is moved out and active_ cleared before dismissing, so any delegate callback the
    // dismissal triggers finds no active capture and reports nothing.
    auto picker = std::move(active_->picker);
    active_.reset();
    if (picker->isPresentedOrHeld()) picker->dismiss(false);
}

std::optional<CameraManager::Capture> CameraManager::finishing(const ImagePickerController& picker) {
    // The pointer comparison ties a callback to the picker this manager presented; any other
    // picker yields nothing.
    if (!active_ || active_->picker.get() != &picker) return std::nullopt;
    auto capture = std::move(active_);
    active_.reset();
    return capture;
}

void CameraManager::imagePickerControllerDidCancel(ImagePickerController& picker) {
    if (!finishing(picker)) return;
    // The picker is dismissed before the failure is reported.
    picker.dismiss(true);
    fail(CaptureErrorCase::userCancelled);
}

void CameraManager::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                       const ImagePickerMediaInfo& info) {
    auto capture = finishing(picker);
    if (!capture) return;
    picker.dismiss(true);
    // The options variant records which kind of capture this was; a picker started by recordVideo
    // holds RecordVideoOptions.
    if (auto* photo = std::get_if<TakePhotoOptions>(&capture->options)) finishPhoto(*photo, info);
    else finishVideo(std::get<RecordVideoOptions>(capture->options), info);
}

void CameraManager::finishPhoto(const TakePhotoOptions& options, const ImagePickerMediaInfo& info) {
    // An edited image wins over the original when the picker supplied one.
    const auto& picked = info.editedImage ? info.editedImage : info.originalImage;
    if (!picked) return fail(CaptureErrorCase::photoCaptureFailed);
    BridgeObject metadata = info.mediaMetadata.value_or(BridgeObject{});
    const auto image = shaped(*picked, options, metadata);
    // quality runs from 1 to 100 while the encoder takes a fraction, so the default 90 becomes
    // 0.9. Metadata goes into the file only when includeMetadata asks for it.
    auto data = jpegDataWithMetadata(image, options.includeMetadata ? metadata : BridgeObject{}, options.quality / 100.0);
    if (!data) return fail(CaptureErrorCase::photoCaptureFailed);
    auto file = writeCaptureFile(*data, "jpeg");
    if (!file) return fail(CaptureErrorCase::fileWriteFailed);

    MediaResult result;
    result.uri = Url::fileUrl(file->string()).absoluteString();
    // The thumbnail is made from the shaped image, so it matches the file's size and orientation.
    result.thumbnail = thumbnailOf(image);
    if (options.includeMetadata)
        result.metadata = mediaMetadata(static_cast<std::int64_t>(data->size()), "jpeg", image.size());
    if (!options.saveToGallery) return report(result);
    // The album answers on the main queue; the result goes out then, saved or not.
    auto saver = std::make_shared<ImageSaver>([self = weak_from_this(), result](const std::optional<PhotoAlbumError>& error) mutable {
        result.saved = !error;
        if (auto manager = self.lock()) manager->report(result);
    });
    writeImageToSavedPhotosAlbum(image, std::move(saver));
}

void CameraManager::finishVideo(const RecordVideoOptions& options, const ImagePickerMediaInfo& info) {
    // Only a local file URL can be copied; anything else fails as videoCaptureFailed.
    if (!info.mediaUrl || !info.mediaUrl->isFileUrl()) return fail(CaptureErrorCase::videoCaptureFailed);
    // The recording is copied into a capture file that keeps its extension.
    auto file = copyCaptureFile(info.mediaUrl->decodedPath());
    if (!file) return fail(CaptureErrorCase::fileWriteFailed);
    MediaResult result;
    result.type = CaptureMediaType::video;
    result.uri = Url::fileUrl(file->string()).absoluteString();
    // The album keeps photos only: a video is never saved to it.
    if (options.includeMetadata) {
        std::error_code error;
        auto size = FileSystem::current()->status(*file, error).size;
        // path::extension keeps the dot, so ".mov" becomes "mov", and a file without an extension
        // gives an empty format.
        auto extension = file->extension().string();
        result.metadata = mediaMetadata(static_cast<std::int64_t>(size), extension.empty() ? "" : extension.substr(1),
                                        std::nullopt);
    }
    report(result);
}

// delegate_ is weak, so reports to a destroyed delegate are dropped.
void CameraManager::fail(CaptureErrorCase errorCase) const { reportFailure(delegate_, errorCase); }

void CameraManager::report(const MediaResult& result) const {
    reportToDelegate(delegate_, [result](CaptureDelegate& d) { d.captureDidFinish(result); });
}
