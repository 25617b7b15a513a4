// Haptic hardware, feedback generators, system sounds and window scenes.
#include <gtest/gtest.h>

#include "platform/ui/FeedbackGenerators.h"
#include "platform/ui/HapticEngine.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/WebHostViewController.h"
#include "platform/ui/WindowGeometry.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// The haptic hardware is shared, so it is reset before and after each test. A ManualClockScope is
// held for each test's whole length.
class HapticHardwareTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    HapticHardwareTest() { HapticHardware::current().reset(); }
    ~HapticHardwareTest() override { HapticHardware::current().reset(); }
};

TEST_F(HapticHardwareTest, GeneratorsRecordWhatTheyPlayOnlyWithHaptics) {
    ImpactFeedbackGenerator(ImpactFeedbackStyle::medium).impactOccurred();
    NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackType::warning);
    SelectionFeedbackGenerator selection;
    selection.prepare();
    EXPECT_TRUE(selection.isPrepared());
    selection.selectionChanged();
    // Playing a selection change uses up the preparation.
    EXPECT_FALSE(selection.isPrepared());
    HapticHardware::current().setSupportsHaptics(false);
    ImpactFeedbackGenerator(ImpactFeedbackStyle::heavy).impactOccurred();
    // Each playback is recorded with a name and a number: the prepared selection change records 0.
    // The heavy impact after haptics were switched off records nothing.
    EXPECT_EQ(HapticHardware::current().played(),
              (std::vector<HapticPlayback>{{"impact", 1}, {"notification", 1}, {"selection", 0}}));
}

TEST_F(HapticHardwareTest, EachFailurePointThrowsWhereItBelongs) {
    auto& hardware = HapticHardware::current();
    // The steps run in order: making the engine, starting it, building a pattern, making a player
    // and starting it. Each failure point sits at one of these steps.
    auto playOnce = [] {
        auto engine = HapticEngine::make();
        engine->start();
        HapticPattern pattern({{HapticEvent::Type::hapticContinuous, {}, 0, 0.5}}, {});
        engine->makePlayer(pattern)->start(0);
    };
    EXPECT_NO_THROW(playOnce());
    for (auto point : {HapticFailurePoint::engineCreation, HapticFailurePoint::engineStart, HapticFailurePoint::pattern,
                       HapticFailurePoint::player, HapticFailurePoint::playerStart}) {
        // Each point is switched on, checked to throw HapticEngineError, then switched off, so the
        // next point is tested alone.
        hardware.setFailure(point);
        EXPECT_THROW(playOnce(), HapticEngineError) << static_cast<int>(point);
        hardware.setFailure(point, false);
    }
    // Only the first run, with no failure set, reached the hardware.
    EXPECT_EQ(hardware.played().size(), 1u);
}

TEST_F(HapticHardwareTest, PlayingNeedsAStartedEngineAndAResetStopsIt) {
    auto engine = HapticEngine::make();
    HapticPattern pattern({{HapticEvent::Type::hapticContinuous, {}, 0, 1}}, {});
    // Starting a player made on an engine that was never started throws.
    EXPECT_THROW(engine->makePlayer(pattern)->start(0), HapticEngineError);
    engine->start();
    int resets = 0;
    engine->setResetHandler([&] { ++resets; });
    engine->makePlayer(pattern)->start(0);
    // resetServer calls the engine's reset handler once and leaves no engine running.
    HapticHardware::current().resetServer();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(HapticHardware::current().runningEngineCount(), 0u);
}

TEST(SystemSoundPlayerStandIn, RecordsEverySound) {
    SystemSoundPlayer::shared().reset();
    AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
    AudioServicesPlaySystemSound(1000);
    // The vibrate constant is recorded as 4095, and sounds are kept in the order played.
    EXPECT_EQ(SystemSoundPlayer::shared().played(), (std::vector<SystemSoundID>{4095, 1000}));
    SystemSoundPlayer::shared().reset();
}

TEST(WindowSceneStandIn, KeyWindowAndLateGeometryErrors) {
    ManualClockScope clock;
    auto scene = std::make_shared<WindowScene>();
    auto other = std::make_shared<Window>(makeRect(0, 0, 10, 10));
    auto key = std::make_shared<Window>(makeRect(0, 0, 10, 10));
    key->makeKeyAndVisible();
    scene->addWindow(other);
    // A window made key only counts once it is in the scene. The window added first was never made
    // key.
    EXPECT_FALSE(scene->keyWindow());
    scene->addWindow(key);
    EXPECT_EQ(scene->keyWindow(), key);

    std::vector<std::string> errors;
    auto handler = [&](const GeometryUpdateError& e) { errors.push_back(e.description); };
    // No error is set yet, so this first request reports nothing. The error set just after applies
    // to the second request.
    scene->requestGeometryUpdate({InterfaceOrientationMask::landscapeLeft}, handler);
    scene->setGeometryUpdateError("Refused");
    scene->requestGeometryUpdate({InterfaceOrientationMask::all}, handler);
    EXPECT_TRUE(errors.empty());  // reported later, never inside the request
    // The error reaches the handler only when the clock's queued work is drained.
    clock.drain();
    EXPECT_EQ(errors, std::vector<std::string>{"Refused"});
    EXPECT_EQ(scene->geometryRequests(),
              (std::vector<GeometryPreferences>{{InterfaceOrientationMask::landscapeLeft}, {InterfaceOrientationMask::all}}));
}

TEST(ConnectedScenesStandIn, FirstWindowSceneAndRotationAttempts) {
    auto& scenes = ConnectedScenes::shared();
    scenes.reset();
    // A plain Scene is connected but not counted; firstWindowScene returns the first connected
    // WindowScene.
    EXPECT_FALSE(scenes.firstWindowScene());
    scenes.connect(std::make_shared<Scene>());
    auto windowScene = std::make_shared<WindowScene>();
    scenes.connect(windowScene);
    EXPECT_EQ(scenes.firstWindowScene(), windowScene);
    scenes.disconnect(windowScene);
    EXPECT_FALSE(scenes.firstWindowScene());
    attemptRotationToDeviceOrientation();
    EXPECT_EQ(scenes.rotationAttempts(), 1);
    scenes.reset();
}

TEST(WebHostViewControllerStandIn, AllowsPortraitAndLandscapesByDefault) {
    WebHostViewController controller;
    // The defaults are 1, 3 and 4. setAllowedOrientations replaces them outright, and each call
    // asking for an update counts once.
    EXPECT_EQ(controller.allowedOrientations(), (std::vector<int>{1, 3, 4}));
    controller.setAllowedOrientations({2});
    controller.setNeedsUpdateOfSupportedInterfaceOrientations();
    EXPECT_EQ(controller.allowedOrientations(), std::vector<int>{2});
    EXPECT_EQ(controller.supportedOrientationUpdates(), 1);
}

}  // namespace
