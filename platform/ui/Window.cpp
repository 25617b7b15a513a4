#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowScene.h"

std::shared_ptr<ViewController> Window::rootViewController() const {
    std::lock_guard lock(mutex_);
    return rootViewController_;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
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
    }
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!self) {
        // A window outside shared ownership can be in no scene; it is key on its own.
        setKey(true);
        return;
    }
    auto scene = windowScene();
    if (!scene) {
        scene = Application::shared().mainWindowScene();
        setWindowScene(scene);
    }
    scene->makeKey(self);
}

std::shared_ptr<WindowScene> Window::windowScene() const {
    std::lock_guard lock(mutex_);
    return scene_.lock();
}

void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!self) return;
    auto old = windowScene();
    if (old == scene) return;
    if (old) old->removeWindow(*this);
    {
        std::lock_guard lock(mutex_);
        scene_ = scene;
        key_ = false;
    }
    if (scene) scene->addWindow(self);
}
