#pragma once
// The camera plugin: photo and video capture, gallery picking, editing and
// playback for the web application.
//
// Every photo flow and capture-library call becomes the plugin's current
// flow (CameraFlow.h), which a newer one supersedes; answers go to the call
// of the flow they belong to while it is current. The current flow and
// `imageCounter` are reached from the call threads, the main queue and the
// platform's queues: they sit behind one mutex. The managers, the pickers'
// delegates and everything shown on screen are confined to the main queue.
//
// The answers of a flow take quality, size and result type from the flow's
// settings, number the temporary files with `imageCounter`, and answer the
// flow's call.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Url.h"
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PhotoPicker.h"
#include "plugins/files/camera/CameraFlow.h"
#include "plugins/files/camera/CameraSettings.h"
#include "plugins/files/camera/capture/CaptureLibraryResults.h"
#include "plugins/files/camera/ProcessedImage.h"
#include "plugins/files/camera/capture/CaptureError.h"

class CameraManager;
class GalleryManager;
class EditManager;
class VideoManager;
class CameraPresentationDelegate;
class CameraCaptureDelegate;

class PLRCameraPlugin final : public BridgePlugin {
public:
    PLRCameraPlugin();
    PLRCameraPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~PLRCameraPlugin() override;

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    // Observes the application's termination (onAppTerminate).
    void load() override;

    // The method table, in order.
    void takePhoto(const CallPtr& call);
    void chooseFromGallery(const CallPtr& call);
    void editURIPhoto(const CallPtr& call);
    void editPhoto(const CallPtr& call);
    void recordVideo(const CallPtr& call);
    void playVideo(const CallPtr& call);
    void getPhoto(const CallPtr& call);
    void pickImages(const CallPtr& call);
    void checkPermissions(const CallPtr& call);
    void requestPermissions(const CallPtr& call);
    void pickLimitedLibraryPhotos(const CallPtr& call);
    void getLimitedLibraryPhotos(const CallPtr& call);

    // The current flow, from any thread (none before the first call).
    FlowPtr currentFlow() const;
    // Starts a flow with the call, superseding the current one.
    FlowPtr beginPhotoFlow(CallPtr call, CameraSettings settings, bool multiple,
                           FlowOrigin origin = FlowOrigin::photoFlow);
    // A capture-library call: the settings and `multiple` of the current flow stay.
    FlowPtr setCall(CallPtr call, FlowOrigin origin);
    CallPtr call() const;
    CameraSettings settings() const;
    bool multiple() const;
    std::int64_t imageCounter() const;

    // Rejects the flow's call with the error's text and the code
    // "QV-PLUG-CAMR-" + its number in four digits, always from a later turn of
    // the main queue, and only while the flow is current then.
    void rejectWithCameraError(const FlowPtr& flow, const CaptureError& error);
    static std::string cameraErrorCode(int code);

    // One diagnostic line in the runtime's log: "⚡  " + plugin id + " - " + message.
    void logDiagnostic(std::string_view message) const;

    // --- The photo flow, on the main queue ---------------------------------
    void showPrompt(const FlowPtr& flow);
    void showCamera(const FlowPtr& flow);
    void showPhotos(const FlowPtr& flow);
    void presentCameraPicker(const FlowPtr& flow);
    void presentPhotoPicker(const FlowPtr& flow);
    // Rejects the flow with "User cancelled photos app".
    static void rejectUserCancelled(const FlowPtr& flow);
    // The picked image with its metadata and flags; nothing when the info holds no image.
    static std::optional<ProcessedImage> processPickedMedia(const CameraSettings& settings,
                                                            const ImagePickerMediaInfo& info);
    // One photo-picker result's image, delivered where the item provider completes.
    static void loadPickedImage(const PhotoPickerResult& result,
                                std::function<void(std::optional<PlatformImage>)> completion);
    // The read-and-write authorisation's answer for a limited-library call.
    void handleLimitedLibraryStatus(PHAuthorizationStatus status, const CallPtr& call);

    // Delegate entry points of the pickers (main queue), for the flow that presented them.
    void imagePickerControllerDidCancel(const FlowPtr& flow, ImagePickerController& picker);
    void imagePickerControllerDidFinishPickingMediaWithInfo(const FlowPtr& flow, ImagePickerController& picker,
                                                            const ImagePickerMediaInfo& info);
    void pickerDidFinishPicking(const FlowPtr& flow, PhotoPickerViewController& picker,
                                const std::vector<PhotoPickerResult>& results);
    void popoverPresentationControllerDidDismissPopover(const FlowPtr& flow);
    void presentationControllerDidDismiss(const FlowPtr& flow);

    // --- The capture library -----------------------------------------------
    // Its reports, for the manager that made them (main queue).
    void captureDidFail(FlowOrigin manager, const CaptureError& error);
    void captureDidFinish(FlowOrigin manager, const CaptureMediaResult& result);
    void captureDidFinish(FlowOrigin manager, const std::vector<std::shared_ptr<const CaptureMediaResult>>& results);
    // The application is ending: the camera manager cleans up.
    void onAppTerminate();
    // The managers, made on first use (main queue).
    CameraManager& cameraManager();
    GalleryManager& galleryManager();
    EditManager& editManager();
    VideoManager& videoManager();

    // --- Answers -------------------------------------------------------------
    // The flow's settings applied to an image (ProcessedImage.h).
    static ProcessedImage processImage(const FlowPtr& flow, const PlatformImage& image,
                                       const std::optional<BridgeObject>& metadata);
    // A camera photo: saved to the album first when the settings ask for it
    // and it is not a gallery image alone, then answered (with "saved" true
    // only when the album took it).
    void saveOrReturnPhoto(const FlowPtr& flow, const ProcessedImage& photo);
    // One photo, in the shape of the result type (a list while `multiple`).
    void returnProcessedImage(const FlowPtr& flow, const PlatformImage& image, const BridgeObject& metadata,
                              PhotoFlags flags, bool saved);
    // Several photos, always as a list of temporary files.
    void returnProcessedImages(const FlowPtr& flow, const std::vector<ProcessedImage>& photos);

    struct TemporaryFile {
        Url fileUrl;
        Url webPath;
    };
    // A new "photo-N.jpg" in the temporary folder and its web path; nothing
    // when the file cannot be written or has no web path (it is then removed).
    std::optional<TemporaryFile> writeTemporaryFile(const std::vector<std::uint8_t>& data);

    // The capture library's media results for the flow, answered on the main queue.
    void returnMediaResult(const FlowPtr& flow, const CaptureMediaResult& result);
    void returnMediaResults(const FlowPtr& flow, const std::vector<std::shared_ptr<const CaptureMediaResult>>& results);
    BridgeObject convertMediaResult(BridgeObject result) const;
    std::optional<std::string> webPathForUri(const std::string& uri) const;
    // The "exif" of an image file below the device root; nothing when there is none.
    std::optional<BridgeObject> fileExif(const std::string& uri) const;

    // Blocks until the background work queued so far has run (tests).
    void waitForUtilityWork() { utilityQueue_.waitIdle(); }

    const std::string identifier = "PLRCameraPlugin";
    const std::string jsName = "Camera";
    const std::vector<PluginMethodEntry> pluginMethods;
    const CameraSource defaultSource = CameraSource::prompt;
    const CameraDirection defaultDirection = CameraDirection::rear;

private:
    // Decodes the call's options as the capture library's JSON decoder would
    // and runs `operation` with them on the main queue; a decoding failure is
    // rejected with `failure`.
    template <class Options>
    void forwardWithOptions(const CallPtr& call, FlowOrigin origin, CaptureErrorCase failure,
                            std::function<void(PLRCameraPlugin&, const FlowPtr&, const Options&)> operation);
    // The topmost controller over the host's that is not leaving: what the
    // flow's screens present from; nothing without a host view controller.
    std::shared_ptr<ViewController> presenter() const;
    std::shared_ptr<ViewController> hostController() const;
    // A delegate for the picker the flow presents, kept while the picker is on
    // screen (a picker under a newer one can still be finished).
    std::shared_ptr<CameraPresentationDelegate> presentationDelegateFor(const FlowPtr& flow);
    void presentPicker(const FlowPtr& flow, const std::shared_ptr<ViewController>& host,
                       const std::shared_ptr<PopoverPresentableViewController>& picker,
                       const std::shared_ptr<CameraPresentationDelegate>& delegate);
    // The limited-library picker for a pickLimitedLibraryPhotos flow; once it
    // closes the flow, while current, answers with the photos then shared.
    void presentLimitedLibraryPicker(const FlowPtr& flow);
    void startLimitedLibraryFetch(const FlowPtr& flow);
    // On the utility queue: the library's shared photos, answered for the flow.
    static void fetchLimitedLibraryPhotos(WeakSelf<PLRCameraPlugin>::Handle plugin, const FlowPtr& flow);
    void answerMediaJson(const FlowPtr& flow, const std::optional<std::string>& json);
    std::shared_ptr<CameraCaptureDelegate> captureDelegate(FlowOrigin origin);

    mutable std::mutex state_;  // guards flow_ and imageCounter_
    std::shared_ptr<CameraFlow> flow_;
    std::int64_t imageCounter_ = 0;  // the number of the last temporary file name handed out; never reset

    // Main queue only.
    std::shared_ptr<CameraManager> cameraManager_;
    std::shared_ptr<GalleryManager> galleryManager_;
    std::shared_ptr<EditManager> editManager_;
    std::shared_ptr<VideoManager> videoManager_;
    std::vector<std::shared_ptr<CameraCaptureDelegate>> captureDelegates_;
    struct ShownPicker {
        std::weak_ptr<ViewController> picker;
        std::shared_ptr<CameraPresentationDelegate> delegate;
    };
    std::vector<ShownPicker> shownPickers_;

    WeakSelf<PLRCameraPlugin> weakSelf_{this};
    // Limited-library fetching; its tasks never touch the plugin but through weakSelf_ handles on the main queue.
    SerialQueue utilityQueue_{"camera-utility"};
};
