/*
 * Holds scene activation states, window scenes and the process-wide list of connected scenes. A
 * window scene owns its windows, attaches their layers to its own and tells each window which
 * scene it is in. Only one window per scene is kept key. Connected scenes take their activation
 * state from the application state when connected and whenever `followApplicationState` is called.
 * Geometry requests are recorded, and a stored error is reported to the handler later on the main
 * queue.
 */
#include "platform/ui/WindowGeometry.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/StatusBarManager.h"

SceneActivationState Scene::activationState() const {
    std::lock_guard lock(activationMutex_);
    return activationState_;
}

void Scene::setActivationState(SceneActivationState state) {
    std::lock_guard lock(activationMutex_);
    activationState_ = state;
}

// Active, and any value not listed, maps to foreground active.
SceneActivationState sceneActivationFor(ApplicationState state) {
    switch (state) {
    case ApplicationState::inactive: return SceneActivationState::foregroundInactive;
    case ApplicationState::background: return SceneActivationState::background;
    case ApplicationState::active: break;
    }
    return SceneActivationState::foregroundActive;
}

void WindowScene::addWindow(std::shared_ptr<Window> window) {
    if (!window) return;
    // The early return makes re-adding a window to its own scene a no-op. A window in another
    // scene is taken out of that one first.
    auto self = weak_from_this().lock();
    auto previous = window->windowScene();
    if (self && previous == self) return;
    if (previous) previous->removeWindow(*window);
    {
        std::lock_guard lock(mutex_);
        windows_.push_back(window);
    }
    layer_->addSublayer(window->layer());
    window->joinScene(self);
    // A window that was already key becomes the only key window here, which turns off the flag on
    // the scene's other windows.
    if (window->isKeyWindow()) makeKey(*window);
}

void WindowScene::removeWindow(const Window& window) {
    std::shared_ptr<Window> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
        if (it == windows_.end()) return;
        // Keeps the window alive past the erase, so its layer can be detached and its link cleared
        // after the lock is released.
        removed = *it;
        windows_.erase(it);
    }
    removed->layer()->removeFrom(*layer_);
    removed->joinScene(nullptr);
}

std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

void WindowScene::makeKey(const Window& window) {
    // Works on a copy of the list taken under the lock, so each window's `setKey` runs without the
    // scene's mutex held.
    for (const auto& other : windows()) other->setKey(other.get() == &window);
}

std::shared_ptr<StatusBarManager> WindowScene::statusBarManager() {
    std::lock_guard lock(mutex_);
    // Created on the first call and then reused. It gets only a weak link back to this scene.
    if (!statusBarManager_) statusBarManager_ = std::make_shared<StatusBarManager>(weak_from_this());
    return statusBarManager_;
}

std::shared_ptr<Window> WindowScene::keyWindow() const {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_)
        if (window->isKeyWindow()) return window;
    return nullptr;
}

void WindowScene::requestGeometryUpdate(GeometryPreferences preferences,
                                        std::function<void(const GeometryUpdateError&)> errorHandler) {
    // Every request is recorded, even one that will fail. The error is copied under the lock, and
    // the handler is called later on the main queue rather than inside this call.
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(preferences);
        error = error_;
    }
    if (error && errorHandler)
        MainQueue::shared().async([errorHandler, description = *error] { errorHandler({description}); });
}

std::vector<GeometryPreferences> WindowScene::geometryRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void WindowScene::setGeometryUpdateError(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    error_ = std::move(description);
}

ConnectedScenes& ConnectedScenes::shared() {
    static ConnectedScenes scenes;
    return scenes;
}

std::vector<std::shared_ptr<Scene>> ConnectedScenes::scenes() const {
    std::lock_guard lock(mutex_);
    return scenes_;
}

void ConnectedScenes::connect(std::shared_ptr<Scene> scene) {
    if (!scene) return;
    // The new scene takes the application's current state before it joins the list.
    scene->setActivationState(sceneActivationFor(Application::shared().applicationState()));
    std::lock_guard lock(mutex_);
    scenes_.push_back(std::move(scene));
}

void ConnectedScenes::followApplicationState(ApplicationState state) {
    // Iterates over a copy, so a scene connected or disconnected meanwhile is not seen here.
    for (const auto& scene : scenes()) scene->setActivationState(sceneActivationFor(state));
}

void ConnectedScenes::disconnect(const std::shared_ptr<Scene>& scene) {
    {
        std::lock_guard lock(mutex_);
        std::erase(scenes_, scene);
    }
    // The state is set to unattached even when the scene was not in the list.
    if (scene) scene->setActivationState(SceneActivationState::unattached);
}

std::shared_ptr<WindowScene> ConnectedScenes::firstWindowScene() const {
    std::lock_guard lock(mutex_);
    // The first window scene in connection order wins, and other kinds of scenes are skipped.
    for (const auto& scene : scenes_)
        if (auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene)) return windowScene;
    return nullptr;
}

int ConnectedScenes::rotationAttempts() const {
    std::lock_guard lock(mutex_);
    return rotationAttempts_;
}

void ConnectedScenes::countRotationAttempt() {
    std::lock_guard lock(mutex_);
    ++rotationAttempts_;
}

void ConnectedScenes::reset() {
    std::lock_guard lock(mutex_);
    // Only the list and the counter are cleared. The scenes' activation states are left as they
    // were.
    scenes_.clear();
    rotationAttempts_ = 0;
}

// Only counts the call. No scene or orientation is changed here.
void attemptRotationToDeviceOrientation() { ConnectedScenes::shared().countRotationAttempt(); }
