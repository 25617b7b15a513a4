#pragma once
// The capture library's edit manager: shows a photo in the library's editor
// and reports the edited photo. One edit at a time: a new one ends the
// editor on screen, which then reports nothing.
//
// Runs on the main queue; every report is made there.

#include <memory>

#include "platform/photos/PlatformImage.h"
#include "plugins/files/camera/capture/CaptureDelegate.h"
#include "plugins/files/camera/capture/CaptureOptions.h"

class PhotoEditorViewController;
class ViewController;

class EditManager final : public std::enable_shared_from_this<EditManager> {
public:
    EditManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter);

    // 1. An image handed over: the result carries the edited image inline
    //    (its "thumbnail", a Base64 JPEG) and no file.
    void editImage(const PlatformImage& image);
    // 2. The photo file the options name (below the device root): the edited
    //    photo becomes a new file.
    void editPhoto(const PhotoEditOptions& options);

private:
    using Finish = std::function<void(const PlatformImage&)>;
    void showEditor(const PlatformImage& image, Finish finish);

    const std::weak_ptr<CaptureDelegate> delegate_;
    const std::shared_ptr<ViewController> presenter_;  // screens go over its topmost presented controller
    std::shared_ptr<PhotoEditorViewController> editor_;  // main queue only
};
