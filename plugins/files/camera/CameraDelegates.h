#pragma once
// Private to the camera plugin: what the platform's pickers and the capture
// library hold as their delegate. Each passes what it hears to the plugin,
// while the plugin exists, on the main queue where the pickers and managers
// report.

#include "platform/bridge/WeakSelf.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/camera/capture/CaptureDelegate.h"

// The delegate of the pickers one flow presents.
class CameraPresentationDelegate final : public ImagePickerControllerDelegate,
                                         public PhotoPickerViewControllerDelegate,
                                         public PopoverPresentationControllerDelegate {
public:
    CameraPresentationDelegate(WeakSelf<PLRCameraPlugin>::Handle plugin, FlowPtr flow)
        : plugin_(std::move(plugin)), flow_(std::move(flow)) {}

    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        if (auto* p = plugin_.lock()) p->imagePickerControllerDidCancel(flow_, picker);
    }
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                            const ImagePickerMediaInfo& info) override {
        if (auto* p = plugin_.lock()) p->imagePickerControllerDidFinishPickingMediaWithInfo(flow_, picker, info);
    }
    void pickerDidFinishPicking(PhotoPickerViewController& picker, const std::vector<PhotoPickerResult>& results) override {
        if (auto* p = plugin_.lock()) p->pickerDidFinishPicking(flow_, picker, results);
    }
    void popoverPresentationControllerDidDismissPopover(ViewController&) override {
        if (auto* p = plugin_.lock()) p->popoverPresentationControllerDidDismissPopover(flow_);
    }
    void presentationControllerDidDismiss(ViewController&) override {
        if (auto* p = plugin_.lock()) p->presentationControllerDidDismiss(flow_);
    }

private:
    const WeakSelf<PLRCameraPlugin>::Handle plugin_;
    const FlowPtr flow_;
};

// The delegate of one capture manager.
class CameraCaptureDelegate final : public CaptureDelegate {
public:
    CameraCaptureDelegate(WeakSelf<PLRCameraPlugin>::Handle plugin, FlowOrigin manager)
        : plugin_(std::move(plugin)), manager_(manager) {}

    FlowOrigin manager() const { return manager_; }

    void captureDidFail(const CaptureError& error) override {
        if (auto* p = plugin_.lock()) p->captureDidFail(manager_, error);
    }
    void captureDidFinish(const MediaResult& result) override {
        if (auto* p = plugin_.lock()) p->captureDidFinish(manager_, result);
    }
    void captureDidFinish(const std::vector<std::shared_ptr<const MediaResult>>& results) override {
        std::vector<std::shared_ptr<const CaptureMediaResult>> records(results.begin(), results.end());
        if (auto* p = plugin_.lock()) p->captureDidFinish(manager_, records);
    }

private:
    const WeakSelf<PLRCameraPlugin>::Handle plugin_;
    const FlowOrigin manager_;
};
