/*
 * Calls the simulator's bridge methods against a test host whose window sits in one connected
 * scene, and checks what each call changes and posts. The fixture resets the shared scene
 * registry, connects a scene holding the host window, builds the bridge runtime from the host's
 * parts and registers the simulator methods. `run` then looks a method up by name and calls it
 * with its params and the shared context. Results are read from notifications on the default
 * center, the window frame, the status bar manager and the web view's insets.
 */
#include <gtest/gtest.h>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/simulator/SimulatorMethods.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/StatusBarManager.h"
#include "platform/ui/WindowGeometry.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

class UiSimulatorTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost parts;
    std::unique_ptr<BridgeRuntime> runtime;
    SimulatorMethods methods;
    SimulatorContext context;

    UiSimulatorTest() {
        // Resetting the shared registry first keeps a scene connected by an earlier test out of
        // view. The destructor resets it again, so this test's scene does not carry into the next.
        ConnectedScenes::shared().reset();
        auto scene = std::make_shared<WindowScene>();
        scene->addWindow(parts.window);
        ConnectedScenes::shared().connect(scene);
        runtime = std::make_unique<BridgeRuntime>(BridgeHost::Parts{parts.events, parts.viewController, parts.webView, {}, {}, {}});
        registerSimulatorMethods(methods);
        context = SimulatorContext{runtime.get(), nullptr, parts.window};
    }
    ~UiSimulatorTest() override { ConnectedScenes::shared().reset(); }

    // An unknown name records a failure naming the method and returns an empty object, so the test
    // goes on instead of calling through a null pointer.
    BridgeObject run(const std::string& name, const BridgeObject& params = {}) {
        auto* method = methods.find(name);
        EXPECT_TRUE(method) << name;
        return method ? (*method)(params, context) : BridgeObject{};
    }
};

TEST_F(UiSimulatorTest, TapAndAppearancePostTheHostNotifications) {
    std::vector<std::string> posted;
    std::vector<ObserverToken> tokens;
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& name : {hostStatusBarTapped, hostViewAppeared})
        tokens.emplace_back(center, center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                                       [&](const Notification& n) { posted.push_back(n.name); }));
    run("sim/statusBarTap");
    run("sim/viewAppeared");
    EXPECT_EQ(posted, (std::vector<std::string>{hostStatusBarTapped, hostViewAppeared}));
}

TEST_F(UiSimulatorTest, ResizeChangesTheWindowBeforeTellingTheHost) {
    std::optional<Rect> windowAtPost;
    std::optional<double> widthInfo;
    auto& center = NotificationCenter::defaultCenter();
    // The observer records the window's frame at the moment of posting, which shows the frame had
    // already changed when the host was told.
    ObserverToken token(center, center.addObserver(hostViewWillResize, NotificationCenter::Delivery::postingThread,
                                                   [&](const Notification& n) {
                                                       windowAtPost = parts.window->frame();
                                                       widthInfo = std::any_cast<double>(n.userInfo.at("width"));
                                                   }));
    // Width is passed as the integer 844 but read back from userInfo as the double 844.0. The
    // status bar height goes to the scene's status bar manager, and the top inset goes to the web
    // view.
    run("sim/resize", {{"width", 844}, {"height", 390.0}, {"statusBarHeight", 0}, {"safeAreaTop", 21}});
    EXPECT_EQ(windowAtPost, makeRect(0, 0, 844, 390));
    EXPECT_EQ(widthInfo, 844.0);
    EXPECT_EQ(parts.window->windowScene()->statusBarManager()->statusBarHeight(), 0.0);
    EXPECT_EQ(parts.webView->safeAreaInsets().top, 21.0);

    for (const BridgeObject& bad : {BridgeObject{}, BridgeObject{{"width", 10}}, BridgeObject{{"width", "10"}, {"height", 5}},
                                    BridgeObject{{"width", -1}, {"height", 5}}})
        EXPECT_THROW(run("sim/resize", bad), SimulatorError);
}

TEST_F(UiSimulatorTest, UiStateDescribesWindowsViewsAndTheStatusBar) {
    parts.webView->setBackgroundColor(Color{1, 0, 0, 1});
    runtime->host().setHostStatusBarStyle(StatusBarStyle::darkContent);
    // With no resize before it, the window keeps its starting portrait frame of 390 by 844, the
    // reverse of the 844 by 390 set in the resize test.
    auto state = run("sim/uiState");
    EXPECT_EQ(state["keyWindow"], BridgeValue(0));
    const auto& windows = *state["windows"].getArray();
    ASSERT_EQ(windows.size(), 1u);
    const auto& window = *windows[0].getObject();
    EXPECT_EQ(window.at("type"), BridgeValue("Window"));
    EXPECT_EQ(window.at("key"), BridgeValue(true));
    EXPECT_EQ(window.at("frame"), BridgeValue(BridgeArray{0.0, 0.0, 390.0, 844.0}));
    const auto& root = *(*window.at("subviews").getArray())[0].getObject();
    const auto& web = *(*root.at("subviews").getArray())[0].getObject();
    EXPECT_EQ(web.at("type"), BridgeValue("WebView"));
    EXPECT_EQ(web.at("backgroundColor"), BridgeValue("#FF0000"));
    EXPECT_EQ(web.at("userInteractionEnabled"), BridgeValue(true));

    // The statusBar entry reports the app-side state with style default, while host reports the
    // darkContent set on the host above, so the two are kept apart. The bar's frame spans the
    // window's width of 390 at a height of 47.
    EXPECT_EQ(state["statusBar"], BridgeValue(BridgeObject{{"hidden", false},
                                                           {"style", "default"},
                                                           {"animation", "fade"},
                                                           {"frame", BridgeArray{0.0, 0.0, 390.0, 47.0}}}));
    EXPECT_EQ(state["host"], BridgeValue(BridgeObject{{"statusBarShown", true},
                                                      {"statusBarStyle", "darkContent"},
                                                      {"statusBarAnimation", "fade"}}));
}

}  // namespace
