#pragma once
// The camera plugin: photo and video capture, gallery picking, editing and
// playback for the web application.
//
// The plugin keeps one saved call, which every photo flow and capture-library
// method overwrites on entry; answers go to the call saved when they are
// given, so of two overlapping calls the later one is answered. The saved
// call, the flow's settings, `multiple` and `imageCounter` are reached from
// the call threads, the main queue and the platform's queues: they sit behind
// one mutex and are read as a whole (see `flowState`).
//
// The answers of a flow take quality, size and result type from the saved
// settings, number the temporary files with
// `imageCounter` and answer the saved call; with no call saved nothing is
// answered.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/Url.h"
#include "plugins/files/camera/CameraSettings.h"
#include "plugins/files/camera/CaptureLibraryResults.h"
#include "plugins/files/camera/ProcessedImage.h"

class PLRCameraPlugin final : public BridgePlugin {
public:
    PLRCameraPlugin();
    PLRCameraPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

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

    // The saved call and the flow's state, from any thread.
    struct FlowState {
        CallPtr call;
        CameraSettings settings;
        bool multiple = false;
    };
    FlowState flowState() const;
    // Starts a photo flow: call, settings and `multiple` replaced together.
    void beginPhotoFlow(CallPtr call, CameraSettings settings, bool multiple);
    CallPtr call() const;
    void setCall(CallPtr call);
    CameraSettings settings() const;
    bool multiple() const;
    std::int64_t imageCounter() const;

    // Rejects the saved call with the error's text and the code "QV-PLUG-CAMR-"
    // + its number in four digits, always from a later turn of the main queue
    // (the call saved by then is the one rejected; none saved: nothing).
    void rejectWithCameraError(const CaptureLibraryError& error);
    static std::string cameraErrorCode(int code);

    // One diagnostic line in the runtime's log: "⚡  " + plugin id + " - " + message.
    void logDiagnostic(std::string_view message) const;

    // Results: the saved settings applied to an image (ProcessedImage.h).
    ProcessedImage processImage(const PlatformImage& image, const std::optional<BridgeObject>& metadata) const;
    // A camera photo: saved to the album first when the settings ask for it
    // and it is not a gallery image alone, then answered (with "saved" true
    // only when the album took it).
    void saveOrReturnPhoto(const ProcessedImage& photo);
    // One photo, in the shape of the result type (several while `multiple`).
    void returnProcessedImage(const PlatformImage& image, const BridgeObject& metadata, PhotoFlags flags, bool saved);
    // Several photos, always as a list of temporary files.
    void returnProcessedImages(const std::vector<ProcessedImage>& photos);

    struct TemporaryFile {
        Url fileUrl;
        Url webPath;
    };
    // A new "photo-N.jpg" in the temporary folder and its web path; nothing
    // when the file cannot be written or has no web path (it is then removed).
    std::optional<TemporaryFile> writeTemporaryFile(const std::vector<std::uint8_t>& data);

    // The capture library's media results, answered on the main queue.
    void returnMediaResult(const CaptureMediaResult& result);
    void returnMediaResults(const std::vector<std::shared_ptr<const CaptureMediaResult>>& results);
    BridgeObject convertMediaResult(BridgeObject result) const;
    std::optional<std::string> webPathForUri(const std::string& uri) const;
    // The "exif" of an image file below the device root; nothing when there
    // is none.
    std::optional<BridgeObject> fileExif(const std::string& uri) const;

    const std::string identifier = "PLRCameraPlugin";
    const std::string jsName = "Camera";
    const std::vector<PluginMethodEntry> pluginMethods;
    const CameraSource defaultSource = CameraSource::prompt;
    const CameraDirection defaultDirection = CameraDirection::rear;

private:
    void resolveSavedCall(BridgeObject result) const;
    void rejectSavedCall(const std::string& message) const;
    void answerMediaJson(const std::optional<std::string>& json);

    mutable std::mutex state_;  // guards call_, settings_, multiple_ and imageCounter_
    CallPtr call_;
    CameraSettings settings_;
    bool multiple_ = false;
    std::int64_t imageCounter_ = 0;  // the number of the last temporary file name handed out; never reset
    WeakSelf<PLRCameraPlugin> weakSelf_{this};
};
