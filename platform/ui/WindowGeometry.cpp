#include "platform/ui/WindowGeometry.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

void WindowScene::addWindow(std::shared_ptr<Window> window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
}

std::shared_ptr<Window> WindowScene::keyWindow() const {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_)
        if (window->isKeyWindow()) return window;
    return nullptr;
}

void WindowScene::requestGeometryUpdate(GeometryPreferences preferences,
                                        std::function<void(const GeometryUpdateError&)> errorHandler) {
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
    std::lock_guard lock(mutex_);
    scenes_.push_back(std::move(scene));
}

void ConnectedScenes::disconnect(const std::shared_ptr<Scene>& scene) {
    std::lock_guard lock(mutex_);
    std::erase(scenes_, scene);
}

std::shared_ptr<WindowScene> ConnectedScenes::firstWindowScene() const {
    std::lock_guard lock(mutex_);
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
    scenes_.clear();
    rotationAttempts_ = 0;
}

void attemptRotationToDeviceOrientation() { ConnectedScenes::shared().countRotationAttempt(); }
