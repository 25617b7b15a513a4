/*
 * Tests how WindowScene and Window keep their link and the key window, and how a StatusBarManager
 * derives its frame. A scene keeps its windows in joining order with at most one key window, and a
 * window belongs to at most one scene. addWindow and setWindowScene each update both sides. The
 * manager holds its scene weakly and computes its frame from its hidden flag, its height and the
 * scene window's width.
 */
#include <gtest/gtest.h>

#include "platform/ui/StatusBarManager.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

using Windows = std::vector<std::shared_ptr<Window>>;

TEST(WindowSceneWindows, OneKeyWindowPerSceneInJoiningOrder) {
    auto scene = std::make_shared<WindowScene>();
    auto first = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    auto second = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    // A window can be key before it has a scene, and it keeps the key when it joins.
    first->makeKeyAndVisible();  // key on its own, before any scene
    EXPECT_TRUE(first->isKeyWindow());
    scene->addWindow(first);
    EXPECT_EQ(first->windowScene(), scene);
    EXPECT_EQ(scene->keyWindow(), first);

    second->setWindowScene(scene);
    EXPECT_EQ(scene->windows(), (Windows{first, second}));
    // A window that was not key joins without taking the key.
    EXPECT_EQ(scene->keyWindow(), first);  // joining does not take the key
    second->makeKeyAndVisible();
    // Making one window key clears the key on the other windows of the scene.
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_EQ(scene->keyWindow(), second);
    first->makeKeyAndVisible();
    EXPECT_EQ(scene->keyWindow(), first);
    EXPECT_FALSE(second->isKeyWindow());
    // Key changes never reorder the window list.
    EXPECT_EQ(scene->windows(), (Windows{first, second}));

    // A key window that joins takes the key from the others.
    auto third = std::make_shared<Window>();
    third->makeKeyAndVisible();
    scene->addWindow(third);
    // The third window was key before it joined, so on joining it takes the key from first.
    EXPECT_EQ(scene->keyWindow(), third);
    EXPECT_FALSE(first->isKeyWindow());
    scene->addWindow(third);  // already there: nothing changes
    EXPECT_EQ(scene->windows().size(), 3u);
}

TEST(WindowSceneWindows, AWindowIsInOneSceneAtATime) {
    auto one = std::make_shared<WindowScene>();
    auto two = std::make_shared<WindowScene>();
    auto window = std::make_shared<Window>();
    one->addWindow(window);
    // Joining a second scene removes the window from the first one.
    two->addWindow(window);
    EXPECT_TRUE(one->windows().empty());
    EXPECT_EQ(two->windows(), Windows{window});
    EXPECT_EQ(window->windowScene(), two);

    // Clearing the scene from the window's side also removes it from the scene's list.
    window->setWindowScene(nullptr);
    EXPECT_TRUE(two->windows().empty());
    EXPECT_EQ(window->windowScene(), nullptr);
    two->removeWindow(*window);  // not there: nothing happens
}

TEST(WindowSceneStatusBar, FrameFollowsVisibilityHeightAndWindowWidth) {
    auto scene = std::make_shared<WindowScene>();
    auto manager = scene->statusBarManager();
    EXPECT_EQ(scene->statusBarManager(), manager);  // one per scene
    // With no window, the width is 0 and the height is the default.
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 0, StatusBarManager::defaultHeight));  // no window yet

    auto window = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    scene->addWindow(window);
    // With the 390-wide window, the default height shows here as 47.
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 390, 47));
    manager->setStatusBarHeight(20);
    window->setFrame(makeRect(0, 0, 844, 390));
    // The frame follows the window's new width of 844 and the height of 20 set above.
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 844, 20));

    manager->update(true, StatusBarStyle::lightContent, StatusBarAnimation::slide);
    // A hidden status bar has an empty frame.
    EXPECT_EQ(manager->statusBarFrame(), Rect{});
    EXPECT_TRUE(manager->isStatusBarHidden());
    EXPECT_EQ(manager->statusBarStyle(), StatusBarStyle::lightContent);
    EXPECT_EQ(manager->lastAnimation(), StatusBarAnimation::slide);

    // The manager does not keep its scene alive.
    std::weak_ptr<WindowScene> weak = scene;
    scene.reset();
    EXPECT_TRUE(weak.expired());
    manager->update(false, StatusBarStyle::defaultStyle, StatusBarAnimation::fade);
    // With its scene gone, the manager reports width 0 but keeps the height of 20.
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 0, 20));
}

}  // namespace
