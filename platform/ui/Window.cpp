#include "platform/ui/Window.h"

#include "platform/ui/ViewController.h"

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

void Window::makeKeyAndVisible() {
    std::lock_guard lock(mutex_);
    key_ = true;
    hidden_ = false;
}
