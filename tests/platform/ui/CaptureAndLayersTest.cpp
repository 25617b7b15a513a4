// Layers, the secure text field and what captures of the screen show.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

using Layers = std::vector<std::shared_ptr<Layer>>;

// A window's layer hangs under its scene's layer, and each view's layer follows its view's place
// in the tree.
TEST(Layers, FollowTheViewTreeUntilMovedElsewhere) {
    auto scene = std::make_shared<WindowScene>();
    auto window = std::make_shared<Window>();
    auto parent = std::make_shared<View>();
    auto child = std::make_shared<View>();
    window->addSubview(parent);
    parent->addSubview(child);
    scene->addWindow(window);
    EXPECT_EQ(window->layer()->superlayer(), scene->layer());
    EXPECT_EQ(parent->layer()->sublayers(), Layers{child->layer()});

    // A layer moved elsewhere stays there when its view leaves the old parent.
    auto elsewhere = std::make_shared<Layer>();
    // Adding the layer elsewhere takes it out of its old sublayers. After that, removing the view
    // from its superview leaves the layer where it was moved.
    elsewhere->addSublayer(child->layer());
    EXPECT_TRUE(parent->layer()->sublayers().empty());
    child->removeFromSuperview();
    EXPECT_EQ(child->layer()->superlayer(), elsewhere);

    // Adding the view again puts its layer back under the new parent's layer, and removing it
    // detaches the layer entirely.
    window->addSubview(child);
    EXPECT_EQ(child->layer()->superlayer(), window->layer());
    child->removeFromSuperview();
    EXPECT_EQ(child->layer()->superlayer(), nullptr);
    scene->removeWindow(*window);
    EXPECT_EQ(window->layer()->superlayer(), nullptr);
}

// Adding an ancestor, the layer itself or null is refused and leaves the tree unchanged.
TEST(Layers, AMoveThatWouldCloseACycleIsRefused) {
    auto top = std::make_shared<Layer>();
    auto middle = std::make_shared<Layer>();
    auto bottom = std::make_shared<Layer>();
    ASSERT_TRUE(top->addSublayer(middle));
    ASSERT_TRUE(middle->addSublayer(bottom));
    EXPECT_FALSE(bottom->addSublayer(top));
    EXPECT_FALSE(bottom->addSublayer(middle));
    EXPECT_FALSE(middle->addSublayer(middle));
    EXPECT_FALSE(middle->addSublayer(nullptr));
    EXPECT_EQ(top->sublayers(), Layers{middle});
    EXPECT_EQ(middle->sublayers(), Layers{bottom});
    EXPECT_EQ(top->superlayer(), nullptr);
    EXPECT_TRUE(bottom->isWithin(*top));
    EXPECT_FALSE(top->isWithin(*bottom));

    // Hiding from capture covers everything below.
    middle->setExcludesFromCapture(true);
    EXPECT_TRUE(bottom->isHiddenFromCapture());
    EXPECT_FALSE(top->isHiddenFromCapture());
}

class SystemVersion : public ::testing::TestWithParam<int> {
protected:
    // The device is a shared singleton, so the version is reset after each test so it does not
    // leak into others.
    ~SystemVersion() override { Device::current().reset(); }
};

TEST_P(SystemVersion, TheSecureContainerIsTheSublayerTheSystemPutsIt) {
    Device::current().setSystemMajorVersion(GetParam());
    auto field = std::make_shared<TextField>();
    auto sublayers = field->layer()->sublayers();
    ASSERT_EQ(sublayers.size(), 2u);
    // From system version 17 up the container is expected to be the last of the two sublayers.
    // Below 17 it is the first.
    EXPECT_EQ(GetParam() >= 17 ? sublayers.back() : sublayers.front(), field->secureContainerLayer());

    // Content added to the container is hidden from capture only while secure entry is on.
    auto content = std::make_shared<Layer>();
    field->secureContainerLayer()->addSublayer(content);
    EXPECT_FALSE(content->isHiddenFromCapture());
    field->setSecureTextEntry(true);
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_TRUE(content->isHiddenFromCapture());
    field->setSecureTextEntry(false);
    EXPECT_FALSE(content->isHiddenFromCapture());
}

INSTANTIATE_TEST_SUITE_P(Systems, SystemVersion, ::testing::Values(16, 17, 18));

class ScreenTest : public ::testing::Test {
protected:
    std::vector<std::string> posted;
    std::vector<ObserverToken> tokens;
    ScreenTest() {
        // The screen and scene singletons are reset before and after each test so that captured
        // state and connected scenes never carry over.
        Screen::main().reset();
        ConnectedScenes::shared().reset();
        auto& center = NotificationCenter::defaultCenter();
        for (const auto& name : {UIScreenCapturedDidChangeNotification, UIApplicationUserDidTakeScreenshotNotification})
            tokens.emplace_back(center, center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                                           [this](const Notification& n) { posted.push_back(n.name); }));
    }
    ~ScreenTest() override {
        Screen::main().reset();
        ConnectedScenes::shared().reset();
    }
};

TEST_F(ScreenTest, CapturedChangesArePostedOnlyWhenTheStateChanges) {
    // The repeated true posts nothing. One post for true and one for false make two.
    Screen::main().setCaptured(true);
    Screen::main().setCaptured(true);
    EXPECT_TRUE(Screen::main().isCaptured());
    Screen::main().setCaptured(false);
    EXPECT_EQ(posted, (std::vector<std::string>{UIScreenCapturedDidChangeNotification, UIScreenCapturedDidChangeNotification}));
    // After a reset, the main screen is expected to have bounds of 390 by 844.
    EXPECT_EQ(Screen::main().bounds(), makeRect(0, 0, 390, 844));
}

TEST_F(ScreenTest, AScreenshotLeavesOutWindowsInsideASecureContainer) {
    auto scene = std::make_shared<WindowScene>();
    auto open = std::make_shared<Window>();
    auto guarded = std::make_shared<Window>();
    scene->addWindow(open);
    scene->addWindow(guarded);
    ConnectedScenes::shared().connect(scene);
    auto field = std::make_shared<TextField>();
    field->setSecureTextEntry(true);
    // Moving the guarded window's layer into the secure container hides its content from capture
    // while its window stays in the scene.
    field->secureContainerLayer()->addSublayer(guarded->layer());

    std::vector<bool> visibleAtPost;
    auto& center = NotificationCenter::defaultCenter();
    ObserverToken token(center, center.addObserver(UIApplicationUserDidTakeScreenshotNotification,
                                                   NotificationCenter::Delivery::postingThread, [&](const Notification&) {
                                                       // Capturing from inside the observer shows the same
                                                       // visibility as the screenshot itself.
                                                       for (const auto& w : Screen::main().capture())
                                                           visibleAtPost.push_back(w.contentVisible);
                                                   }));
    // The screenshot lists windows in the scene's order and posts the notification once.
    auto shot = Screen::main().takeScreenshot();
    ASSERT_EQ(shot.size(), 2u);
    EXPECT_EQ(shot[0].window, open);
    EXPECT_TRUE(shot[0].contentVisible);
    EXPECT_FALSE(shot[1].contentVisible);
    EXPECT_EQ(visibleAtPost, (std::vector<bool>{true, false}));
    EXPECT_EQ(posted, std::vector<std::string>{UIApplicationUserDidTakeScreenshotNotification});
}

}  // namespace
