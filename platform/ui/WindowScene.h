#pragma once
// Scenes of the application. A window scene keeps its windows in the order
// they joined it (it holds them weakly: their owners keep them), knows its key
// window and has one status bar manager.

#include <memory>
#include <mutex>
#include <vector>

class StatusBarManager;
class Window;

class Scene {
public:
    virtual ~Scene() = default;
};

class WindowScene : public Scene, public std::enable_shared_from_this<WindowScene> {
    struct Key {
        explicit Key() = default;
    };

public:
    static std::shared_ptr<WindowScene> make();
    explicit WindowScene(Key) {}

    // The live windows, in joining order.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The first window that is key, or none.
    std::shared_ptr<Window> keyWindow() const;
    std::shared_ptr<StatusBarManager> statusBarManager() const { return statusBarManager_; }

private:
    friend class Window;
    void addWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const Window& window);
    void makeKey(const std::shared_ptr<Window>& window);

    mutable std::mutex mutex_;  // guards windows_
    std::vector<std::weak_ptr<Window>> windows_;
    std::shared_ptr<StatusBarManager> statusBarManager_;
};
