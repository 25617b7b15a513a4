#pragma once
// The shared application: its state and the life-cycle notifications, posted
// on the main thread in the platform's order; its connected scenes, in the
// order they connected.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class ApplicationState { active, inactive, background };

inline const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class ApplicationDelegate;
class Scene;
class Window;
class WindowScene;

class Application {
public:
    static Application& shared();

    ApplicationState applicationState() const;
    // Moves to `state`, posting what the platform posts on the way:
    // active → inactive: will resign active; inactive → background: did enter
    // background; background → inactive: will enter foreground; inactive →
    // active: did become active. Longer moves pass through inactive.
    void transition(ApplicationState state);
    // Sets the state without notifications (start-up and tests).
    void resetState(ApplicationState state);

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    std::shared_ptr<ApplicationDelegate> delegate() const;

    std::vector<std::shared_ptr<Scene>> connectedScenes() const;
    void connectScene(std::shared_ptr<Scene> scene);
    void disconnectScene(const std::shared_ptr<Scene>& scene);
    // The first connected window scene; one is connected when there is none.
    std::shared_ptr<WindowScene> mainWindowScene();
    // The first key window of the connected window scenes, or none.
    std::shared_ptr<Window> keyWindow() const;
    // Disconnects every scene (tests start from an application without scenes).
    void resetScenes();

private:
    void step(ApplicationState to);

    mutable std::mutex mutex_;  // guards state_, delegate_ and scenes_
    ApplicationState state_ = ApplicationState::active;
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<std::shared_ptr<Scene>> scenes_;
};

std::string applicationStateName(ApplicationState state);
