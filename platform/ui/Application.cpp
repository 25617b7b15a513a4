#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowScene.h"

Application& Application::shared() {
    static Application application;
    return application;
}

ApplicationState Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::resetState(ApplicationState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::vector<std::shared_ptr<Scene>> Application::connectedScenes() const {
    std::lock_guard lock(mutex_);
    return scenes_;
}

void Application::connectScene(std::shared_ptr<Scene> scene) {
    if (!scene) return;
    std::lock_guard lock(mutex_);
    if (std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) scenes_.push_back(std::move(scene));
}

void Application::disconnectScene(const std::shared_ptr<Scene>& scene) {
    std::lock_guard lock(mutex_);
    std::erase(scenes_, scene);
}

std::shared_ptr<WindowScene> Application::mainWindowScene() {
    std::lock_guard lock(mutex_);
    for (const auto& scene : scenes_)
        if (auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene)) return windowScene;
    auto scene = WindowScene::make();
    scenes_.push_back(scene);
    return scene;
}

std::shared_ptr<Window> Application::keyWindow() const {
    for (const auto& scene : connectedScenes())
        if (auto windowScene = std::dynamic_pointer_cast<WindowScene>(scene))
            if (auto window = windowScene->keyWindow()) return window;
    return nullptr;
}

void Application::resetScenes() {
    std::lock_guard lock(mutex_);
    scenes_.clear();
}

void Application::step(ApplicationState to) {
    ApplicationState from = applicationState();
    std::string name;
    if (from == ApplicationState::active && to == ApplicationState::inactive) name = UIApplicationWillResignActiveNotification;
    if (from == ApplicationState::inactive && to == ApplicationState::background) name = UIApplicationDidEnterBackgroundNotification;
    if (from == ApplicationState::background && to == ApplicationState::inactive) name = UIApplicationWillEnterForegroundNotification;
    if (from == ApplicationState::inactive && to == ApplicationState::active) name = UIApplicationDidBecomeActiveNotification;
    resetState(to);
    if (name.empty()) return;
    // The delegate hears of the change first, then the observers.
    if (auto d = delegate()) {
        if (name == UIApplicationWillResignActiveNotification) d->applicationWillResignActive(*this);
        if (name == UIApplicationDidEnterBackgroundNotification) d->applicationDidEnterBackground(*this);
        if (name == UIApplicationWillEnterForegroundNotification) d->applicationWillEnterForeground(*this);
        if (name == UIApplicationDidBecomeActiveNotification) d->applicationDidBecomeActive(*this);
    }
    NotificationCenter::defaultCenter().post(name);
}

void Application::transition(ApplicationState state) {
    ApplicationState current = applicationState();
    if (current == state) return;
    if (current != ApplicationState::inactive) step(ApplicationState::inactive);
    if (state != ApplicationState::inactive) step(state);
}

std::string applicationStateName(ApplicationState state) {
    switch (state) {
    case ApplicationState::active: return "active";
    case ApplicationState::inactive: return "inactive";
    case ApplicationState::background: return "background";
    }
    return "active";
}
