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
// manager.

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

class Scene {
public:
    virtual ~Scene() = default;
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
};

// The application's connected scenes, in the order they connected.
class ConnectedScenes {
public:
    static ConnectedScenes& shared();

    std::vector<std::shared_ptr<Scene>> scenes() const;
    void connect(std::shared_ptr<Scene> scene);
    void disconnect(const std::shared_ptr<Scene>& scene);
    // The first window scene, or none.
    std::shared_ptr<WindowScene> firstWindowScene() const;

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

// Older systems: rotates the interface to the device orientation when the
// allowed orientations permit it.
void attemptRotationToDeviceOrientation();
