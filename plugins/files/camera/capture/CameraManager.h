#pragma once
// The capture library's camera manager: takes a photo or records a video
// with the device's camera (the platform's image picker, camera source), and
// reports the media result to its delegate. One capture at a time: a new one
// ends the capture on screen, which then reports nothing.
//
// Runs on the main queue; every report is made there.

#include <memory>
#include <optional>
#include <variant>

#include "platform/photos/ImagePicker.h"
#include "plugins/files/camera/capture/CaptureDelegate.h"
#include "plugins/files/camera/capture/CaptureOptions.h"

class CameraManager final : public ImagePickerControllerDelegate, public std::enable_shared_from_this<CameraManager> {
public:
    CameraManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter);

    // 1. A photo: the camera's picture, fitted within the target size, drawn
    //    upright when asked, as a JPEG file with a thumbnail.
    void takePhoto(const TakePhotoOptions& options);
    // 2. A video: the recorded movie copied into a file.
    void recordVideo(const RecordVideoOptions& options);
    // 3. Ends the capture on screen, if any, reporting nothing (the app is ending).
    void cleanup();
    bool isCapturing() const { return active_.has_value(); }

    void imagePickerControllerDidCancel(ImagePickerController& picker) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                            const ImagePickerMediaInfo& info) override;

private:
    struct Capture {
        std::shared_ptr<ImagePickerController> picker;
        std::variant<TakePhotoOptions, RecordVideoOptions> options;
    };
    void start(Capture capture, CaptureCameraDirection direction);
    void present(const Capture& capture);
    // The active capture when `picker` is its picker (it is then over).
    std::optional<Capture> finishing(const ImagePickerController& picker);
    void finishPhoto(const TakePhotoOptions& options, const ImagePickerMediaInfo& info);
    void finishVideo(const RecordVideoOptions& options, const ImagePickerMediaInfo& info);
    void fail(CaptureErrorCase errorCase) const;
    void report(const MediaResult& result) const;

    const std::weak_ptr<CaptureDelegate> delegate_;
    const std::shared_ptr<ViewController> presenter_;  // screens go over its topmost presented controller
    std::optional<Capture> active_;  // main queue only
};
