#pragma once
// One photo flow or capture-library call of the camera plugin: the saved call
// and what shapes its answer (settings, `multiple`), and which capture
// manager, if any, answers it.
//
// The plugin keeps one current flow; a newer call replaces it. A replaced
// flow is superseded: its call, when still unanswered, is rejected with
// "Operation superseded by a newer call" at that moment, and nothing the old
// flow does afterwards reaches any call. So every answer goes to the call of
// the flow it belongs to, never to another one.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"
#include "plugins/files/camera/CameraSettings.h"

// Who answers a flow: the plugin's own photo flow, or a capture manager.
enum class FlowOrigin { photoFlow, cameraManager, galleryManager, editManager, videoManager };

inline const std::string kSupersededMessage = "Operation superseded by a newer call";
// Nothing to present the flow's screen from, or the platform refused to present it.
inline const std::string kNoPresenterMessage = "Unable to present the camera";

class CameraFlow {
public:
    CameraFlow(CallPtr call, CameraSettings settings, bool multiple, FlowOrigin origin)
        : call(std::move(call)), settings(std::move(settings)), multiple(multiple), origin(origin) {}

    const CallPtr call;
    const CameraSettings settings;
    const bool multiple;
    const FlowOrigin origin;

    bool isCurrent() const { return !superseded_.load(); }
    // Answers the flow's call while the flow is current (from any thread).
    void resolve(BridgeObject result = {}) const {
        if (call && isCurrent()) call->resolve(std::move(result));
    }
    void reject(const std::string& message, std::optional<std::string> code = std::nullopt) const {
        if (call && isCurrent()) call->reject(message, std::move(code));
    }

    // Marks the flow replaced and rejects its call if it was never answered.
    void supersede() {
        superseded_.store(true);
        if (call && !call->isFinished()) call->reject(kSupersededMessage);
    }

private:
    std::atomic<bool> superseded_{false};
};

using FlowPtr = std::shared_ptr<const CameraFlow>;
