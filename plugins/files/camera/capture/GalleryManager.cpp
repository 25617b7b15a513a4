/*
 * Shows the photo picker for one pick at a time and turns the picked items into files reported to
 * the delegate. chooseFromGallery configures and presents the picker and keeps it, with its
 * options, in active_. pickerDidFinishPicking accepts only that picker's answer and hands the
 * items to loadNext, which loads them strictly in order through a shared Loading record. Each
 * item's bytes are written unchanged to a capture file, and the delegate hears either all results
 * together or one failure.
 */
#include "plugins/files/camera/capture/GalleryManager.h"

#include "platform/foundation/Url.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "plugins/files/camera/capture/CaptureMedia.h"

namespace {

using Results = std::vector<std::shared_ptr<const MediaResult>>;

// Shared by every step of one load chain; results grows by one per loaded item and doubles as the
// index of the next item to load.
struct Loading {
    std::weak_ptr<CaptureDelegate> delegate;
    GalleryOptions options;
    std::vector<PhotoPickerResult> picked;
    Results results;
};

std::shared_ptr<const MediaResult> resultOf(const std::vector<std::uint8_t>& data, const std::string& type,
                                            const GalleryOptions& options) {
    auto image = imageFromData(data);
    if (!image) return nullptr;
    // Only the PNG type keeps the png format; any other type, including the image fallback, is
    // named jpeg. The bytes are written as received, not re-encoded; decoding only checks them and
    // feeds the thumbnail.
    const std::string format = type == kPngTypeIdentifier ? "png" : "jpeg";
    auto file = writeCaptureFile(data, format);
    if (!file) return nullptr;
    auto result = std::make_shared<MediaResult>();
    result->uri = Url::fileUrl(file->string()).absoluteString();
    result->thumbnail = thumbnailOf(*image);
    if (options.includeMetadata)
        result->metadata = mediaMetadata(static_cast<std::int64_t>(data.size()), format, image->size());
    return result;
}

// Loads the items one after the other, each on the loading thread.
void loadNext(std::shared_ptr<Loading> loading) {
    // With three items picked, the chain loads indices 0, 1 and 2 and reports when the index
    // reaches 3.
    const auto index = loading->results.size();
    if (index == loading->picked.size()) {
        reportToDelegate(loading->delegate, [loading](CaptureDelegate& d) {
            if (loading->options.allowMultipleSelection) d.captureDidFinish(loading->results);
            else d.captureDidFinish(*loading->results.front());
        });
        return;
    }
    auto provider = loading->picked[index].itemProvider;
    const auto type = provider && provider->dataType() ? *provider->dataType() : kImageTypeIdentifier;
    auto loaded = [loading, type](std::optional<std::vector<std::uint8_t>> data, std::optional<ItemProviderError>) {
        auto result = data ? resultOf(*data, type, loading->options) : nullptr;
        // One failed item ends the chain with galleryItemLoadFailed; the results already loaded
        // are not reported, though their files were written.
        if (!result) {
            reportFailure(loading->delegate, CaptureErrorCase::galleryItemLoadFailed);
            return;
        }
        loading->results.push_back(std::move(result));
        loadNext(loading);
    };
    if (provider) provider->loadDataRepresentation(kImageTypeIdentifier, std::move(loaded));
    else loaded(std::nullopt, std::nullopt);
}

PhotoPickerFilter filterOf(GalleryMediaType type) {
    switch (type) {
    case GalleryMediaType::video: return PhotoPickerFilter::videos;
    case GalleryMediaType::all: return PhotoPickerFilter::any;
    case GalleryMediaType::photo: break;
    }
    // photo, and any value the switch does not list, fall back to images.
    return PhotoPickerFilter::images;
}

}  // namespace

GalleryManager::GalleryManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter)
    : delegate_(std::move(delegate)), presenter_(std::move(presenter)) {}

void GalleryManager::chooseFromGallery(const GalleryOptions& options) {
    if (active_ && active_->picker->isPresentedOrHeld()) active_->picker->dismiss(false);
    active_.reset();
    if (!presenter_) return fail(CaptureErrorCase::presentationFailed);
    PhotoPickerConfiguration configuration;
    // A single pick is always limited to one item.
    configuration.selectionLimit = options.allowMultipleSelection ? options.limit : 1;
    configuration.filter = filterOf(options.mediaType);
    auto picker = std::make_shared<PhotoPickerViewController>(configuration);
    picker->setDelegate(weak_from_this());
    active_ = Pick{picker, options};
    if (!topmostPresentedViewController(presenter_)->present(picker, true)) {
        active_.reset();
        fail(CaptureErrorCase::presentationFailed);
    }
}

void GalleryManager::pickerDidFinishPicking(PhotoPickerViewController& picker,
                                            const std::vector<PhotoPickerResult>& results) {
    // Answers from a picker that a newer pick replaced are ignored.
    if (!active_ || active_->picker.get() != &picker) return;
    // The options are copied before active_ is cleared, because the load chain outlives the pick.
    auto options = active_->options;
    active_.reset();
    picker.dismiss(true);
    if (results.empty()) return fail(CaptureErrorCase::userCancelled);
    loadNext(std::make_shared<Loading>(Loading{delegate_, options, results, {}}));
}

void GalleryManager::fail(CaptureErrorCase errorCase) const { reportFailure(delegate_, errorCase); }
