/*
 * Keeps a window's root view controller, key flag and weak scene link behind the view's mutex, and
 * leaves the scene's window list to WindowScene.
 */
#include "platform/ui/Window.h"

#include "platform/ui/ViewController.h"
#include "platform/ui/WindowGeometry.h"

std::shared_ptr<ViewController> Window::rootViewController() const {
    std::lock_guard lock(mutex_);
    return rootViewController_;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // The root's view is added as a subview before the lock is taken.
    if (controller && controller->view()) addSubview(controller->view());
    std::lock_guard lock(mutex_);
    rootViewController_ = std::move(controller);
}

bool Window::isKeyWindow() const {
    std::lock_guard lock(mutex_);
    return key_;
}

void Window::setKey(bool key) {
    std::lock_guard lock(mutex_);
    key_ = key;
}

void Window::makeKeyAndVisible() {
    {
        std::lock_guard lock(mutex_);
        hidden_ = false;
        key_ = true;
    }
    // Called after the lock is released because `makeKey` calls `setKey` on every window in the
    // scene, this one included.
    if (auto scene = windowScene()) scene->makeKey(*this);
}

std::shared_ptr<WindowScene> Window::windowScene() const {
    std::lock_guard lock(mutex_);
    return scene_.lock();
}

void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
    if (scene) {
        // A window not owned by a shared pointer cannot be added, and the call then does nothing.
        auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
        if (self) scene->addWindow(self);
    } else if (auto current = windowScene()) {
        current->removeWindow(*this);
    }
}

void Window::joinScene(const std::shared_ptr<WindowScene>& scene) {
    std::lock_guard lock(mutex_);
    scene_ = scene;
}
