#pragma once
// Interface orientations, window scenes and their geometry update requests,
// the application's connected scenes, and the older systems' rotation attempt.
//
// A geometry update request is recorded; when a test has set an error, the
// request fails and its error handler runs later on the main queue, as the
// platform reports such failures after the request returned.
//
// A window scene keeps its windows in the order they joined it; a window is
// in at most one scene and knows it (`Window::windowScene`). One window of a
// scene is key at a time: a key window that joins, or a window of the scene
// made key, takes the key from the others. Each scene has one status bar
// manager, and a layer that holds the layers of its windows.
//
// Activation: a scene is unattached until it connects (and again once it
// disconnects); a connected scene follows the application's state (active:
// foreground-active, inactive: foreground-inactive, background: background),
// changed before the application posts its life-cycle notification.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

// The platform's numbers.
enum class InterfaceOrientation { unknown = 0, portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

namespace InterfaceOrientationMask {
inline constexpr unsigned portrait = 2;
inline constexpr unsigned portraitUpsideDown = 4;
inline constexpr unsigned landscapeRight = 8;
inline constexpr unsigned landscapeLeft = 16;
inline constexpr unsigned all = 30;
}  // namespace InterfaceOrientationMask

struct GeometryPreferences {
    unsigned interfaceOrientations = 0;
    bool operator==(const GeometryPreferences&) const = default;
};

struct GeometryUpdateError {
    std::string description;
};

// The platform's numbers.
enum class SceneActivationState { unattached = -1, foregroundActive = 0, foregroundInactive = 1, background = 2 };

enum class ApplicationState;

class Scene {
public:
    virtual ~Scene() = default;

    SceneActivationState activationState() const;
    void setActivationState(SceneActivationState state);

private:
    mutable std::mutex activationMutex_;  // guards activationState_
    SceneActivationState activationState_ = SceneActivationState::unattached;
};

class StatusBarManager;

class WindowScene : public Scene, public std::enable_shared_from_this<WindowScene> {
public:
    // Moves the window here from the scene it was in (the scene lives in a shared pointer).
    void addWindow(std::shared_ptr<Window> window);
    void removeWindow(const Window& window);
    // The windows, in joining order.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The scene's window that is key, or none.
    std::shared_ptr<Window> keyWindow() const;
    std::shared_ptr<StatusBarManager> statusBarManager();
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    void requestGeometryUpdate(GeometryPreferences preferences,
                               std::function<void(const GeometryUpdateError&)> errorHandler);
    std::vector<GeometryPreferences> geometryRequests() const;
    // Makes the following requests fail with this description (none: succeed again).
    void setGeometryUpdateError(std::optional<std::string> description);

private:
    friend class Window;
    void makeKey(const Window& window);

    mutable std::mutex mutex_;  // guards the fields below
    std::vector<std::shared_ptr<Window>> windows_;
    std::vector<GeometryPreferences> requests_;
    std::optional<std::string> error_;
    std::shared_ptr<StatusBarManager> statusBarManager_;
    const std::shared_ptr<Layer> layer_ = std::make_shared<Layer>();
};

// The application's connected scenes, in the order they connected.
class ConnectedScenes {
public:
    static ConnectedScenes& shared();

    std::vector<std::shared_ptr<Scene>> scenes() const;
    // Connects the scene in the activation state of the application's state.
    void connect(std::shared_ptr<Scene> scene);
    void disconnect(const std::shared_ptr<Scene>& scene);
    // The first window scene, or none.
    std::shared_ptr<WindowScene> firstWindowScene() const;
    // Moves every connected scene to the activation state of `state` (the application does this).
    void followApplicationState(ApplicationState state);

    // How often the older systems' rotation to the device orientation was asked for.
    int rotationAttempts() const;
    void countRotationAttempt();

    // No scenes, no rotation attempts (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards the fields below
    std::vector<std::shared_ptr<Scene>> scenes_;
    int rotationAttempts_ = 0;
};

SceneActivationState sceneActivationFor(ApplicationState state);

// Older systems: rotates the interface to the device orientation when the
// allowed orientations permit it.
void attemptRotationToDeviceOrientation();
