// The camera's permissions and the limited photo library.
#include <atomic>

#include "platform/bridge/BridgeHost.h"
#include "platform/camera/CameraDevice.h"
#include "platform/foundation/MainQueue.h"
#include "plugins/files/camera/PLRCameraPlugin.h"

namespace {

// Restricted and denied both map to "denied". notDetermined, and any status outside the listed
// cases, leaves the switch and maps to "prompt".
std::string permissionState(AVAuthorizationStatus status) {
    switch (status) {
    case AVAuthorizationStatus::restricted:
    case AVAuthorizationStatus::denied: return "denied";
    case AVAuthorizationStatus::authorized: return "granted";
    case AVAuthorizationStatus::notDetermined: break;
    }
    return "prompt";
}

// Same mapping as the camera's, except that limited access keeps its own "limited" state.
std::string permissionState(PHAuthorizationStatus status) {
    switch (status) {
    case PHAuthorizationStatus::restricted:
    case PHAuthorizationStatus::denied: return "denied";
    case PHAuthorizationStatus::authorized: return "granted";
    case PHAuthorizationStatus::limited: return "limited";
    case PHAuthorizationStatus::notDetermined: break;
    }
    return "prompt";
}

// The photos of a limited-library fetch, appended as their images arrive.
struct Gathering {
    // Image callbacks append photos under the mutex. remaining counts the callbacks still
    // outstanding and is atomic, so exactly one decrement reaches zero.
    std::mutex mutex;  // guards photos
    std::vector<ProcessedImage> photos;
    std::atomic<std::size_t> remaining{0};
};

// The answer whenever access is not limited: an empty "photos" array.
BridgeObject noPhotos() { return {{"photos", BridgeArray{}}}; }

// The permissions the "permissions" option names, in order (repeats kept);
// both when it names none or is not an array of texts.
std::vector<CameraPermissionType> requestedPermissions(const BridgeCall& call) {
    // For example, ["photos", "bogus", "camera"] gives photos then camera, because an unknown text
    // is skipped. ["camera", 3] gives both, and so do ["bogus"] or a missing option, which leave
    // the list empty. ["camera", "camera"] requests the camera twice.
    std::vector<CameraPermissionType> permissions;
    if (auto list = call.arrayOption("permissions")) {
        for (const auto& item : *list) {
            if (!item.isString()) return {allCameraPermissionTypes.begin(), allCameraPermissionTypes.end()};
            if (auto type = fromRawValue<CameraPermissionType>(*item.getString())) permissions.push_back(*type);
        }
    }
    if (permissions.empty()) return {allCameraPermissionTypes.begin(), allCameraPermissionTypes.end()};
    return permissions;
}

}  // namespace

// Both statuses are read synchronously. The photos status is read at the readWrite access level,
// which is also the level that requestPermissions asks for.
void PLRCameraPlugin::checkPermissions(const CallPtr& call) {
    call->resolve({{"camera", permissionState(CameraDevice::current()->authorizationStatus())},
                   {"photos", permissionState(PhotoLibrary::shared()->authorizationStatus(PHAccessLevel::readWrite))}});
}

void PLRCameraPlugin::requestPermissions(const CallPtr& call) {
    const auto permissions = requestedPermissions(*call);
    // The group: the last answer, whatever it is, sends the check.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(permissions.size());
    auto answered = [plugin = weakSelf_.handle(), call, remaining] {
        if (--*remaining != 0) return;
        MainQueue::shared().async([plugin, call] {
            if (auto* self = plugin.lock()) self->checkPermissions(call);
        });
    };
    // Any permission other than camera is photos, since the enumeration has only the two cases.
    for (auto permission : permissions) {
        if (permission == CameraPermissionType::camera) CameraDevice::current()->requestAccess([answered](bool) { answered(); });
        else PhotoLibrary::shared()->requestAuthorization(PHAccessLevel::readWrite, [answered](PHAuthorizationStatus) { answered(); });
    }
}

void PLRCameraPlugin::getLimitedLibraryPhotos(const CallPtr& call) {
    PhotoLibrary::shared()->requestAuthorization(
        PHAccessLevel::readWrite, [plugin = weakSelf_.handle(), call](PHAuthorizationStatus status) {
            // The authorization answer is moved to the main queue before the plugin is touched.
            MainQueue::shared().async([plugin, call, status] {
                if (auto* self = plugin.lock()) self->handleLimitedLibraryStatus(status, call);
            });
        });
}

void PLRCameraPlugin::handleLimitedLibraryStatus(PHAuthorizationStatus status, const CallPtr& call) {
    // For a limited status, a multiple-photo flow is begun and becomes the flow that the fetch
    // answers.
    if (status != PHAuthorizationStatus::limited) return call->resolve(noPhotos());
    // The photos are shaped by this call's own settings: it reads no option, so the defaults.
    startLimitedLibraryFetch(beginPhotoFlow(call, CameraSettings{}, multiple()));
}

void PLRCameraPlugin::startLimitedLibraryFetch(const FlowPtr& flow) {
    // The fetch runs on the utility queue, off the main queue; only its final answer returns to
    // the main queue.
    utilityQueue_.async([plugin = weakSelf_.handle(), flow] { fetchLimitedLibraryPhotos(plugin, flow); });
}

// Every image asset is requested at its full pixel size. Photos are appended in the order the
// callbacks complete, not in asset order. An image that fails to arrive is skipped but still
// counted down, and with no assets the empty list is returned at once.
void PLRCameraPlugin::fetchLimitedLibraryPhotos(WeakSelf<PLRCameraPlugin>::Handle plugin, const FlowPtr& flow) {
    auto library = PhotoLibrary::shared();
    const auto assets = library->fetchAssets(PHAssetMediaType::image);
    auto gathering = std::make_shared<Gathering>();
    auto finish = [plugin, flow, gathering] {
        MainQueue::shared().async([plugin, flow, gathering] {
            if (auto* self = plugin.lock()) self->returnProcessedImages(flow, gathering->photos);
        });
    };
    if (assets.empty()) return finish();
    // Set before any request starts, so an early callback cannot bring the count to zero while
    // other requests are still pending.
    gathering->remaining = assets.size();
    for (const auto& asset : assets) {
        library->requestImage(asset, {asset.pixelWidth, asset.pixelHeight}, PHImageContentMode::aspectFit,
                              [library, asset, flow, gathering, finish](std::optional<PlatformImage> image) {
                                  if (image) {
                                      // Processing runs outside the lock; only the append is
                                      // serialised.
                                      auto photo = processImage(flow, *image, assetMetadata(*library, asset));
                                      std::lock_guard lock(gathering->mutex);
                                      gathering->photos.push_back(std::move(photo));
                                  }
                                  // The last callback posts the answer, and the photos are read on
                                  // the main queue only after every append has been made.
                                  if (--gathering->remaining == 0) finish();
                              });
    }
}

void PLRCameraPlugin::pickLimitedLibraryPhotos(const CallPtr& call) {
    // A flow from the start, as getPhoto's: a newer camera call supersedes it, picker shown or not.
    auto flow = beginPhotoFlow(call, CameraSettings{}, multiple());
    PhotoLibrary::shared()->requestAuthorization(
        PHAccessLevel::readWrite, [plugin = weakSelf_.handle(), flow](PHAuthorizationStatus status) {
            // A non-limited answer resolves the flow directly from the authorization callback,
            // without the main queue or the plugin.
            if (status != PHAuthorizationStatus::limited) return flow->resolve(noPhotos());
            MainQueue::shared().async([plugin, flow] {
                if (auto* self = plugin.lock()) self->presentLimitedLibraryPicker(flow);
            });
        });
}

void PLRCameraPlugin::presentLimitedLibraryPicker(const FlowPtr& flow) {
    // This check guards the gap between the authorization answer and this main-queue turn.
    if (!flow->isCurrent()) return;  // superseded before its picker came up
    auto host = presenter();
    if (!host) return flow->reject(kNoPresenterMessage);
    // Once it closes, the photos are fetched as getLimitedLibraryPhotos fetches them, for this flow only.
    auto closed = [plugin = weakSelf_.handle(), flow](std::vector<std::string>) {
        PhotoLibrary::shared()->requestAuthorization(PHAccessLevel::readWrite, [plugin, flow](PHAuthorizationStatus status) {
            MainQueue::shared().async([plugin, flow, status] {
                auto* self = plugin.lock();
                if (!self) return;
                if (status != PHAuthorizationStatus::limited) return flow->resolve(noPhotos());
                if (flow->isCurrent()) self->startLimitedLibraryFetch(flow);
            });
        });
    };
    // A false return means the picker was not shown, and it is answered like a missing presenter.
    if (!PhotoLibrary::shared()->presentLimitedLibraryPicker(*host, std::move(closed)))
        flow->reject(kNoPresenterMessage);
}
