/*
 * Creates each capture manager owned by a shared_ptr. CameraManager hands out weak_from_this to
 * its callbacks, which works only for an object owned that way.
 */
#include "plugins/files/camera/capture/CaptureLibrary.h"

namespace CaptureLibrary {

std::shared_ptr<CameraManager> makeCameraManager(std::weak_ptr<CaptureDelegate> delegate,
                                                 std::shared_ptr<ViewController> presenter) {
    return std::make_shared<CameraManager>(std::move(delegate), std::move(presenter));
}

std::shared_ptr<GalleryManager> makeGalleryManager(std::weak_ptr<CaptureDelegate> delegate,
                                                   std::shared_ptr<ViewController> presenter) {
    return std::make_shared<GalleryManager>(std::move(delegate), std::move(presenter));
}

std::shared_ptr<EditManager> makeEditManager(std::weak_ptr<CaptureDelegate> delegate,
                                             std::shared_ptr<ViewController> presenter) {
    return std::make_shared<EditManager>(std::move(delegate), std::move(presenter));
}

// The delegate is accepted and dropped: the video manager is built from the presenter alone.
std::shared_ptr<VideoManager> makeVideoManager(std::weak_ptr<CaptureDelegate>, std::shared_ptr<ViewController> presenter) {
    return std::make_shared<VideoManager>(std::move(presenter));
}

}  // namespace CaptureLibrary
