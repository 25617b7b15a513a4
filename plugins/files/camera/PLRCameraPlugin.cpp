/*
 * Wires the camera plugin into the bridge and keeps its shared state. A static method table drives
 * both the exported method list and dispatch. Each new call swaps in a mutex-guarded current flow
 * and supersedes the old one. The capture-library managers are made lazily, each with a delegate
 * tagged by its origin. Capture errors reach the flow's call on a later main-queue turn with a
 * numbered code, and once load has run, application termination asks the camera manager to clean
 * up.
 */
#include "plugins/files/camera/PLRCameraPlugin.h"

#include <cstdio>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgeLog.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "plugins/files/camera/CameraDelegates.h"
#include "plugins/files/camera/capture/CaptureLibrary.h"

namespace {

// Built once on first use as a function-local static, so its initialisation is thread-safe. It
// feeds both the constructors' exported entries and invokeMethod, so the names listed and the
// names dispatched come from one list; every entry answers through a promise.
const std::vector<PluginMethod<PLRCameraPlugin>>& methodTable() {
    static const std::vector<PluginMethod<PLRCameraPlugin>> table{
        {"takePhoto", MethodReturnKind::promise, &PLRCameraPlugin::takePhoto},
        {"chooseFromGallery", MethodReturnKind::promise, &PLRCameraPlugin::chooseFromGallery},
        {"editURIPhoto", MethodReturnKind::promise, &PLRCameraPlugin::editURIPhoto},
        {"editPhoto", MethodReturnKind::promise, &PLRCameraPlugin::editPhoto},
        {"recordVideo", MethodReturnKind::promise, &PLRCameraPlugin::recordVideo},
        {"playVideo", MethodReturnKind::promise, &PLRCameraPlugin::playVideo},
        {"getPhoto", MethodReturnKind::promise, &PLRCameraPlugin::getPhoto},
        {"pickImages", MethodReturnKind::promise, &PLRCameraPlugin::pickImages},
        {"checkPermissions", MethodReturnKind::promise, &PLRCameraPlugin::checkPermissions},
        {"requestPermissions", MethodReturnKind::promise, &PLRCameraPlugin::requestPermissions},
        {"pickLimitedLibraryPhotos", MethodReturnKind::promise, &PLRCameraPlugin::pickLimitedLibraryPhotos},
        {"getLimitedLibraryPhotos", MethodReturnKind::promise, &PLRCameraPlugin::getLimitedLibraryPhotos},
    };
    return table;
}

}  // namespace

PLRCameraPlugin::PLRCameraPlugin() : pluginMethods(methodEntries(methodTable())) {}

PLRCameraPlugin::PLRCameraPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

// Removes the termination observer that load registered.
PLRCameraPlugin::~PLRCameraPlugin() { NotificationCenter::defaultCenter().removeObserver(this); }

bool PLRCameraPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void PLRCameraPlugin::load() {
    // The block holds only a weak handle, so a notification that arrives after the plugin is gone
    // finds nothing to lock and does nothing.
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationWillTerminateNotification,
                                                    [self = weakSelf_.handle()](const Notification&) {
                                                        if (auto* plugin = self.lock()) plugin->onAppTerminate();
                                                    });
}

// Returns a copy of the shared pointer, taken under the lock, so the caller keeps that flow alive
// even if a newer one replaces it right after.
FlowPtr PLRCameraPlugin::currentFlow() const {
    std::lock_guard lock(state_);
    return flow_;
}

FlowPtr PLRCameraPlugin::beginPhotoFlow(CallPtr call, CameraSettings settings, bool multiple, FlowOrigin origin) {
    auto flow = std::make_shared<CameraFlow>(std::move(call), std::move(settings), multiple, origin);
    std::shared_ptr<CameraFlow> replaced;
    {
        std::lock_guard lock(state_);
        // Only the exchange happens under the lock; the replaced flow is superseded after the
        // mutex is released.
        replaced = std::exchange(flow_, flow);
    }
    if (replaced) replaced->supersede();
    return flow;
}

FlowPtr PLRCameraPlugin::setCall(CallPtr call, FlowOrigin origin) {
    auto current = currentFlow();
    // With no current flow, the new one gets default settings and multiple false; otherwise it
    // copies the current flow's settings and multiple flag.
    return beginPhotoFlow(std::move(call), current ? current->settings : CameraSettings{}, current && current->multiple,
                          origin);
}

CallPtr PLRCameraPlugin::call() const {
    auto flow = currentFlow();
    return flow ? flow->call : nullptr;
}

CameraSettings PLRCameraPlugin::settings() const {
    auto flow = currentFlow();
    return flow ? flow->settings : CameraSettings{};
}

bool PLRCameraPlugin::multiple() const {
    auto flow = currentFlow();
    return flow && flow->multiple;
}

std::int64_t PLRCameraPlugin::imageCounter() const {
    std::lock_guard lock(state_);
    return imageCounter_;
}

std::string PLRCameraPlugin::cameraErrorCode(int code) {
    char digits[16];
    // Pads to at least four digits: 7 gives "QV-PLUG-CAMR-0007" and 12345 gives
    // "QV-PLUG-CAMR-12345"; the 16-byte buffer holds any int with its sign.
    std::snprintf(digits, sizeof digits, "%04d", code);
    return std::string("QV-PLUG-CAMR-") + digits;
}

void PLRCameraPlugin::rejectWithCameraError(const FlowPtr& flow, const CaptureError& error) {
    // The message and code are copied out of the error now, so the error need not outlive this
    // call; a null flow is skipped when the block runs.
    MainQueue::shared().async([flow, message = error.localizedDescription(), code = error.code()] {
        if (flow) flow->reject(message, cameraErrorCode(code));
    });
}

void PLRCameraPlugin::logDiagnostic(std::string_view message) const {
    std::string line = "\u26A1  ";
    line += registeredPluginId();
    line += " - ";
    line += message;
    BridgeLog(line);
}

std::shared_ptr<ViewController> PLRCameraPlugin::hostController() const {
    return host() ? host()->hostViewControllerShared() : nullptr;
}

std::shared_ptr<ViewController> PLRCameraPlugin::presenter() const { return topmostPresentedViewController(hostController()); }

// This goes through cameraManager(), so if no camera manager exists yet, one is made here just to
// be cleaned up.
void PLRCameraPlugin::onAppTerminate() { cameraManager().cleanup(); }

std::shared_ptr<CameraCaptureDelegate> PLRCameraPlugin::captureDelegate(FlowOrigin origin) {
    // Each call appends a new delegate that the plugin keeps for its whole lifetime; the getters
    // below ask for one each time they make their manager.
    auto delegate = std::make_shared<CameraCaptureDelegate>(weakSelf_.handle(), origin);
    captureDelegates_.push_back(delegate);
    return delegate;
}

// The managers present over the host's view controller, from whatever is
// topmost when they show a screen. Without one they present nothing and
// report that they could not (a controller of their own would be on no
// screen, and its call would never be answered).
CameraManager& PLRCameraPlugin::cameraManager() {
    // Made on first use only; the manager gets the host controller as it is read at that moment.
    if (!cameraManager_)
        cameraManager_ = CaptureLibrary::makeCameraManager(captureDelegate(FlowOrigin::cameraManager),
                                                           hostController());
    return *cameraManager_;
}

GalleryManager& PLRCameraPlugin::galleryManager() {
    // Same lazy pattern as the camera manager, with its own origin so the delegate's reports can
    // be told apart.
    if (!galleryManager_)
        galleryManager_ = CaptureLibrary::makeGalleryManager(captureDelegate(FlowOrigin::galleryManager),
                                                             hostController());
    return *galleryManager_;
}

EditManager& PLRCameraPlugin::editManager() {
    if (!editManager_)
        editManager_ =
            CaptureLibrary::makeEditManager(captureDelegate(FlowOrigin::editManager), hostController());
    return *editManager_;
}

VideoManager& PLRCameraPlugin::videoManager() {
    if (!videoManager_)
        videoManager_ =
            CaptureLibrary::makeVideoManager(captureDelegate(FlowOrigin::videoManager), hostController());
    return *videoManager_;
}
