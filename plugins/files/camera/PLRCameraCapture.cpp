// The six methods the capture library answers, and its reports.
#include "platform/foundation/Base64.h"
#include "platform/foundation/MainQueue.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "platform/values/BridgeJson.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/camera/capture/CaptureLibrary.h"
#include "plugins/files/camera/capture/JsonRecordReader.h"

namespace {

// editPhoto's own option record: the image to edit, as Base64.
struct EditPhotoOptions {
    std::string inputImage;
};

// The call's options as JSON text, as the platform's JSON writer gives them.
std::string optionsJson(const BridgeCall& call) { return toJson(BridgeValue(call.optionMap())).dump(); }

// Each option type goes to the capture library's own decoder, decodeCaptureOptions;
// EditPhotoOptions is the one exception and is handled by the specialisation below.
template <class Options>
Options decodeOptions(const std::string& json) {
    return decodeCaptureOptions<Options>(json);
}

template <>
EditPhotoOptions decodeOptions<EditPhotoOptions>(const std::string& json) {
    // Only "inputImage" is read from the JSON. Any std::exception thrown while reading it becomes
    // the editPhoto call's invalidEditInput rejection in forwardWithOptions.
    return {JsonRecordReader(json).requiredText("inputImage")};
}

}  // namespace

// Shared path of the six forwarding methods below. It registers the flow, then encodes and decodes
// the options on the calling thread. A failure there rejects at once with the method's own failure
// case. Otherwise the operation runs on a later main-queue turn.
template <class Options>
void PLRCameraPlugin::forwardWithOptions(const CallPtr& call, FlowOrigin origin, CaptureErrorCase failure,
                                         std::function<void(PLRCameraPlugin&, const FlowPtr&, const Options&)> operation) {
    // The flow is set before decoding, so a decode failure can still be rejected through it. Its
    // origin is what flowOf later checks the manager reports against.
    auto flow = setCall(call, origin);
    Options options;
    try {
        options = decodeOptions<Options>(optionsJson(*call));
    } catch (const std::exception&) {
        // A writer or decoder failure alike: the options cannot reach the library.
        rejectWithCameraError(flow, CaptureError(failure));
        return;
    }
    // The plugin is captured through its weak handle, so a plugin destroyed before this turn runs
    // drops the operation. The decoded options are moved into the task.
    MainQueue::shared().async([plugin = weakSelf_.handle(), flow, options = std::move(options),
                               operation = std::move(operation)] {
        if (auto* self = plugin.lock()) operation(*self, flow, options);
    });
}

void PLRCameraPlugin::takePhoto(const CallPtr& call) {
    // The camera manager answers through captureDidFinish or captureDidFail with the cameraManager
    // origin.
    forwardWithOptions<TakePhotoOptions>(call, FlowOrigin::cameraManager, CaptureErrorCase::invalidTakePhotoOptions,
                                         [](PLRCameraPlugin& self, const FlowPtr&, const TakePhotoOptions& options) {
                                             self.cameraManager().takePhoto(options);
                                         });
}

void PLRCameraPlugin::chooseFromGallery(const CallPtr& call) {
    forwardWithOptions<GalleryOptions>(call, FlowOrigin::galleryManager, CaptureErrorCase::invalidGalleryOptions,
                                       [](PLRCameraPlugin& self, const FlowPtr&, const GalleryOptions& options) {
                                           self.galleryManager().chooseFromGallery(options);
                                       });
}

void PLRCameraPlugin::editURIPhoto(const CallPtr& call) {
    // editURIPhoto and editPhoto share the editManager origin and the invalidEditInput failure
    // case, so a report from the edit manager answers whichever of them is current.
    forwardWithOptions<PhotoEditOptions>(call, FlowOrigin::editManager, CaptureErrorCase::invalidEditInput,
                                         [](PLRCameraPlugin& self, const FlowPtr&, const PhotoEditOptions& options) {
                                             self.editManager().editPhoto(options);
                                         });
}

void PLRCameraPlugin::editPhoto(const CallPtr& call) {
    forwardWithOptions<EditPhotoOptions>(
        call, FlowOrigin::editManager, CaptureErrorCase::invalidEditInput,
        [](PLRCameraPlugin& self, const FlowPtr& flow, const EditPhotoOptions& options) {
            // Plain Base64 only: a data URL, line breaks or any other character fail.
            auto data = base64Decode(options.inputImage, false);
            // imageFromData is only tried when the Base64 decode succeeded. Either failure ends in
            // the same rejection below, and the edit manager is never called.
            auto image = data ? imageFromData(*data) : std::nullopt;
            if (!image) return self.rejectWithCameraError(flow, CaptureError(CaptureErrorCase::invalidEditInput));
            self.editManager().editImage(*image);
        });
}

void PLRCameraPlugin::recordVideo(const CallPtr& call) {
    forwardWithOptions<RecordVideoOptions>(call, FlowOrigin::cameraManager, CaptureErrorCase::invalidRecordVideoOptions,
                                           [](PLRCameraPlugin& self, const FlowPtr&, const RecordVideoOptions& options) {
                                               self.cameraManager().recordVideo(options);
                                           });
}

void PLRCameraPlugin::playVideo(const CallPtr& call) {
    forwardWithOptions<PlayVideoOptions>(
        call, FlowOrigin::videoManager, CaptureErrorCase::videoPlaybackError,
        [](PLRCameraPlugin& self, const FlowPtr& flow, const PlayVideoOptions& options) {
            // Unlike the other methods, playVideo is answered by this completion rather than by
            // the report methods. Success resolves the flow even when the plugin is gone, but a
            // failure needs the plugin to reject and is dropped without it.
            self.videoManager().playVideo(options, [plugin = self.weakSelf_.handle(), flow](std::exception_ptr failure) {
                auto* owner = plugin.lock();
                if (!failure) return flow->resolve();
                if (!owner) return;
                try {
                    // The failure is rethrown only to inspect its type. A CaptureError is passed
                    // on as it is; anything else becomes videoPlaybackError.
                    std::rethrow_exception(failure);
                } catch (const CaptureError& error) {
                    owner->rejectWithCameraError(flow, error);
                } catch (...) {
                    owner->rejectWithCameraError(flow, CaptureError(CaptureErrorCase::videoPlaybackError));
                }
            });
        });
}

namespace {

// The current flow when the manager answers it.
FlowPtr flowOf(const PLRCameraPlugin& plugin, FlowOrigin manager) {
    // A report is matched to the current flow only by origin. For example, if takePhoto starts a
    // cameraManager flow and editPhoto then makes an editManager flow current, a late camera
    // report finds editManager here and is dropped.
    auto flow = plugin.currentFlow();
    return flow && flow->origin == manager ? flow : nullptr;
}

}  // namespace

void PLRCameraPlugin::captureDidFail(FlowOrigin manager, const CaptureError& error) {
    if (auto flow = flowOf(*this, manager)) rejectWithCameraError(flow, error);
}

// One result is returned through returnMediaResult, and several, in the overload below, through
// returnMediaResults; both first pass the origin check in flowOf.
void PLRCameraPlugin::captureDidFinish(FlowOrigin manager, const CaptureMediaResult& result) {
    if (auto flow = flowOf(*this, manager)) returnMediaResult(flow, result);
}

void PLRCameraPlugin::captureDidFinish(FlowOrigin manager,
                                       const std::vector<std::shared_ptr<const CaptureMediaResult>>& results) {
    if (auto flow = flowOf(*this, manager)) returnMediaResults(flow, results);
}
