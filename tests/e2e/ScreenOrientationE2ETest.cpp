// Orientation, its change event and locking over the transport, with sim/orientation.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

TEST(ScreenOrientationE2E, TurnsLocksAndUnlocks) {
    ProgramHarness program;
    program.call("ScreenOrientation.addListener", {{"eventName", "screenOrientationChange"}});
    auto atStart = program.call("sim/orientation")["result"];
    // The allowed orientations at load are kept to compare with those after unlock.
    auto allowedAtLoad = atStart["allowedOrientations"];

    // Value 3 turns the device to landscape-primary and raises a change event.
    program.call("sim/orientation", {{"value", 3}});
    EXPECT_EQ(program.waitForEvent("ScreenOrientation", "screenOrientationChange")["data"],
              (nlohmann::json{{"type", "landscape-primary"}}));
    EXPECT_EQ(program.call("ScreenOrientation.orientation")["result"]["type"], "landscape-primary");
    // Value 5 raises no event, and the orientation then reads portrait-primary.
    program.call("sim/orientation", {{"value", 5}});  // face up: no event
    EXPECT_EQ(program.call("ScreenOrientation.orientation")["result"]["type"], "portrait-primary");

    // Locking without an orientation is refused.
    EXPECT_EQ(program.call("ScreenOrientation.lock")["error"]["message"], "Input option 'orientation' must be provided.");
    EXPECT_EQ(program.call("ScreenOrientation.lock", {{"orientation", "landscape"}})["result"], nlohmann::json::object());
    EXPECT_EQ(program.call("ScreenOrientation.lock", {{"orientation", "any"}})["result"], nlohmann::json::object());
    // After locking to landscape then any, every listed orientation is allowed, and each lock left
    // one geometry request: 8, then 30.
    auto locked = program.call("sim/orientation")["result"];
    EXPECT_EQ(locked["allowedOrientations"], (nlohmann::json{1, 2, 3, 4}));
    EXPECT_EQ(locked["geometryRequests"], (nlohmann::json{8, 30}));
    EXPECT_EQ(program.call("ScreenOrientation.unlock")["result"], nlohmann::json::object());
    // Unlock restores the set allowed at load.
    EXPECT_EQ(program.call("sim/orientation")["result"]["allowedOrientations"], allowedAtLoad);

    // A refused geometry update comes after the answer: logged, not answered twice.
    program.call("sim/orientation", {{"geometryError", "Refused"}});
    // Even with the geometry update refused, lock still answers with a result; the refusal only
    // reaches the log.
    EXPECT_TRUE(program.call("ScreenOrientation.lock", {{"orientation", "portrait"}}).contains("result"));
    program.call("sim/orientation", {{"geometryError", nullptr}});

    // Older systems turn the device itself.
    program.call("sim/orientation", {{"systemVersion", 15}});
    // With systemVersion 15, lock rotates the device itself, raising a change event and counting
    // one rotation attempt.
    EXPECT_TRUE(program.call("ScreenOrientation.lock", {{"orientation", "landscape-secondary"}}).contains("result"));
    EXPECT_EQ(program.waitForEvent("ScreenOrientation", "screenOrientationChange")["data"]["type"], "landscape-secondary");
    EXPECT_EQ(program.call("sim/orientation")["result"]["rotationAttempts"], 1);

    // Closing input ends the program, so the log holds the refusal by the time it is searched.
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_NE(program.standardError().find("after the call was answered: Refused"), std::string::npos)
        << program.standardError();
}

}  // namespace
