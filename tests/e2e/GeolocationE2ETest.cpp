// The geolocation plugin over the transport, with the device's location
// service driven by the sim/ methods and the timeout by the manual clock.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

ProgramHarness::Options manualClock() {
    ProgramHarness::Options options;
    options.extraArguments = {"--manual-clock"};
    return options;
}

// The next repeat answer of the kept-open call with that id.
json nextCallback(ProgramHarness& program, const json& id) {
    return program.waitForNotification([id](const json& m) {
        return m.value("method", "") == "callback" && m["params"]["id"] == id;
    })["params"];
}

json fix(double latitude, double longitude) {
    return {{"latitude", latitude}, {"longitude", longitude}, {"accuracy", 5}, {"timestamp", 1700000000000.0}};
}

TEST(GeolocationE2E, PermissionWatchPositionErrorsAndTimeoutOverTheTransport) {
    ProgramHarness program(manualClock());
    EXPECT_EQ(program.call("Geolocation.checkPermissions")["result"],
              (json{{"location", "prompt"}, {"coarseLocation", "prompt"}}));

    // The request waits for the user's answer to the prompt.
    int asking = program.send("Geolocation.requestPermissions");
    program.call("Geolocation.checkPermissions");  // the call thread has registered the request
    auto state = program.call("sim/locationAuthorisation", {{"status", "whenInUse"}})["result"];
    EXPECT_EQ(state["status"], "whenInUse");
    EXPECT_EQ(program.waitForAnswer(asking)["result"], (json{{"location", "granted"}, {"coarseLocation", "granted"}}));

    // A watch gets every fix, kept open; a one-shot call shares the current one.
    int watch = program.send("Geolocation.watchPosition", {{"enableHighAccuracy", true}, {"timeout", 1000}});
    program.call("Geolocation.checkPermissions");
    state = program.call("sim/location", fix(47.5, 8.5))["result"];
    EXPECT_EQ(state["updating"], true);
    EXPECT_EQ(state["desiredAccuracy"], -1.0);
    auto first = nextCallback(program, watch)["result"];
    EXPECT_EQ(first["timestamp"], 1700000000000.0);
    EXPECT_EQ(first["coords"]["latitude"], 47.5);
    EXPECT_EQ(first["coords"]["accuracy"], 5.0);
    EXPECT_TRUE(first["coords"]["heading"].is_null());
    auto now = program.call("Geolocation.getCurrentPosition");
    EXPECT_EQ(now["result"], first);
    EXPECT_EQ(nextCallback(program, watch)["result"], first);

    // A heading joins the next fix.
    program.call("sim/heading", {{"magnetic", 10}, {"true", 12}, {"accuracy", 3}});
    program.call("sim/location", fix(47.6, 8.5));
    auto headed = nextCallback(program, watch)["result"]["coords"];
    EXPECT_EQ(headed["heading"], 12.0);
    EXPECT_EQ(headed["magneticHeading"], 10.0);

    // A failure reaches the watch, which stays and gets the next fix.
    program.call("sim/locationError", {{"kind", "unavailable"}});
    auto failed = nextCallback(program, watch);
    EXPECT_EQ(failed["error"]["data"]["code"], "QV-PLUG-GLOC-0002");
    EXPECT_EQ(failed["error"]["message"], "There was an error trying to obtain the location.");
    program.call("sim/location", fix(47.7, 8.5));
    EXPECT_EQ(nextCallback(program, watch)["result"]["coords"]["latitude"], 47.7);

    // Clearing the watch ends its call.
    EXPECT_EQ(program.call("Geolocation.clearWatch")["error"]["data"]["code"], "QV-PLUG-GLOC-0006");
    EXPECT_EQ(program.call("Geolocation.clearWatch", {{"id", std::to_string(watch)}})["result"], json::object());
    EXPECT_EQ(program.waitForAnswer(watch)["result"], json::object());
    EXPECT_EQ(program.call("sim/locationServices", {{"enabled", true}})["result"]["updating"], false);

    // Without a fix in time, the watch gets the timeout and ends.
    int late = program.send("Geolocation.watchPosition", {{"timeout", 2000}});
    program.call("Geolocation.checkPermissions");
    program.call("sim/advanceClock", {{"ms", 1999}});
    program.call("sim/advanceClock", {{"ms", 1}});
    auto timedOut = nextCallback(program, late);
    EXPECT_EQ(timedOut["error"]["data"]["code"], "QV-PLUG-GLOC-0010");
    EXPECT_EQ(program.waitForAnswer(late)["result"], json::object());
    for (const auto& n : program.notifications())
        EXPECT_FALSE(n.value("method", "") == "callback" && n["params"]["id"] == late && n["params"].contains("result"))
            << "no position came before the timeout: " << n;

    // With services off, the permission calls are rejected.
    program.call("sim/locationServices", {{"enabled", false}});
    auto refused = program.call("Geolocation.checkPermissions");
    EXPECT_EQ(refused["error"]["data"]["code"], "QV-PLUG-GLOC-0007");
    EXPECT_EQ(refused["error"]["message"], "Location services are not enabled.");

    // The plugin's plain lines went to standard error, not to the transport.
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_NE(program.standardError().find("An error was found while retrieving the location: locationUnavailable"),
              std::string::npos);
}

bool isPositionCallback(const json& message, int id) {
    return message.value("method", "") == "callback" && message["params"]["id"] == id &&
           message["params"].contains("result");
}

TEST(GeolocationE2E, WithServicesOffEveryPositionCallIsAnsweredAndTheWatchGetsTheNextFixOnceTheyAreBack) {
    ProgramHarness program(manualClock());
    program.call("sim/locationServices", {{"enabled", false}});

    // Calls in a row while the permission is undecided: every one is refused, none is left waiting.
    const std::string disabled = "QV-PLUG-GLOC-0007";
    std::vector<int> oneShots;
    for (int i = 0; i < 3; ++i) oneShots.push_back(program.send("Geolocation.getCurrentPosition", {{"timeout", 100}}));
    int watch = program.send("Geolocation.watchPosition", {{"timeout", 100}});
    oneShots.push_back(program.send("Geolocation.getCurrentPosition"));
    for (int id : oneShots) {
        auto answer = program.waitForAnswer(id);
        EXPECT_EQ(answer["error"]["data"]["code"], disabled) << answer;
        EXPECT_EQ(answer["error"]["message"], "Location services are not enabled.");
    }
    auto refused = nextCallback(program, watch);
    EXPECT_EQ(refused["error"]["data"]["code"], disabled);
    EXPECT_EQ(program.call("Geolocation.getCurrentPosition", {{"timeout", 100}})["error"]["data"]["code"], disabled);
    program.call("sim/advanceClock", {{"ms", 100000}});

    // Services back: a new call waits for the prompt's answer, then the watch
    // (kept open through its errors) and the call share the next fix.
    program.call("sim/locationServices", {{"enabled", true}});
    int waiting = program.send("Geolocation.getCurrentPosition");
    EXPECT_EQ(program.call("Geolocation.checkPermissions")["result"]["location"], "prompt");
    program.call("sim/advanceClock", {{"ms", 100000}});
    program.call("sim/locationAuthorisation", {{"status", "whenInUse"}});
    EXPECT_EQ(program.call("Geolocation.checkPermissions")["result"]["location"], "granted");
    program.call("sim/location", fix(47.5, 8.5));
    EXPECT_EQ(program.waitForAnswer(waiting)["result"]["coords"]["latitude"], 47.5);
    auto position = program.waitForNotification([watch](const json& m) { return isPositionCallback(m, watch); });
    EXPECT_EQ(position["params"]["result"]["coords"]["latitude"], 47.5);

    EXPECT_EQ(program.call("Geolocation.clearWatch", {{"id", std::to_string(watch)}})["result"], json::object());
    EXPECT_EQ(program.waitForAnswer(watch)["result"], json::object());
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
}

bool isCallbackOf(const json& message, const json& id) {
    return message.value("method", "") == "callback" && message["params"]["id"] == id;
}

// A phone with location services off gives no fix: with the permission
// granted, each request fails at once, so no call waits for a timeout.
TEST(GeolocationE2E, WithThePermissionGrantedAndServicesOffEveryCallFailsAtOnceAndTheWatchStays) {
    ProgramHarness program(manualClock());
    program.call("sim/locationAuthorisation", {{"status", "whenInUse"}});
    program.call("sim/locationServices", {{"enabled", false}});
    const std::string unavailable = "QV-PLUG-GLOC-0002";

    int oneShot = program.send("Geolocation.getCurrentPosition", {{"timeout", 1000}});
    int watch = program.send("Geolocation.watchPosition", {{"timeout", 1000}});
    EXPECT_EQ(program.waitForAnswer(oneShot)["error"]["data"]["code"], unavailable);
    EXPECT_EQ(nextCallback(program, watch)["error"]["data"]["code"], unavailable);
    // The device keeps the granted status; the plugin's permission calls say the services are off.
    EXPECT_EQ(program.call("sim/location", fix(1, 2))["result"]["status"], "whenInUse");
    EXPECT_EQ(program.call("Geolocation.checkPermissions")["error"]["data"]["code"], "QV-PLUG-GLOC-0007");
    // Neither the fix nor a timeout reached the watch (they would have come before these answers).
    program.call("sim/advanceClock", {{"ms", 1000}});
    program.call("sim/advanceClock", {{"ms", 100000}});
    for (const auto& message : program.notifications()) EXPECT_FALSE(isCallbackOf(message, watch)) << message;

    // Services back: the watch, still open, is fed by the next fix.
    program.call("sim/locationServices", {{"enabled", true}});
    program.call("sim/location", fix(47.5, 8.5));
    EXPECT_EQ(nextCallback(program, watch)["result"]["coords"]["latitude"], 47.5);
    EXPECT_EQ(program.call("Geolocation.clearWatch", {{"id", std::to_string(watch)}})["result"], json::object());
    EXPECT_EQ(program.waitForAnswer(watch)["result"], json::object());
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
}

// clearWatch names a watch by its request id as text: a second watch under
// the id of an open one could never be told apart, so it is refused.
TEST(GeolocationE2E, AWatchUnderTheIdOfAnOpenWatchIsRefusedAndTheOpenOneGoesOn) {
    const struct {
        json open;
        json second;
        std::string text;  // the id clearWatch takes
    } rows[] = {{7, "7", "7"}, {"w", "w", "w"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ProgramHarness program(manualClock());
        program.call("sim/locationAuthorisation", {{"status", "whenInUse"}});
        auto watch = [&](const json& id) {
            program.sendRaw(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "Geolocation.watchPosition"}}.dump());
        };
        watch(row.open);
        watch(row.second);
        auto refused = program.waitForAnswer(row.second)["error"];
        EXPECT_EQ(refused["message"],
                  "A watch with the id " + row.text + " is already open: clear it first, or give the new watch another id.");
        EXPECT_EQ(refused["data"], json::object());

        program.call("sim/location", fix(47.5, 8.5));
        EXPECT_EQ(nextCallback(program, row.open)["result"]["coords"]["latitude"], 47.5);
        EXPECT_EQ(program.call("Geolocation.clearWatch", {{"id", row.text}})["result"], json::object());
        EXPECT_EQ(program.waitForAnswer(row.open)["result"], json::object());

        // Ended, its id may name a new watch.
        watch(row.second);
        program.call("sim/location", fix(1, 2));
        EXPECT_EQ(nextCallback(program, row.second)["result"]["coords"]["latitude"], 1);
        program.closeInput();
        EXPECT_EQ(program.waitForExit(), 0);
    }
}

}  // namespace
