#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowScene.h"

namespace {

class WindowSceneTest : public ::testing::Test {
protected:
    WindowSceneTest() { Application::shared().resetScenes(); }
    ~WindowSceneTest() override { Application::shared().resetScenes(); }
};

TEST_F(WindowSceneTest, AWindowMadeKeyJoinsTheMainSceneAndTakesTheKeyFromTheOthers) {
    auto first = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    auto second = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    first->makeKeyAndVisible();
    auto scene = first->windowScene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(Application::shared().connectedScenes().size(), 1u);
    EXPECT_EQ(Application::shared().mainWindowScene(), scene);

    second->makeKeyAndVisible();
    EXPECT_EQ(second->windowScene(), scene);
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_EQ(scene->keyWindow(), second);
    EXPECT_EQ(Application::shared().keyWindow(), second);
    EXPECT_EQ(scene->windows(), (std::vector<std::shared_ptr<Window>>{first, second}));

    first->makeKeyAndVisible();
    EXPECT_EQ(scene->keyWindow(), first);
    EXPECT_EQ(scene->windows(), (std::vector<std::shared_ptr<Window>>{first, second}));  // order is kept
}

TEST_F(WindowSceneTest, ScenesHoldTheirWindowsWeaklyAndWindowsMoveBetweenScenes) {
    auto other = WindowScene::make();
    Application::shared().connectScene(other);
    auto window = std::make_shared<Window>();
    window->setWindowScene(other);
    EXPECT_EQ(other->windows().size(), 1u);
    EXPECT_EQ(other->keyWindow(), nullptr);

    auto main = Application::shared().mainWindowScene();
    EXPECT_EQ(main, other);  // the first connected window scene
    auto another = WindowScene::make();
    window->setWindowScene(another);
    EXPECT_TRUE(other->windows().empty());
    EXPECT_EQ(another->windows().size(), 1u);
    window.reset();
    EXPECT_TRUE(another->windows().empty());

    Application::shared().disconnectScene(other);
    EXPECT_TRUE(Application::shared().connectedScenes().empty());
}

TEST_F(WindowSceneTest, StatusBarFrameFollowsVisibilityHeightAndWindowWidth) {
    auto scene = WindowScene::make();
    auto manager = scene->statusBarManager();
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 0, StatusBarManager::defaultHeight));  // no window yet

    auto window = std::make_shared<Window>(makeRect(0, 0, 390, 844));
    window->setWindowScene(scene);
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 390, 47));
    manager->setStatusBarHeight(20);
    window->setFrame(makeRect(0, 0, 844, 390));
    EXPECT_EQ(manager->statusBarFrame(), makeRect(0, 0, 844, 20));

    manager->update(true, StatusBarStyle::lightContent, StatusBarAnimation::slide);
    EXPECT_EQ(manager->statusBarFrame(), Rect{});
    EXPECT_TRUE(manager->isStatusBarHidden());
    EXPECT_EQ(manager->statusBarStyle(), StatusBarStyle::lightContent);
    EXPECT_EQ(manager->lastAnimation(), StatusBarAnimation::slide);
}

}  // namespace
