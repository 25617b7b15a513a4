/*
 * Tests the Haptics bridge plugin against simulated haptic hardware and a simulated system sound
 * player. Both are process-wide and are reset before and after each test. Every method resolves at
 * once with no data and before any feedback plays; the feedback runs only when the manual clock
 * drains, which run() checks on each call. The tests pin how impact styles and notification types
 * map to played values, that selection feedback plays only between start and end, and that
 * feedback keeps call order. They also cover how vibrate durations become continuous patterns or
 * fall back to system sound 4095, and how engine failures and server resets are handled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ui/HapticEngine.h"
#include "platform/ui/SystemSound.h"
#include "plugins/shell/haptics/HapticsPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

class HapticsPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    HapticsPlugin plugin{host.host.get(), "HapticsPlugin", "Haptics"};

    HapticsPluginTest() { resetDevice(); }
    ~HapticsPluginTest() override { resetDevice(); }
    // Resetting in both constructor and destructor keeps a failure point or a missing-hardware
    // setting from carrying into the next test.
    static void resetDevice() {
        HapticHardware::current().reset();
        SystemSoundPlayer::shared().reset();
    }

    // Calls the method, checks it resolved before any feedback was played, then plays it.
    void run(void (HapticsPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        // The count is taken before the call, so comparing it afterwards proves nothing played
        // synchronously.
        auto before = HapticHardware::current().played().size();
        auto [c, sink] = host.makeCall("m", std::move(options));
        (plugin.*method)(c);
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_FALSE(answer.data);
        EXPECT_EQ(HapticHardware::current().played().size(), before);
        clock.drain();
    }
    static std::vector<HapticPlayback> played() { return HapticHardware::current().played(); }
    static std::vector<SystemSoundID> sounds() { return SystemSoundPlayer::shared().played(); }
};

// The expected playback for a vibration lasting the given number of seconds, at intensity and
// sharpness 1.
HapticPlayback continuous(double seconds) { return {"continuous", 0, seconds, 1.0, 1.0}; }

TEST(HapticsPluginTable, PublishesItsNamesAndMethods) {
    auto exported = HapticsPlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "HapticsPlugin");
    EXPECT_EQ(exported.jsName, "Haptics");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"impact", "notification", "selectionStart", "selectionChanged",
                                               "selectionEnd", "vibrate"}));
}

// Only upper-case LIGHT, MEDIUM and HEAVY map to 0, 1 and 2. Any other text, a number, null or a
// missing style plays 2, the same as HEAVY.
TEST_F(HapticsPluginTest, ImpactStyles) {
    struct Case {
        BridgeValue style;
        int played;
    } cases[] = {{"LIGHT", 0}, {"MEDIUM", 1}, {"HEAVY", 2}, {"light", 2}, {"Medium", 2}, {1, 2}, {nullptr, 2}};
    for (const auto& c : cases) {
        run(&HapticsPlugin::impact, {{"style", c.style}});
        EXPECT_EQ(played().back(), (HapticPlayback{"impact", c.played}));
    }
    run(&HapticsPlugin::impact);
    EXPECT_EQ(played().back(), (HapticPlayback{"impact", 2}));
    // One playback per call: seven cases plus the call with no style.
    EXPECT_EQ(played().size(), std::size(cases) + 1);
}

// SUCCESS, WARNING and ERROR give 0, 1 and 2. Anything else, including lower-case error and the
// number 2, gives 0, as success does.
TEST_F(HapticsPluginTest, NotificationTypes) {
    struct Case {
        BridgeValue type;
        int played;
    } cases[] = {{"SUCCESS", 0}, {"WARNING", 1}, {"ERROR", 2}, {"error", 0}, {2, 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        run(&HapticsPlugin::notification, {{"type", c.type}});
        EXPECT_EQ(played().back(), (HapticPlayback{"notification", c.played}));
    }
}

// Changes outside start and end play nothing. Here three changes fall inside, and a second start
// keeps selection going, so exactly three selection playbacks of value 0 result.
TEST_F(HapticsPluginTest, SelectionFeedbackOnlyBetweenStartAndEnd) {
    run(&HapticsPlugin::selectionChanged);
    EXPECT_TRUE(played().empty());
    run(&HapticsPlugin::selectionStart);
    EXPECT_TRUE(plugin.implementation->hasSelectionGenerator());
    run(&HapticsPlugin::selectionChanged);
    run(&HapticsPlugin::selectionChanged);
    run(&HapticsPlugin::selectionStart);  // replaces the generator, selection goes on
    run(&HapticsPlugin::selectionChanged);
    run(&HapticsPlugin::selectionEnd);
    EXPECT_FALSE(plugin.implementation->hasSelectionGenerator());
    run(&HapticsPlugin::selectionChanged);
    EXPECT_EQ(played(), std::vector<HapticPlayback>(3, HapticPlayback{"selection", 0}));
}

// No drain happens between these calls. One drain then plays all three in call order, with 100 ms
// becoming a 0.1 s pattern.
TEST_F(HapticsPluginTest, FeedbackRunsInCallOrder) {
    auto call = [&](void (HapticsPlugin::*method)(const CallPtr&), BridgeObject options) {
        auto [c, sink] = host.makeCall("m", std::move(options));
        (plugin.*method)(c);
    };
    call(&HapticsPlugin::impact, {{"style", "LIGHT"}});
    call(&HapticsPlugin::notification, {{"type", "ERROR"}});
    call(&HapticsPlugin::vibrate, {{"duration", 100}});
    clock.drain();
    EXPECT_EQ(played(), (std::vector<HapticPlayback>{{"impact", 0}, {"notification", 2}, continuous(0.1)}));
}

// Durations are milliseconds from 0 to 30000 inclusive, divided by 1000 into seconds: 1500 gives
// 1.5 and 12.5 gives 0.0125. A missing or text duration defaults to 0.3 s. Negative values, values
// over 30000, NaN and infinity play no pattern and sound 4095 instead.
TEST_F(HapticsPluginTest, VibrationDurations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<BridgeValue> duration;
        std::optional<double> seconds;  // none: the system vibration sound
    } cases[] = {
        {"absent", std::nullopt, 0.3},
        {"1500 ms", 1500, 1.5},
        {"fraction", 12.5, 0.0125},
        {"zero", 0, 0.0},
        {"longest", 30000, 30.0},
        {"text is absent", "1500", 0.3},
        {"negative", -5, std::nullopt},
        {"just too long", 30001, std::nullopt},
        {"huge", 1e300, std::nullopt},
        {"not a number", nan, std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per case leaves exactly one playback or sound to inspect.
        resetDevice();
        BridgeObject options;
        if (c.duration) options["duration"] = *c.duration;
        run(&HapticsPlugin::vibrate, options);
        if (c.seconds) {
            ASSERT_EQ(played().size(), 1u);
            EXPECT_EQ(played()[0].kind, "continuous");
            EXPECT_DOUBLE_EQ(played()[0].duration, *c.seconds);
            EXPECT_EQ(played()[0].intensity, 1.0);
            EXPECT_EQ(played()[0].sharpness, 1.0);
            EXPECT_TRUE(sounds().empty());
        } else {
            EXPECT_TRUE(played().empty());
            EXPECT_EQ(sounds(), std::vector<SystemSoundID>{4095});
        }
    }
}

// A failure at any of the five stages, from engine creation to player start, plays no pattern and
// exactly one fallback sound.
TEST_F(HapticsPluginTest, EachEngineFailureGivesExactlyOneSystemSound) {
    for (auto point : {HapticFailurePoint::engineCreation, HapticFailurePoint::engineStart, HapticFailurePoint::pattern,
                       HapticFailurePoint::player, HapticFailurePoint::playerStart}) {
        resetDevice();
        HapticHardware::current().setFailure(point);
        run(&HapticsPlugin::vibrate, {{"duration", 800}});
        EXPECT_TRUE(played().empty()) << static_cast<int>(point);
        EXPECT_EQ(sounds(), std::vector<SystemSoundID>{4095}) << static_cast<int>(point);
    }
}

// Without haptic support nothing plays at all. Only vibrate gives the fallback sound; impact,
// notification and selection stay silent.
TEST_F(HapticsPluginTest, NoHapticHardware) {
    HapticHardware::current().setSupportsHaptics(false);
    run(&HapticsPlugin::vibrate, {{"duration", 5000}});
    run(&HapticsPlugin::impact, {{"style", "LIGHT"}});
    run(&HapticsPlugin::notification);
    run(&HapticsPlugin::selectionStart);
    run(&HapticsPlugin::selectionChanged);
    EXPECT_TRUE(played().empty());
    // The sound's length does not follow the duration: one fixed buzz.
    EXPECT_EQ(sounds(), std::vector<SystemSoundID>{4095});
}

// After a server reset the engine restarts without sound, and a failed restart plays sound 4095
// once. An engine stays running for its pattern's length: at 1999 ms of a 2000 ms pattern one is
// still running, and one millisecond later none is.
TEST_F(HapticsPluginTest, EngineResetRestartsAndBuzzesWhenRestartFails) {
    auto& hardware = HapticHardware::current();
    run(&HapticsPlugin::vibrate, {{"duration", 2000}});
    ASSERT_EQ(hardware.runningEngineCount(), 1u);
    hardware.resetServer();
    EXPECT_TRUE(sounds().empty());  // restarted

    run(&HapticsPlugin::vibrate, {{"duration", 2000}});
    hardware.setFailure(HapticFailurePoint::engineStart);
    hardware.resetServer();
    EXPECT_EQ(sounds(), std::vector<SystemSoundID>{4095});

    // Engines stop being held once their pattern has played.
    hardware.setFailure(HapticFailurePoint::engineStart, false);
    run(&HapticsPlugin::vibrate, {{"duration", 2000}});
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(hardware.runningEngineCount(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(hardware.runningEngineCount(), 0u);
}

}  // namespace
