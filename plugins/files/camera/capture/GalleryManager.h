#pragma once
// The capture library's gallery manager: the user picks photos (the
// platform's photo picker), each is copied into a file as it was stored, and
// the results are reported together: one result for a single pick, a list
// when multiple selection was asked for. One pick at a time: a new one ends
// the pick on screen, which then reports nothing.
//
// Runs on the main queue; picked items load on the platform's loading
// thread and every report is made on the main queue.

#include <memory>
#include <optional>

#include "platform/photos/PhotoPicker.h"
#include "plugins/files/camera/capture/CaptureDelegate.h"
#include "plugins/files/camera/capture/CaptureOptions.h"

class GalleryManager final : public PhotoPickerViewControllerDelegate,
                             public std::enable_shared_from_this<GalleryManager> {
public:
    GalleryManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter);

    // 1. Photos from the gallery.
    void chooseFromGallery(const GalleryOptions& options);

    void pickerDidFinishPicking(PhotoPickerViewController& picker, const std::vector<PhotoPickerResult>& results) override;

private:
    struct Pick {
        std::shared_ptr<PhotoPickerViewController> picker;
        GalleryOptions options;
    };
    void fail(CaptureErrorCase errorCase) const;

    const std::weak_ptr<CaptureDelegate> delegate_;
    const std::shared_ptr<ViewController> presenter_;  // screens go over its topmost presented controller
    std::optional<Pick> active_;  // main queue only
};
