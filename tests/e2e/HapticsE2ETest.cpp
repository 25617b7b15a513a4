// Haptics over the transport, read back with sim/haptics.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

// Each method's main-queue work was queued before its answer, so a simulator
// method that follows the answer sees it played.
TEST(HapticsE2E, FeedbackAndVibrationFallback) {
    ProgramHarness program;
    EXPECT_EQ(program.call("Haptics.impact", {{"style", "LIGHT"}})["result"], nlohmann::json::object());
    program.call("Haptics.notification", {{"type", "WARNING"}});
    program.call("Haptics.vibrate", {{"duration", 1500}});
    auto played = program.call("sim/haptics", {{"clear", true}})["result"];
    EXPECT_EQ(played["played"], (nlohmann::json{{{"kind", "impact"}, {"value", 0}},
                                                {{"kind", "notification"}, {"value", 1}},
                                                {{"kind", "continuous"}, {"duration", 1.5}, {"intensity", 1.0},
                                                 {"sharpness", 1.0}}}));
    EXPECT_EQ(played["sounds"], nlohmann::json::array());

    program.call("sim/haptics", {{"fail", {"playerStart"}}});
    program.call("Haptics.vibrate", {{"duration", 200}});
    program.call("Haptics.vibrate", {{"duration", -1}});
    auto failed = program.call("sim/haptics")["result"];
    EXPECT_EQ(failed["played"], nlohmann::json::array());
    EXPECT_EQ(failed["sounds"], (nlohmann::json{4095, 4095}));
}

}  // namespace
