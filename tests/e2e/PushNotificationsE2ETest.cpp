// Push notifications over the transport, with the simulated system's side.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// Returns answer["result"] after recording a non-fatal failure when the answer has none; on an
// error answer the local copy gains a null "result", so the caller's comparison fails instead of
// the test crashing.
json result(ProgramHarness& program, const std::string& method, const json& params = json::object()) {
    auto answer = program.call(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << ": " << answer;
    return answer["result"];
}

// Counterpart of result for calls expected to be refused: records a failure when the answer has no
// "error", and yields the error's message, or empty text when the error carries none.
std::string errorMessage(ProgramHarness& program, const std::string& method, const json& params = json::object()) {
    auto answer = program.call(method, params);
    EXPECT_TRUE(answer.contains("error")) << method << ": " << answer;
    return answer["error"].value("message", "");
}

// Answers to addListener are not checked, so a listener that failed to register shows up only
// later, as an event that never arrives.
void listen(ProgramHarness& program, std::initializer_list<const char*> events) {
    for (const char* e : events) program.call("PushNotifications.addListener", {{"eventName", e}});
}

TEST(PushNotificationsE2E, RegistrationTokensAndErrorsArriveAsEvents) {
    ProgramHarness program;
    listen(program, {"registration", "registrationError"});
    // Before register, the program refuses to list delivered notifications.
    EXPECT_EQ(errorMessage(program, "PushNotifications.getDeliveredNotifications"), "Push notifications are not registered");

    EXPECT_EQ(result(program, "PushNotifications.register"), json::object());
    // The simulated system's side counts one registration request for the single register call.
    auto state = result(program, "sim/pushState");
    EXPECT_EQ(state["registered"], true);
    EXPECT_EQ(state["registrationRequests"], 1);

    // Each row gives the params for sim/pushRegistration, the event it must raise and that event's
    // data. Hex token text is upper-cased ("0aff01" gives "0AFF01"), an empty token gives an empty
    // value, tokenText passes through unchanged, a number token raises registrationError, and an
    // error text is forwarded as it stands.
    struct Case {
        json params;
        const char* event;
        json data;
    } cases[] = {
        {{{"token", "0aff01"}}, "registration", {{"value", "0AFF01"}}},
        {{{"token", ""}}, "registration", {{"value", ""}}},
        {{{"tokenText", "aBc-123"}}, "registration", {{"value", "aBc-123"}}},
        {{{"token", 5}}, "registrationError", {{"error", "Device token has an unsupported type"}}},
        {{{"error", "no valid aps-environment entitlement"}}, "registrationError",
         {{"error", "no valid aps-environment entitlement"}}},
    };
    // Each case's event is awaited before the next is raised, so events pair with cases in order.
    for (const auto& c : cases) {
        result(program, "sim/pushRegistration", c.params);
        EXPECT_EQ(program.waitForEvent("PushNotifications", c.event)["data"], c.data) << c.params;
    }
    // Text that is not whole hex bytes is refused by the sim method itself, as an error answer
    // rather than an event.
    EXPECT_EQ(errorMessage(program, "sim/pushRegistration", {{"token", "0g"}}), R"(token must be hexadecimal text of whole bytes, not "0g")");
    // Once registered, listing delivered notifications succeeds, with none yet.
    EXPECT_EQ(result(program, "PushNotifications.getDeliveredNotifications"), (json{{"notifications", json::array()}}));

    EXPECT_EQ(result(program, "PushNotifications.unregister"), json::object());
    // Unregistering clears the simulated system's registered flag.
    EXPECT_EQ(result(program, "sim/pushState")["registered"], false);
}

TEST(PushNotificationsE2E, PermissionsFollowTheUsersAnswers) {
    ProgramHarness program;
    // With no answer from the user yet, the state reads "prompt".
    EXPECT_EQ(result(program, "PushNotifications.checkPermissions"), (json{{"receive", "prompt"}}));
    // The next permission request is answered no, and checkPermissions then reports "denied" too.
    result(program, "sim/pushSettings", {{"grant", false}});
    EXPECT_EQ(result(program, "PushNotifications.requestPermissions"), (json{{"receive", "denied"}}));
    EXPECT_EQ(result(program, "PushNotifications.checkPermissions"), (json{{"receive", "denied"}}));

    // Status notDetermined plus an error makes the request fail with code -32000 and the
    // configured text as its message.
    result(program, "sim/pushSettings", {{"status", "notDetermined"}, {"error", "Notifications are not allowed"}});
    auto failed = program.call("PushNotifications.requestPermissions");
    EXPECT_EQ(failed["error"]["code"], -32000);
    EXPECT_EQ(failed["error"]["message"], "Notifications are not allowed");

    // A null error removes the stored error; a provisional status is reported as "granted" by both
    // check and request.
    auto state = result(program, "sim/pushSettings", {{"error", nullptr}, {"status", "provisional"}});
    EXPECT_FALSE(state.contains("error"));
    EXPECT_EQ(result(program, "PushNotifications.checkPermissions"), (json{{"receive", "granted"}}));
    EXPECT_EQ(result(program, "PushNotifications.requestPermissions"), (json{{"receive", "granted"}}));
    // The simulated side keeps the options of each authorization request it received: three
    // entries here, all equal.
    EXPECT_EQ(result(program, "sim/pushState")["authorizationRequests"], (json{7, 7, 7}));
    // An unknown status is refused with the list of accepted ones.
    EXPECT_EQ(errorMessage(program, "sim/pushSettings", {{"status", "maybe"}}),
              R"(status must be "notDetermined", "denied", "authorized", "provisional" or "ephemeral", not "maybe")");
}

TEST(PushNotificationsE2E, DeliveredNotificationsAreListedAndRemoved) {
    ProgramHarness program;
    listen(program, {"registration", "registrationError"});
    // A failed registration without an error raises no event: the check at the end finds no event
    // notification.
    result(program, "sim/pushRegistration", {{"failWithoutError", true}});
    result(program, "sim/pushDeliver",
           {{"notification", {{"id", "a"}, {"title", "Order"}, {"body", "Shipped"}, {"badge", 3}, {"data", {{"order", 7}}}}}});
    // The second delivery has no badge, so the system badge stays at 3 from the first.
    auto state = result(program, "sim/pushDeliver", {{"notification", {{"id", "b"}, {"body", "Hello"}}}});
    EXPECT_EQ(state["delivered"], (json{"a", "b"}));
    EXPECT_EQ(state["badge"], 3);

    auto listed = result(program, "PushNotifications.getDeliveredNotifications")["notifications"];
    // Missing title and subtitle become "", missing data becomes {}, and "b", delivered without a
    // badge, is listed with badge 1.
    EXPECT_EQ(listed, (json{{{"id", "a"}, {"title", "Order"}, {"subtitle", ""}, {"badge", 3}, {"body", "Shipped"},
                             {"data", {{"order", 7}}}},
                            {{"id", "b"}, {"title", ""}, {"subtitle", ""}, {"badge", 1}, {"body", "Hello"},
                             {"data", json::object()}}}));

    // An id that is not a string matches nothing: the call still succeeds and both notifications
    // stay.
    EXPECT_EQ(result(program, "PushNotifications.removeDeliveredNotifications", {{"notifications", {{{"id", 5}}}}}),
              json::object());
    EXPECT_EQ(result(program, "sim/pushState")["delivered"], (json{"a", "b"}));
    result(program, "PushNotifications.removeDeliveredNotifications", {{"notifications", {{{"id", "a"}}}}});
    EXPECT_EQ(result(program, "sim/pushState")["delivered"], (json{"b"}));
    // Entries that are not objects are refused outright.
    EXPECT_EQ(errorMessage(program, "PushNotifications.removeDeliveredNotifications", {{"notifications", {"b"}}}),
              "Must supply notifications to remove");

    // Removing everything also resets the badge to 0.
    EXPECT_EQ(result(program, "PushNotifications.removeAllDeliveredNotifications"), json::object());
    state = result(program, "sim/pushState");
    EXPECT_EQ(state["delivered"], json::array());
    EXPECT_EQ(state["badge"], 0);
    // collect gathers what has already arrived, so a stray event from the registration failure or
    // the deliveries would be found here.
    program.collect();
    for (const auto& n : program.notifications()) EXPECT_NE(n.value("method", ""), "event") << n;
}

TEST(PushNotificationsE2E, ForegroundNotificationsAreShownWithTheConfiguredOptions) {
    ProgramHarness::Options options;
    // banners is given alongside alert and sound to check how an option the program does not
    // recognise is handled.
    options.configuration = json{{"app", json::object()},
                                 {"plugins", {{"PushNotifications", {{"presentationOptions", {"alert", "sound", "banners"}}}}}}};
    ProgramHarness program(options);
    listen(program, {"pushNotificationReceived"});
    auto shown = result(program, "sim/pushReceive", {{"notification", {{"id", "n1"}, {"title", "Hi"}, {"badge", 0}}}});
    // The answer reports the notification as handled and presentationOptions 26.
    EXPECT_EQ(shown, (json{{"handled", true}, {"presentationOptions", 26}}));
    // A badge given as 0 is kept as 0, unlike a missing badge, which is reported as 1.
    EXPECT_EQ(program.waitForEvent("PushNotifications", "pushNotificationReceived")["data"],
              (json{{"id", "n1"}, {"title", "Hi"}, {"subtitle", ""}, {"badge", 0}, {"body", ""}, {"data", json::object()}}));
    // The unrecognised option is logged on standard error, not refused.
    EXPECT_NE(program.standardError().find("Unrecogizned presentation option: banners\n"), std::string::npos);
}

TEST(PushNotificationsE2E, ActionsWaitForTheirFirstListener) {
    ProgramHarness program;
    json notification{{"id", "n1"}, {"body", "Reply?"}};
    // No listener for actions exists yet, so this action must be held rather than sent.
    result(program, "sim/pushAction", {{"actionId", "tap"}, {"notification", notification}});
    program.collect();
    for (const auto& n : program.notifications()) EXPECT_NE(n.value("method", ""), "event") << n;

    // Adding the first listener releases the held action as an event.
    listen(program, {"pushNotificationActionPerformed"});
    auto tapped = program.waitForEvent("PushNotifications", "pushNotificationActionPerformed")["data"];
    EXPECT_EQ(tapped["actionId"], "tap");
    // inputValue appears only when the action supplied one.
    EXPECT_FALSE(tapped.contains("inputValue"));
    EXPECT_EQ(tapped["notification"]["id"], "n1");

    // With a listener in place, later actions are sent at once, and inputValue passes through.
    result(program, "sim/pushAction", {{"actionId", "reply"}, {"inputValue", "ok"}, {"notification", notification}});
    auto replied = program.waitForEvent("PushNotifications", "pushNotificationActionPerformed")["data"];
    EXPECT_EQ(replied["actionId"], "reply");
    EXPECT_EQ(replied["inputValue"], "ok");
    result(program, "sim/pushAction", {{"actionId", "dismiss"}, {"notification", notification}});
    auto dismissed = program.waitForEvent("PushNotifications", "pushNotificationActionPerformed")["data"];
    EXPECT_EQ(dismissed["actionId"], "dismiss");
    EXPECT_FALSE(dismissed.contains("inputValue"));
}

TEST(PushNotificationsE2E, ChannelsAreNotAvailable) {
    ProgramHarness program;
    for (const char* method : {"createChannel", "listChannels", "deleteChannel"}) {
        auto answer = program.call(std::string("PushNotifications.") + method, {{"id", "c"}});
        // Each channel method is refused with code -32001 and the same message, even with an id
        // supplied.
        EXPECT_EQ(answer["error"]["code"], -32001) << method;
        EXPECT_EQ(answer["error"]["message"], "Not available on iOS") << method;
    }
}

}  // namespace
