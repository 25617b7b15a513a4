/*
 * Tests a screen orientation plugin that reports the current orientation type, sends change
 * events, and locks or unlocks the orientations the view controller allows. On newer systems a
 * lock sends a window scene geometry request; with system major version 15 it makes a device
 * rotation attempt instead. The fixture connects one window scene holding the host window and sets
 * the allowed list before loading the plugin. It routes calls through a helper that drains the
 * manual clock, so queued main-queue answers are recorded before any check.
 */
#include <gtest/gtest.h>

#include "platform/ui/WindowGeometry.h"
#include "plugins/shell/orientation/ScreenOrientationPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// The list the view controller allows when the plugin loads; unlock restores it.
const std::vector<int> kAtLoad{1, 3, 4};
// The rejection message when no window scene is connected.
const std::string kNoWindowScene = "The operation couldn't be completed. (ScreenOrientationError error 0.)";

class ScreenOrientationPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    std::shared_ptr<WindowScene> scene = std::make_shared<WindowScene>();
    std::unique_ptr<ScreenOrientationPlugin> plugin;

    // The allowed list is set before load because the plugin keeps the list it sees at load.
    ScreenOrientationPluginTest() {
        Device::current().reset();
        ConnectedScenes::shared().reset();
        scene->addWindow(host.window);
        ConnectedScenes::shared().connect(scene);
        host.viewController->setAllowedOrientations(kAtLoad);
        plugin = std::make_unique<ScreenOrientationPlugin>(host.host.get(), "ScreenOrientationPlugin", "ScreenOrientation");
        plugin->load();
        host.events->addListener("ScreenOrientation", "screenOrientationChange");
    }
    ~ScreenOrientationPluginTest() override {
        plugin.reset();
        Device::current().reset();
        ConnectedScenes::shared().reset();
    }

    // Drains after the call so answers given on the main queue reach the sink.
    std::shared_ptr<RecordingSink> call(void (ScreenOrientationPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [c, sink] = host.makeCall("m", std::move(options));
        (plugin.get()->*method)(c);
        clock.drain();
        return sink;
    }
    std::shared_ptr<RecordingSink> lock(const std::string& text) {
        return call(&ScreenOrientationPlugin::lock, {{"orientation", text}});
    }
    // The interface-orientation value of each geometry request, oldest first.
    std::vector<unsigned> requestedMasks() const {
        std::vector<unsigned> masks;
        for (const auto& r : scene->geometryRequests()) masks.push_back(r.interfaceOrientations);
        return masks;
    }
    std::vector<std::string> eventTypes() const {
        std::vector<std::string> types;
        for (const auto& e : host.channel->sent()) types.push_back(*e.data.at("type").getString());
        return types;
    }
};

// A resolved answer carries no data; the message is printed if it is not resolved.
void expectResolved(const RecordingSink& sink) {
    auto answer = sink.single();
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << answer.message;
    EXPECT_FALSE(answer.data);
}

// A default-constructed plugin is enough to read the exported table.
TEST(ScreenOrientationTable, PublishesItsNamesAndMethods) {
    auto exported = ScreenOrientationPlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "ScreenOrientationPlugin");
    EXPECT_EQ(exported.jsName, "ScreenOrientation");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"orientation", "lock", "unlock"}));
}

// unknown, faceUp and faceDown all report portrait-primary.
TEST_F(ScreenOrientationPluginTest, OrientationTypes) {
    struct Case {
        DeviceOrientation device;
        const char* type;
    } cases[] = {
        {DeviceOrientation::unknown, "portrait-primary"},
        {DeviceOrientation::portrait, "portrait-primary"},
        {DeviceOrientation::portraitUpsideDown, "portrait-secondary"},
        {DeviceOrientation::landscapeLeft, "landscape-primary"},
        {DeviceOrientation::landscapeRight, "landscape-secondary"},
        {DeviceOrientation::faceUp, "portrait-primary"},
        {DeviceOrientation::faceDown, "portrait-primary"},
    };
    for (const auto& c : cases) {
        Device::current().setOrientation(c.device);
        auto [call, sink] = host.makeCall("orientation");
        plugin->orientation(call);  // answered on the call thread, no drain
        EXPECT_EQ(sink->single().data, (BridgeObject{{"type", c.type}})) << static_cast<int>(c.device);
    }
}

// Of the seven turns, faceUp, faceDown and unknown send nothing, which leaves four events. After
// the plugin is destroyed, a further turn adds none.
TEST_F(ScreenOrientationPluginTest, TurningTheDeviceSendsScreenOrientationsOnly) {
    for (auto o : {DeviceOrientation::landscapeLeft, DeviceOrientation::faceUp, DeviceOrientation::landscapeRight,
                   DeviceOrientation::faceDown, DeviceOrientation::portraitUpsideDown, DeviceOrientation::unknown,
                   DeviceOrientation::portrait})
        Device::current().setOrientation(o);
    EXPECT_EQ(host.channel->eventNames(), std::vector<std::string>(4, "screenOrientationChange"));
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"landscape-primary", "landscape-secondary", "portrait-secondary",
                                                      "portrait-primary"}));
    plugin.reset();
    Device::current().setOrientation(DeviceOrientation::landscapeLeft);
    EXPECT_EQ(host.channel->eventNames().size(), 4u);
}

struct LockCase {
    const char* text;
    std::vector<int> allowed;
    unsigned mask;
    DeviceOrientation deviceOnOlderSystems;
};

// Text matches case-sensitively: "Landscape" and the empty string both fall back to the portrait
// entry.
const LockCase kLockCases[] = {
    {"any", {1, 2, 3, 4}, 30, DeviceOrientation::unknown},
    {"landscape", {3}, 8, DeviceOrientation::landscapeLeft},
    {"landscape-primary", {3}, 8, DeviceOrientation::landscapeLeft},
    {"landscape-secondary", {4}, 16, DeviceOrientation::landscapeRight},
    {"portrait-secondary", {2}, 4, DeviceOrientation::portraitUpsideDown},
    {"portrait-primary", {1}, 2, DeviceOrientation::portrait},
    {"portrait", {1}, 2, DeviceOrientation::portrait},
    {"Landscape", {1}, 2, DeviceOrientation::portrait},
    {"", {1}, 2, DeviceOrientation::portrait},
};

// Each lock sets the allowed list and adds exactly one geometry request and one
// supported-orientation update. It resolves before any rotation, so the device stays portrait and
// no rotation is attempted.
TEST_F(ScreenOrientationPluginTest, LockTableWithGeometryRequests) {
    for (const auto& c : kLockCases) {
        SCOPED_TRACE(c.text);
        auto before = scene->geometryRequests().size();
        auto updates = host.viewController->supportedOrientationUpdates();
        expectResolved(*lock(c.text));
        EXPECT_EQ(host.viewController->allowedOrientations(), c.allowed);
        ASSERT_EQ(scene->geometryRequests().size(), before + 1);
        EXPECT_EQ(requestedMasks().back(), c.mask);
        EXPECT_EQ(host.viewController->supportedOrientationUpdates(), updates + 1);
        EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portrait);  // the request answers before any rotation
    }
    EXPECT_EQ(ConnectedScenes::shared().rotationAttempts(), 0);
}

// On version 15, the device is set face up before each lock, so every lock's rotation is visible;
// "any" leaves it unknown. Each lock makes one rotation attempt and no geometry request.
TEST_F(ScreenOrientationPluginTest, LockTableOnOlderSystems) {
    Device::current().setSystemMajorVersion(15);
    int attempts = 0;
    for (const auto& c : kLockCases) {
        SCOPED_TRACE(c.text);
        Device::current().setOrientation(DeviceOrientation::faceUp);
        expectResolved(*lock(c.text));
        EXPECT_EQ(host.viewController->allowedOrientations(), c.allowed);
        EXPECT_EQ(Device::current().orientation(), c.deviceOnOlderSystems);
        EXPECT_EQ(ConnectedScenes::shared().rotationAttempts(), ++attempts);
    }
    EXPECT_TRUE(scene->geometryRequests().empty());
}

// A missing, numeric or null orientation is rejected synchronously. Nothing is requested, and the
// allowed list stays as at load.
TEST_F(ScreenOrientationPluginTest, MissingOrientationIsRejectedAtOnce) {
    for (BridgeObject options : {BridgeObject{}, BridgeObject{{"orientation", 3}}, BridgeObject{{"orientation", nullptr}}}) {
        auto [c, sink] = host.makeCall("lock", options);
        plugin->lock(c);
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, "Input option 'orientation' must be provided.");
    }
    clock.drain();
    EXPECT_TRUE(scene->geometryRequests().empty());
    EXPECT_EQ(host.viewController->allowedOrientations(), kAtLoad);
}

// Only the version 17 round adds masks: two locks, then unlock's mask 30. The version 15 round
// adds three rotation attempts: two locks and the unlock.
TEST_F(ScreenOrientationPluginTest, UnlockAfterTwoLocksRestoresTheListAtLoad) {
    for (int version : {17, 15}) {
        SCOPED_TRACE(version);
        Device::current().setSystemMajorVersion(version);
        expectResolved(*lock("landscape"));
        expectResolved(*lock("portrait-secondary"));
        expectResolved(*call(&ScreenOrientationPlugin::unlock));
        EXPECT_EQ(host.viewController->allowedOrientations(), kAtLoad);
    }
    EXPECT_EQ(requestedMasks(), (std::vector<unsigned>{8, 4, 30}));
    EXPECT_EQ(ConnectedScenes::shared().rotationAttempts(), 3);
    // Unlocking on older systems leaves the device orientation alone.
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portraitUpsideDown);
}

// With no window scene, the lock is rejected without a code and the allowed list goes back to {3}
// from the earlier landscape lock. Unlock is rejected too, yet still restores the list at load.
TEST_F(ScreenOrientationPluginTest, NoWindowSceneRejectsAndRestoresTheList) {
    expectResolved(*lock("landscape"));
    for (bool anyScene : {false, true}) {
        SCOPED_TRACE(anyScene);
        ConnectedScenes::shared().reset();
        // A scene that is no window scene counts as none.
        if (anyScene) ConnectedScenes::shared().connect(std::make_shared<Scene>());
        auto answer = lock("portrait-secondary")->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, kNoWindowScene);
        EXPECT_FALSE(answer.code);
        EXPECT_EQ(host.viewController->allowedOrientations(), std::vector<int>{3});
    }
    auto unlocked = call(&ScreenOrientationPlugin::unlock)->single();
    EXPECT_EQ(unlocked.message, kNoWindowScene);
    EXPECT_EQ(host.viewController->allowedOrientations(), kAtLoad);

    // Older systems need no scene.
    Device::current().setSystemMajorVersion(15);
    expectResolved(*lock("landscape"));
}

// Capture starts after lock is called but before the drain, since the geometry error arrives
// there. By then the call has already resolved, so the error is only logged.
TEST_F(ScreenOrientationPluginTest, LateGeometryErrorIsLoggedNotAnswered) {
    scene->setGeometryUpdateError("Rotation refused by the scene");
    auto [c, sink] = host.makeCall("lock", {{"orientation", "landscape"}});
    plugin->lock(c);
    testing::internal::CaptureStderr();
    clock.drain();
    auto log = testing::internal::GetCapturedStderr();
    expectResolved(*sink);
    EXPECT_NE(log.find("orientation update failed after the call was answered: Rotation refused by the scene"),
              std::string::npos)
        << log;
}

// The first completion decides the answer: an error first means a rejection with that message, and
// later completions change nothing. The captured stderr is discarded.
TEST(ScreenOrientationCompletion, FirstAnswerWinsAndAFailureFirstRejects) {
    auto sink = std::make_shared<RecordingSink>();
    auto call = std::make_shared<BridgeCall>("1", "lock", BridgeObject{}, sink);
    auto completion = ScreenOrientationPlugin::completionFor(call);
    testing::internal::CaptureStderr();
    completion(std::string("refused"));
    completion(std::nullopt);
    completion(std::string("again"));
    testing::internal::GetCapturedStderr();
    auto answer = sink->single();
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(answer.message, "refused");
}

// A host with no view controller leaves the plugin an empty list. Lock and unlock still send
// geometry requests, and the test host's controller list is untouched.
TEST_F(ScreenOrientationPluginTest, WithoutAHostViewControllerTheRotationIsStillRequested) {
    auto bare = std::make_shared<BridgeHost>(BridgeHost::Parts{host.events, nullptr, host.webView, {}, {}, {}});
    plugin = std::make_unique<ScreenOrientationPlugin>(bare.get(), "ScreenOrientationPlugin", "ScreenOrientation");
    plugin->load();
    EXPECT_TRUE(plugin->implementation->supportedOrientations().empty());
    expectResolved(*lock("landscape"));
    expectResolved(*call(&ScreenOrientationPlugin::unlock));
    EXPECT_EQ(requestedMasks(), (std::vector<unsigned>{8, 30}));
    EXPECT_EQ(host.viewController->allowedOrientations(), kAtLoad);
}

// Changing the controller's list after load does not change what unlock restores.
TEST_F(ScreenOrientationPluginTest, LoadKeepsTheListAsItWasThen) {
    EXPECT_EQ(plugin->implementation->supportedOrientations(), kAtLoad);
    host.viewController->setAllowedOrientations({2});
    expectResolved(*call(&ScreenOrientationPlugin::unlock));
    EXPECT_EQ(host.viewController->allowedOrientations(), kAtLoad);
}

}  // namespace
