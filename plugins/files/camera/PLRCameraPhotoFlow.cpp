// The camera's own photo flow: one photo from the camera or the library
// (after a prompt when asked), several from the library, and the pickers'
// answers.
#include "platform/bridge/BridgeHost.h"
#include "platform/camera/CameraDevice.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertController.h"
#include "plugins/files/camera/CameraDelegates.h"
#include "plugins/files/camera/CameraOptions.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/camera/imaging/ImageOperations.h"

namespace {

const std::string kCameraDeniedMessage = "User denied access to camera";
const std::string kPhotosDeniedMessage = "User denied access to photos";

using Step = void (PLRCameraPlugin::*)(const FlowPtr&);

// Runs a step of the flow on a later turn of the main queue, while the plugin exists.
void onMainQueue(WeakSelf<PLRCameraPlugin>::Handle plugin, Step step, FlowPtr flow) {
    // Steps scheduled while the plugin lives are skipped if it is destroyed before the turn runs.
    MainQueue::shared().async([plugin, step, flow] {
        if (auto* self = plugin.lock()) (self->*step)(flow);
    });
}

// Restricted counts as refusal, like denied. notDetermined and authorized go on to requestAccess.
bool refused(AVAuthorizationStatus status) {
    return status == AVAuthorizationStatus::restricted || status == AVAuthorizationStatus::denied;
}

bool refused(PHAuthorizationStatus status) {
    return status == PHAuthorizationStatus::restricted || status == PHAuthorizationStatus::denied;
}

}  // namespace

void PLRCameraPlugin::getPhoto(const CallPtr& call) {
    // The flow is begun before the usage check, so it is current even when that check rejects. It
    // carries the call's settings, filled in from the plugin defaults, and asks for a single
    // photo.
    auto flow = beginPhotoFlow(call, getSettings(*call, defaultSource, defaultDirection), false);
    // The rejection goes to the call directly, not through the flow.
    if (auto message = checkUsageDescriptions()) {
        logDiagnostic(*message);
        call->reject(*message);
        return;
    }
    switch (flow->settings.source) {
    case CameraSource::prompt: return onMainQueue(weakSelf_.handle(), &PLRCameraPlugin::showPrompt, flow);
    case CameraSource::camera: return onMainQueue(weakSelf_.handle(), &PLRCameraPlugin::showCamera, flow);
    case CameraSource::photos: return onMainQueue(weakSelf_.handle(), &PLRCameraPlugin::showPhotos, flow);
    }
}

// The library picker is always shown, whatever source the settings name; multiple is true, so the
// "limit" option applies.
void PLRCameraPlugin::pickImages(const CallPtr& call) {
    auto flow = beginPhotoFlow(call, getSettings(*call, defaultSource, defaultDirection), true);
    onMainQueue(weakSelf_.handle(), &PLRCameraPlugin::showPhotos, flow);
}

void PLRCameraPlugin::rejectUserCancelled(const FlowPtr& flow) {
    if (flow) flow->reject("User cancelled photos app");
}

// Builds an action sheet in which the photo and camera actions run the matching step for this flow
// while the plugin exists, and cancel rejects as user-cancelled.
void PLRCameraPlugin::showPrompt(const FlowPtr& flow) {
    auto host = presenter();
    if (!host) return flow->reject(kNoPresenterMessage);
    const auto& text = flow->settings.userPromptText;
    auto sheet = std::make_shared<AlertController>(text.title, std::nullopt, AlertControllerStyle::actionSheet);
    auto action = [plugin = weakSelf_.handle(), flow](Step step) {
        return [plugin, flow, step] {
            if (auto* self = plugin.lock()) (self->*step)(flow);
        };
    };
    sheet->addAction({text.photoAction, AlertActionStyle::defaultStyle, action(&PLRCameraPlugin::showPhotos)});
    sheet->addAction({text.cameraAction, AlertActionStyle::defaultStyle, action(&PLRCameraPlugin::showCamera)});
    sheet->addAction({text.cancelAction, AlertActionStyle::cancel, [plugin = weakSelf_.handle(), flow] {
                          if (plugin) rejectUserCancelled(flow);
                      }});
    // Centring gives the sheet an anchor when it is shown as a popover.
    centerPopover(*sheet);
    // A false return means nothing was shown, so the flow is rejected rather than left waiting.
    if (!host->present(sheet, true)) flow->reject(kNoPresenterMessage);
}

void PLRCameraPlugin::showCamera(const FlowPtr& flow) {
    // In the simulator, or without a camera source, the flow is rejected before any permission is
    // asked for.
    if ((host() && host()->runsInSimulator()) ||
        !ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera)) {
        logDiagnostic("Camera not available in simulator");
        return flow->reject("Camera not available while running in Simulator");
    }
    auto camera = CameraDevice::current();
    // A refused status rejects without asking again. Otherwise requestAccess is called, even when
    // access is already authorized, and the picker is only presented on a later main-queue turn; a
    // refusal rejects from the callback.
    if (refused(camera->authorizationStatus())) return flow->reject(kCameraDeniedMessage);
    camera->requestAccess([plugin = weakSelf_.handle(), flow](bool granted) {
        if (granted) onMainQueue(plugin, &PLRCameraPlugin::presentCameraPicker, flow);
        else flow->reject(kCameraDeniedMessage);
    });
}

std::shared_ptr<CameraPresentationDelegate> PLRCameraPlugin::presentationDelegateFor(const FlowPtr& flow) {
    return std::make_shared<CameraPresentationDelegate>(weakSelf_.handle(), flow);
}

void PLRCameraPlugin::presentPicker(const FlowPtr& flow, const std::shared_ptr<ViewController>& host,
                                    const std::shared_ptr<PopoverPresentableViewController>& picker,
                                    const std::shared_ptr<CameraPresentationDelegate>& delegate) {
    // Entries whose picker is gone or no longer presented or held are pruned first. Each entry
    // pairs a weakly held picker with its delegate, so the list keeps a delegate only while its
    // picker is still in use.
    std::erase_if(shownPickers_, [](const ShownPicker& shown) {
        auto kept = shown.picker.lock();
        return !kept || !kept->isPresentedOrHeld();
    });
    if (!host->present(picker, true)) return flow->reject(kNoPresenterMessage);
    // Recorded only after a successful present, so a failed present leaves no entry.
    shownPickers_.push_back({picker, delegate});
}

namespace {

// The flow's presentation style; a popover is centred on the host view and
// tells the delegate when the user dismisses it.
void applyPresentationStyle(PopoverPresentableViewController& picker, ModalPresentationStyle style,
                            const std::shared_ptr<CameraPresentationDelegate>& delegate, const BridgePlugin& plugin) {
    // Styles other than popover only set the style; no delegate or anchor is attached.
    picker.setModalPresentationStyle(style);
    if (style != ModalPresentationStyle::popover) return;
    picker.popoverPresentationController()->setDelegate(delegate);
    plugin.centerPopover(picker);
}

}  // namespace

void PLRCameraPlugin::presentCameraPicker(const FlowPtr& flow) {
    auto host = presenter();
    if (!host) return flow->reject(kNoPresenterMessage);
    auto delegate = presentationDelegateFor(flow);
    auto picker = std::make_shared<ImagePickerController>();
    ImagePickerController::Settings settings;
    settings.sourceType = ImagePickerSourceType::camera;
    settings.allowsEditing = flow->settings.allowEditing;
    const auto position =
        flow->settings.direction == CameraDirection::front ? CameraDevicePosition::front : CameraDevicePosition::rear;
    // An unavailable front or rear device leaves the picker on its own default camera instead of
    // failing.
    if (ImagePickerController::isCameraDeviceAvailable(position)) settings.cameraDevice = position;
    picker->setSettings(settings);
    picker->setDelegate(delegate);
    applyPresentationStyle(*picker, flow->settings.presentationStyle, delegate, *this);
    presentPicker(flow, host, picker, delegate);
}

void PLRCameraPlugin::showPhotos(const FlowPtr& flow) {
    auto library = PhotoLibrary::shared();
    const auto status = library->authorizationStatus();
    // Only full authorization opens the picker straight away. Any other status that is not
    // refused, such as limited or notDetermined, triggers a request.
    if (refused(status)) return flow->reject(kPhotosDeniedMessage);
    if (status == PHAuthorizationStatus::authorized) return presentPhotoPicker(flow);
    library->requestAuthorization([plugin = weakSelf_.handle(), flow](PHAuthorizationStatus answer) {
        // A limited answer also rejects with the photos-denied message; only authorized leads to
        // the picker.
        if (answer == PHAuthorizationStatus::authorized) onMainQueue(plugin, &PLRCameraPlugin::presentPhotoPicker, flow);
        else flow->reject(kPhotosDeniedMessage);
    });
}

void PLRCameraPlugin::presentPhotoPicker(const FlowPtr& flow) {
    auto host = presenter();
    if (!host) return flow->reject(kNoPresenterMessage);
    PhotoPickerConfiguration configuration;
    configuration.photoLibrary = PhotoLibrary::shared();
    // A negative limit asks for no limit, as 0 does.
    const auto limit = flow->call ? flow->call->intOption("limit", 0) : 0;
    // For example, a limit of 5 gives 5, and a limit above INT32_MAX is clamped to INT32_MAX. A
    // single-photo flow always gets 1, and a flow without a call gets 0.
    configuration.selectionLimit = flow->multiple ? static_cast<int>(std::clamp<std::int64_t>(limit, 0, INT32_MAX)) : 1;
    configuration.filter = PhotoPickerFilter::images;
    auto delegate = presentationDelegateFor(flow);
    auto picker = std::make_shared<PhotoPickerViewController>(configuration);
    picker->setDelegate(delegate);
    applyPresentationStyle(*picker, flow->settings.presentationStyle, delegate, *this);
    presentPicker(flow, host, picker, delegate);
}

void PLRCameraPlugin::imagePickerControllerDidCancel(const FlowPtr& flow, ImagePickerController& picker) {
    picker.dismiss(true);
    // The picker is dismissed before the cancel rejection, so the rejection does not wait for the
    // dismissal to finish.
    rejectUserCancelled(flow);
}

void PLRCameraPlugin::imagePickerControllerDidFinishPickingMediaWithInfo(const FlowPtr& flow,
                                                                         ImagePickerController& picker,
                                                                         const ImagePickerMediaInfo& info) {
    // Processing waits until the picker is fully dismissed, and it needs the plugin to still
    // exist.
    picker.dismiss(true, [plugin = weakSelf_.handle(), flow, info] {
        auto* self = plugin.lock();
        if (!self) return;
        auto photo = processPickedMedia(flow->settings, info);
        if (!photo) return flow->reject("Error processing image");
        self->saveOrReturnPhoto(flow, *photo);
    });
}

std::optional<ProcessedImage> PLRCameraPlugin::processPickedMedia(const CameraSettings& settings,
                                                                  const ImagePickerMediaInfo& info) {
    // An edited image wins over the original and sets the edited flag. Missing media metadata sets
    // the gallery flag, and asset metadata replaces any media metadata. For example, an original
    // image with an asset but no media metadata gives the gallery flag and the asset's metadata.
    if (info.empty()) return std::nullopt;
    PhotoFlags flags;
    const PlatformImage* image = nullptr;
    if (info.editedImage) {
        image = &*info.editedImage;
        flags |= PhotoFlags::edited();
    } else if (info.originalImage) {
        image = &*info.originalImage;
    } else {
        return std::nullopt;
    }
    BridgeObject metadata;
    if (info.mediaMetadata) metadata = *info.mediaMetadata;
    else flags |= PhotoFlags::gallery();
    if (info.asset) metadata = assetMetadata(*PhotoLibrary::shared(), *info.asset);
    // The global processImage, which takes the settings, not the member overload, which takes a
    // flow.
    auto processed = ::processImage(*image, metadata, settings);
    // The flags computed here replace whatever flags processImage set.
    processed.flags = flags;
    return processed;
}

// Dismissing the popover and dismissing the sheet both count as the user cancelling.
void PLRCameraPlugin::popoverPresentationControllerDidDismissPopover(const FlowPtr& flow) { rejectUserCancelled(flow); }
void PLRCameraPlugin::presentationControllerDidDismiss(const FlowPtr& flow) { rejectUserCancelled(flow); }
