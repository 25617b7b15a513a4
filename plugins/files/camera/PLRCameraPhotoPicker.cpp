// The photo picker's answer: each result loaded in turn where its item
// provider completes, processed with its library metadata, then answered.
#include "platform/foundation/MainQueue.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "plugins/files/camera/PLRCameraPlugin.h"

namespace {

// One pick in progress, handed from one load's completion to the next.
struct PickLoading {
    WeakSelf<PLRCameraPlugin>::Handle plugin;
    FlowPtr flow;
    std::vector<PhotoPickerResult> results;
    std::vector<ProcessedImage> photos;
};

// Reached only after every result has loaded, and the results are never empty, so front() is never
// called on an empty list. A single-photo flow returns its first photo, marked as from the
// gallery.
void answer(const std::shared_ptr<PickLoading>& loading) {
    // The answer writes files and numbers them: on the main queue, one at a time.
    MainQueue::shared().async([loading] {
        auto* plugin = loading->plugin.lock();
        if (!plugin) return;
        const auto& flow = loading->flow;
        if (flow->multiple) return plugin->returnProcessedImages(flow, loading->photos);
        const auto& first = loading->photos.front();
        plugin->returnProcessedImage(flow, first.image, first.metadata, PhotoFlags::gallery(), false);
    });
}

void loadNext(std::shared_ptr<PickLoading> loading) {
    // The number of photos already processed is the index of the next result. Loading is
    // sequential: with 3 results, results 0, 1 and 2 load in turn, and then the answer is sent.
    const auto index = loading->photos.size();
    if (index == loading->results.size()) return answer(loading);
    const auto& result = loading->results[index];
    PLRCameraPlugin::loadPickedImage(result, [loading, result](std::optional<PlatformImage> image) {
        if (!loading->plugin) return;
        // One failed load rejects the whole pick, and the results after it are never loaded.
        if (!image) return loading->flow->reject("Error loading image");
        std::optional<BridgeObject> metadata;
        // Library metadata is attached only when the identifier still finds an asset; otherwise
        // processing gets none.
        if (result.assetIdentifier) {
            auto library = PhotoLibrary::shared();
            auto found = library->fetchAssets(std::vector<std::string>{*result.assetIdentifier});
            if (!found.empty()) metadata = assetMetadata(*library, found.front());
        }
        loading->photos.push_back(PLRCameraPlugin::processImage(loading->flow, *image, metadata));
        // The next load starts from inside this completion, so results are processed strictly one
        // after another.
        loadNext(loading);
    });
}

}  // namespace

void PLRCameraPlugin::pickerDidFinishPicking(const FlowPtr& flow, PhotoPickerViewController& picker,
                                             const std::vector<PhotoPickerResult>& results) {
    picker.dismiss(true);
    // An empty selection counts as a cancel.
    if (results.empty()) return rejectUserCancelled(flow);
    loadNext(std::make_shared<PickLoading>(PickLoading{weakSelf_.handle(), flow, results, {}}));
}

void PLRCameraPlugin::loadPickedImage(const PhotoPickerResult& result,
                                      std::function<void(std::optional<PlatformImage>)> completion) {
    const auto& provider = result.itemProvider;
    // Without a provider, the completion is called at once, on the calling thread.
    if (!provider) return completion(std::nullopt);
    if (provider->canLoadImageObject()) {
        provider->loadImageObject(
            [completion = std::move(completion)](std::optional<PlatformImage> image, std::optional<ItemProviderError> error) {
                // An error discards any image delivered alongside it.
                completion(error ? std::nullopt : std::move(image));
            });
        return;
    }
    // Providers that cannot load an image object are asked for the image type's data, and that
    // data is decoded; an error or missing data yields no image.
    provider->loadDataRepresentation(kImageTypeIdentifier,
                                     [completion = std::move(completion)](std::optional<std::vector<std::uint8_t>> data,
                                                                          std::optional<ItemProviderError> error) {
                                         if (error || !data) return completion(std::nullopt);
                                         completion(imageFromData(*data));
                                     });
}
