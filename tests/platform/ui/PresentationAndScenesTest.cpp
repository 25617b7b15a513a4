// Presentation in progress, presentation styles and the scenes' activation states.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BrowserViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowGeometry.h"

namespace {

TEST(PresentationProgress, HeldTransitionsStayInProgressUntilFinished) {
    auto presenter = std::make_shared<ViewController>();
    auto shown = std::make_shared<ViewController>();
    std::vector<std::string> steps;
    // While transitions are held, an animated present sets both links at once. It stays in
    // progress, and the completion waits for finishHeldTransitions.
    presenter->holdTransitions(true);
    presenter->present(shown, true, [&] { steps.push_back("presented"); });
    EXPECT_TRUE(shown->isBeingPresented());
    EXPECT_EQ(presenter->presentedViewController(), shown);
    EXPECT_EQ(shown->presentingViewController(), presenter);
    EXPECT_TRUE(steps.empty());
    presenter->finishHeldTransitions();
    EXPECT_FALSE(shown->isBeingPresented());
    EXPECT_EQ(steps, std::vector<std::string>{"presented"});

    // Dismissing the presented controller asks its presenter; the links stay until the end.
    shown->dismiss(true, [&] { steps.push_back("dismissed"); });
    // Until the held dismissal finishes, the presenter still reports the controller it presents.
    EXPECT_TRUE(shown->isBeingDismissed());
    EXPECT_EQ(presenter->presentedViewController(), shown);
    presenter->finishHeldTransitions();
    EXPECT_FALSE(shown->isBeingDismissed());
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(shown->presentingViewController(), nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"presented", "dismissed"}));
}

TEST(PresentationProgress, WithoutHoldingEverythingEndsAtOnce) {
    auto presenter = std::make_shared<ViewController>();
    auto shown = std::make_shared<ViewController>();
    bool inProgressInCompletion = true;
    // Unanimated and not held, the completion runs inside present, after isBeingPresented has
    // already turned false.
    presenter->present(shown, false, [&] { inProgressInCompletion = shown->isBeingPresented(); });
    EXPECT_FALSE(inProgressInCompletion);
    EXPECT_FALSE(shown->isBeingPresented());
    int completions = 0;
    // This first dismissal removes the presented controller at once.
    presenter->dismiss(false, [&] { ++completions; });
    presenter->dismiss(false, [&] { ++completions; });  // nothing presented: the completion still runs
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(shown->isBeingDismissed());
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST(PresentationStyle, PlainControllersAndBrowsersShareIt) {
    ViewController plain;
    EXPECT_EQ(plain.modalPresentationStyle(), ModalPresentationStyle::fullScreen);
    plain.setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    // overFullScreen's raw value is 5.
    EXPECT_EQ(static_cast<int>(plain.modalPresentationStyle()), 5);

    BrowserViewController browser(*Url::parse("https://example.com"));
    browser.setModalPresentationStyle(ModalPresentationStyle::popover);
    EXPECT_EQ(browser.modalPresentationStyle(), ModalPresentationStyle::popover);
    // Choosing the popover style gives the browser a popover presentation controller.
    EXPECT_NE(browser.popoverPresentationController(), nullptr);
}

// Scenes and the application state are shared. Each test starts and ends with no connected scenes
// and an active application.
class SceneActivation : public ::testing::Test {
protected:
    SceneActivation() {
        ConnectedScenes::shared().reset();
        Application::shared().resetState(ApplicationState::active);
    }
    ~SceneActivation() override {
        ConnectedScenes::shared().reset();
        Application::shared().resetState(ApplicationState::active);
    }
};

TEST_F(SceneActivation, ConnectedScenesFollowTheApplicationBeforeItsNotifications) {
    auto scene = std::make_shared<WindowScene>();
    EXPECT_EQ(scene->activationState(), SceneActivationState::unattached);
    ConnectedScenes::shared().connect(scene);
    // A scene connected while the application is active becomes foregroundActive at once.
    EXPECT_EQ(scene->activationState(), SceneActivationState::foregroundActive);

    std::vector<std::pair<std::string, SceneActivationState>> seen;
    std::vector<ObserverToken> tokens;
    auto& center = NotificationCenter::defaultCenter();
    // Observers run on the posting thread, inside transition itself, so each one sees the scene's
    // state at the moment its notification is posted.
    for (const auto& name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                             UIApplicationDidBecomeActiveNotification})
        tokens.emplace_back(center, center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                                       [&](const Notification& n) {
                                                           seen.emplace_back(n.name, scene->activationState());
                                                       }));
    // Going to the background posts will-resign-active, then did-enter-background; coming back
    // posts did-become-active. Each notification finds the scene already in the matching state, so
    // scenes move before observers hear.
    Application::shared().transition(ApplicationState::background);
    Application::shared().transition(ApplicationState::active);
    using S = SceneActivationState;
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, S>>{{UIApplicationWillResignActiveNotification, S::foregroundInactive},
                                                            {UIApplicationDidEnterBackgroundNotification, S::background},
                                                            {UIApplicationDidBecomeActiveNotification, S::foregroundActive}}));

    ConnectedScenes::shared().disconnect(scene);
    // Disconnecting returns the scene to unattached.
    EXPECT_EQ(scene->activationState(), SceneActivationState::unattached);
}

}  // namespace
