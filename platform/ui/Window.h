#pragma once
// A window: the root of a view tree, with its root view controller, in at
// most one window scene (see WindowGeometry.h).
//
// Key window: `makeKeyAndVisible` makes this window the key window of its
// scene (the scene's other windows stop being key); a window in no scene is
// simply key.

#include <memory>

#include "platform/ui/View.h"

class ViewController;
class WindowScene;

class Window : public View {
public:
    using View::View;

    std::shared_ptr<ViewController> rootViewController() const;
    void setRootViewController(std::shared_ptr<ViewController> controller);
    bool isKeyWindow() const;
    void makeKeyAndVisible();

    std::shared_ptr<WindowScene> windowScene() const;
    // Moves the window to `scene`; none takes it out of its scene.
    void setWindowScene(const std::shared_ptr<WindowScene>& scene);

    std::string typeName() const override { return "Window"; }

private:
    friend class WindowScene;
    void setKey(bool key);
    void joinScene(const std::shared_ptr<WindowScene>& scene);

    std::shared_ptr<ViewController> rootViewController_;
    bool key_ = false;
    std::weak_ptr<WindowScene> scene_;
};
