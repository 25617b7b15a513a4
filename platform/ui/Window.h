#pragma once
// A window: the root of a view tree, with its root view controller.

#include <memory>

#include "platform/ui/View.h"

class ViewController;

class Window : public View {
public:
    using View::View;

    std::shared_ptr<ViewController> rootViewController() const;
    void setRootViewController(std::shared_ptr<ViewController> controller);
    bool isKeyWindow() const;
    void makeKeyAndVisible();

private:
    std::shared_ptr<ViewController> rootViewController_;
    bool key_ = false;
};
