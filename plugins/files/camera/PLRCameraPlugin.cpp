#include "plugins/files/camera/PLRCameraPlugin.h"

#include <cstdio>

#include "platform/bridge/BridgeLog.h"
#include "platform/foundation/MainQueue.h"

namespace {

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

bool PLRCameraPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

// The capture library, the permission requests and the platform pickers are
// not on this device yet: these methods give the runtime's standard answer.
void PLRCameraPlugin::takePhoto(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::chooseFromGallery(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::editURIPhoto(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::editPhoto(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::recordVideo(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::playVideo(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::getPhoto(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::pickImages(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::checkPermissions(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::requestPermissions(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::pickLimitedLibraryPhotos(const CallPtr& call) { call->rejectUnimplemented(); }
void PLRCameraPlugin::getLimitedLibraryPhotos(const CallPtr& call) { call->rejectUnimplemented(); }

PLRCameraPlugin::FlowState PLRCameraPlugin::flowState() const {
    std::lock_guard lock(state_);
    return {call_, settings_, multiple_};
}

void PLRCameraPlugin::beginPhotoFlow(CallPtr call, CameraSettings settings, bool multiple) {
    std::lock_guard lock(state_);
    call_ = std::move(call);
    settings_ = std::move(settings);
    multiple_ = multiple;
}

CallPtr PLRCameraPlugin::call() const {
    std::lock_guard lock(state_);
    return call_;
}

void PLRCameraPlugin::setCall(CallPtr call) {
    std::lock_guard lock(state_);
    call_ = std::move(call);
}

CameraSettings PLRCameraPlugin::settings() const {
    std::lock_guard lock(state_);
    return settings_;
}

bool PLRCameraPlugin::multiple() const {
    std::lock_guard lock(state_);
    return multiple_;
}

std::int64_t PLRCameraPlugin::imageCounter() const {
    std::lock_guard lock(state_);
    return imageCounter_;
}

std::string PLRCameraPlugin::cameraErrorCode(int code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", code);
    return std::string("QV-PLUG-CAMR-") + digits;
}

void PLRCameraPlugin::rejectWithCameraError(const CaptureLibraryError& error) {
    MainQueue::shared().async([self = weakSelf_.handle(), error] {
        auto* plugin = self.lock();
        if (!plugin) return;
        if (auto saved = plugin->call()) saved->reject(error.localizedDescription, cameraErrorCode(error.code));
    });
}

void PLRCameraPlugin::logDiagnostic(std::string_view message) const {
    std::string line = "\u26A1  ";
    line += registeredPluginId();
    line += " - ";
    line += message;
    BridgeLog(line);
}

void PLRCameraPlugin::resolveSavedCall(BridgeObject result) const {
    if (auto saved = call()) saved->resolve(std::move(result));
}

void PLRCameraPlugin::rejectSavedCall(const std::string& message) const {
    if (auto saved = call()) saved->reject(message);
}
