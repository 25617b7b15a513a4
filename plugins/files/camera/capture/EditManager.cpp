/*
 * Presents the editor for one image at a time and turns the edited image into a MediaResult for
 * the delegate. showEditor is the shared step: it dismisses any editor still on screen, keeps the
 * new one in editor_, and calls the given finish only when the user returns an edited image; a
 * cancel reports userCancelled. editImage sends the edit back inline as a Base64 JPEG. editPhoto
 * first reads and decodes a device file, keeps its metadata, and writes the edit to a new JPEG
 * file, which it can also save to the album.
 */
#include "plugins/files/camera/capture/EditManager.h"

#include "platform/foundation/Base64.h"
#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/FileSystem.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "plugins/files/camera/capture/ImageSaver.h"
#include "plugins/files/camera/capture/CaptureMedia.h"
#include "plugins/files/camera/capture/CaptureScreens.h"
#include "plugins/files/camera/imaging/ImageOperations.h"

namespace {

// JPEG quality for every edit; jpegQualityPercent turns 0.9 into 90.
constexpr double kEditedQuality = 0.9;

}  // namespace

EditManager::EditManager(std::weak_ptr<CaptureDelegate> delegate, std::shared_ptr<ViewController> presenter)
    : delegate_(std::move(delegate)), presenter_(std::move(presenter)) {}

void EditManager::showEditor(const PlatformImage& image, Finish finish) {
    if (editor_ && editor_->isPresentedOrHeld()) editor_->dismiss(false);
    editor_.reset();
    if (!presenter_) return reportFailure(delegate_, CaptureErrorCase::presentationFailed);
    auto editor = std::make_shared<PhotoEditorViewController>(
        image, [self = weak_from_this(), finish = std::move(finish)](std::optional<PlatformImage> edited) {
            auto manager = self.lock();
            if (!manager) return;
            manager->editor_.reset();
            if (!edited) return reportFailure(manager->delegate_, CaptureErrorCase::userCancelled);
            finish(*edited);
        });
    // An editor that a newer edit replaced reports nothing.
    editor_ = editor;
    // A refused presentation leaves no editor held, so the next call starts clean, and it is
    // reported as presentationFailed.
    if (!topmostPresentedViewController(presenter_)->present(editor, true)) {
        editor_.reset();
        reportFailure(delegate_, CaptureErrorCase::presentationFailed);
    }
}

void EditManager::editImage(const PlatformImage& image) {
    showEditor(image, [delegate = delegate_](const PlatformImage& edited) {
        // No metadata is passed, so the JPEG carries only an Orientation entry, and only when the
        // edited image is not upright.
        auto data = jpegDataWithMetadata(edited, {}, kEditedQuality);
        if (!data) return reportFailure(delegate, CaptureErrorCase::editFailed);
        MediaResult result;
        // The whole edited JPEG travels as the thumbnail; uri stays unset, which the JSON form
        // writes as an empty text.
        result.thumbnail = base64Encode(*data);
        reportToDelegate(delegate, [result](CaptureDelegate& d) { d.captureDidFinish(result); });
    });
}

void EditManager::editPhoto(const PhotoEditOptions& options) {
    // Only files of the app's own device are read, as for every path the web application names.
    auto url = Url::parse(options.uri);
    auto file = url ? deviceFileOfUrl(*url) : std::nullopt;
    if (!file) return reportFailure(delegate_, CaptureErrorCase::mediaNotFound);
    std::error_code error;
    // The file's bytes arrive as text and are copied byte for byte into the buffer that the
    // decoder takes.
    const auto text = FileSystem::current()->readFile(*file, error);
    if (error) return reportFailure(delegate_, CaptureErrorCase::mediaNotFound);
    std::optional<DecodedImage> decoded;
    try {
        decoded = decodeImage(std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception&) {
        return reportFailure(delegate_, CaptureErrorCase::invalidEditInput);
    }
    // The source's properties are copied now so the finish callback can carry them into the edited
    // JPEG.
    auto metadata = decoded->properties;
    showEditor(decoded->image, [delegate = delegate_, options, metadata](const PlatformImage& edited) mutable {
        resetOrientation(metadata);  // the editor draws it upright
        auto data = jpegDataWithMetadata(edited, metadata, kEditedQuality);
        if (!data) return reportFailure(delegate, CaptureErrorCase::editFailed);
        // The file is written from the encoded bytes, so its size matches the size reported in the
        // metadata below.
        auto written = writeCaptureFile(*data, "jpeg");
        if (!written) return reportFailure(delegate, CaptureErrorCase::fileWriteFailed);
        MediaResult result;
        result.uri = Url::fileUrl(written->string()).absoluteString();
        result.thumbnail = thumbnailOf(edited);
        if (options.includeMetadata)
            result.metadata = mediaMetadata(static_cast<std::int64_t>(data->size()), "jpeg", edited.size());
        if (!options.saveToGallery)
            return reportToDelegate(delegate, [result](CaptureDelegate& d) { d.captureDidFinish(result); });
        // The report waits for the album's answer; saved is true only when it returned no error,
        // and the result is reported either way.
        writeImageToSavedPhotosAlbum(edited, std::make_shared<ImageSaver>([delegate, result](const auto& failure) mutable {
            result.saved = !failure;
            reportToDelegate(delegate, [result](CaptureDelegate& d) { d.captureDidFinish(result); });
        }));
    });
}
