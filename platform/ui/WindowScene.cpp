/*
 * Keeps a window scene's windows as weak references in joining order. Window calls addWindow,
 * removeWindow and makeKey, and windows() turns the entries still alive into strong pointers,
 * which keyWindow and makeKey walk.
 */
#include "platform/ui/WindowScene.h"

#include <algorithm>

#include "platform/ui/StatusBarManager.h"
#include "platform/ui/Window.h"

// The status bar manager is built after the scene already lives in a shared pointer; the private
// Key stops outside code from constructing a scene directly.
std::shared_ptr<WindowScene> WindowScene::make() {
    auto scene = std::make_shared<WindowScene>(Key{});
    scene->statusBarManager_ = std::make_shared<StatusBarManager>(scene);
    return scene;
}

// Windows whose owners released them are skipped here but stay in the vector until the next add or
// remove.
std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Window>> live;
    for (const auto& weak : windows_)
        if (auto window = weak.lock()) live.push_back(std::move(window));
    return live;
}

// Walks a copy, so isKeyWindow runs with the mutex released.
std::shared_ptr<Window> WindowScene::keyWindow() const {
    for (auto& window : windows())
        if (window->isKeyWindow()) return window;
    return nullptr;
}

// Prunes expired entries, so the vector does not keep growing with windows that are gone.
void WindowScene::addWindow(const std::shared_ptr<Window>& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    windows_.push_back(window);
}

void WindowScene::removeWindow(const Window& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const std::weak_ptr<Window>& w) {
        auto live = w.lock();
        return !live || live.get() == &window;
    });
}

// Runs outside the mutex; a window not in the scene leaves every window unkeyed.
void WindowScene::makeKey(const std::shared_ptr<Window>& window) {
    for (auto& other : windows()) other->setKey(other == window);
}
