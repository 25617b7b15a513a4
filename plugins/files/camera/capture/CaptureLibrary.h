#pragma once
// The capture library's factory: one creation operation per manager, each
// given the delegate that hears the manager's reports and the view
// controller its screens are presented over (from its topmost presented
// controller at the time each screen is shown).

#include <memory>

#include "plugins/files/camera/capture/CameraManager.h"
#include "plugins/files/camera/capture/EditManager.h"
#include "plugins/files/camera/capture/GalleryManager.h"
#include "plugins/files/camera/capture/VideoManager.h"

namespace CaptureLibrary {

std::shared_ptr<CameraManager> makeCameraManager(std::weak_ptr<CaptureDelegate> delegate,
                                                 std::shared_ptr<ViewController> presenter);
std::shared_ptr<GalleryManager> makeGalleryManager(std::weak_ptr<CaptureDelegate> delegate,
                                                   std::shared_ptr<ViewController> presenter);
std::shared_ptr<EditManager> makeEditManager(std::weak_ptr<CaptureDelegate> delegate,
                                             std::shared_ptr<ViewController> presenter);
// Playback answers its own completion, not the delegate; it is taken for
// the shape every manager shares.
std::shared_ptr<VideoManager> makeVideoManager(std::weak_ptr<CaptureDelegate> delegate,
                                               std::shared_ptr<ViewController> presenter);

}  // namespace CaptureLibrary
