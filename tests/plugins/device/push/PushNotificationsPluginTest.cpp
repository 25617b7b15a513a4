/*
 * Checks the push notifications plugin: registration results posted by the host become events, the
 * delivered-notification methods are refused until a registration answer arrives, permission
 * checks and requests give words, and register and unregister work through the main queue. The
 * plugin also installs a handler in the host's notification dispatcher, which turns foreground
 * notifications and actions into events and falls silent once the plugin is gone. The fixture
 * resets the shared notification centre and remote-notification state around each test. start()
 * builds a host with the given settings under "PushNotifications", loads the plugin, and listens
 * for three events.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/bridge/HostNotifications.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "plugins/device/push/PushNotificationObjects.h"
#include "plugins/device/push/PushNotificationsPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Content left at its default gives a notification with all fields unset.
UserNotification notification(const std::string& id, NotificationContent content = {}) {
    return {NotificationRequest{id, std::move(content)}};
}

class PushTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<PushNotificationsPlugin> plugin;

    PushTest() {
        UserNotificationCenter::current().reset();
        RemoteNotifications::shared().reset();
    }
    ~PushTest() override {
        plugin.reset();
        UserNotificationCenter::current().reset();
        RemoteNotifications::shared().reset();
    }

    // Tests that vary settings reset the plugin and call this again.
    void start(BridgeObject settings = {}) {
        host = std::make_unique<TestHost>(BridgeObject{{"PushNotifications", std::move(settings)}});
        plugin = std::make_unique<PushNotificationsPlugin>(host->host.get(), "PushNotificationsPlugin", "PushNotifications");
        plugin->load();
        for (const char* e : {"registration", "registrationError", "pushNotificationReceived"})
            host->events->addListener("PushNotifications", e);
    }

    // Runs the method and lets the main queue and the notification centre finish.
    BridgeCallAnswer answer(void (PushNotificationsPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [call, sink] = host->makeCall("m", std::move(options));
        (plugin.get()->*method)(call);
        settle();
        return sink->single();
    }
    // The centre's work sits between two drains: the first runs main-queue work that reaches the
    // centre, the second runs what the centre's completions queued.
    void settle() {
        clock.drain();
        UserNotificationCenter::current().waitUntilIdle();
        clock.drain();
    }
    // A text token counts as a successful answer, which unlocks the delivered methods and sends a
    // registration event.
    void registered() { NotificationCenter::defaultCenter().post(hostRemoteRegistrationSucceeded, std::string("t")); }
    // The handler the plugin put in the host's dispatcher; needs start() first.
    PushPresentationHandler& dispatcherHandler() { return *host->host->userNotificationDispatcher().pushHandler(); }
    std::vector<RecordedEvent> events() { return host->channel->sent(); }
};

// The order is compared exactly, and every method is a promise; the exported "register" is reached
// in C++ through registerForPush.
TEST(PushNotificationsPluginTable, PublishesItsMethodsInOrder) {
    auto exported = PushNotificationsPlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "PushNotificationsPlugin");
    EXPECT_EQ(exported.jsName, "PushNotifications");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) {
        names.push_back(m.name);
        EXPECT_EQ(m.returnType, MethodReturnKind::promise) << m.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"register", "unregister", "checkPermissions", "requestPermissions",
                                               "getDeliveredNotifications", "removeAllDeliveredNotifications",
                                               "removeDeliveredNotifications", "createChannel", "listChannels",
                                               "deleteChannel"}));
}

// A missing title or subtitle becomes "" and a missing badge becomes 1, while a badge of 0 is
// kept. The fields of NotificationContent are title, subtitle, body, badge and userInfo, in that
// order; integers and a vector of texts in userInfo become a number and an array.
TEST(PushNotificationObject, TextsAndBadgeDefaultsAndData) {
    NotificationContent bare;
    bare.body = "hello";
    EXPECT_EQ(makeNotificationRequestObject({"n1", bare}),
              (BridgeObject{{"id", "n1"}, {"title", ""}, {"subtitle", ""}, {"badge", 1}, {"body", "hello"},
                            {"data", BridgeObject{}}}));

    NotificationContent full{"T", "S", "B", 0, {{"order", 7}, {"tags", std::vector<std::any>{std::string("a")}}}};
    EXPECT_EQ(makeNotificationRequestObject({"n2", full}),
              (BridgeObject{{"id", "n2"}, {"title", "T"}, {"subtitle", "S"}, {"badge", 0}, {"body", "B"},
                            {"data", BridgeObject{{"order", 7}, {"tags", BridgeArray{"a"}}}}}));

    // Data without a bridge form gives an empty object.
    NotificationContent odd;
    odd.userInfo["handle"] = std::make_shared<int>(1);
    EXPECT_EQ(makeNotificationRequestObject({"n3", odd}).at("data"), BridgeValue(BridgeObject{}));
}

// A byte token becomes upper-case hex, two digits per byte: 0A FF 01 gives "0AFF01", and no bytes
// give "". A text token is passed through unchanged. Any other type, or an empty std::any, sends
// registrationError with a fixed message. Each post sends exactly one event.
TEST_F(PushTest, RegistrationTokensBecomeEvents) {
    start();
    struct Case {
        const char* name;
        std::any token;
        const char* event;
        BridgeObject data;
    } cases[] = {
        {"bytes", Bytes{0x0A, 0xFF, 0x01}, "registration", {{"value", "0AFF01"}}},
        {"no bytes", Bytes{}, "registration", {{"value", ""}}},
        {"text", std::string("abcDEF-12"), "registration", {{"value", "abcDEF-12"}}},
        {"another type", 42, "registrationError", {{"error", "Device token has an unsupported type"}}},
        {"no object", std::any(), "registrationError", {{"error", "Device token has an unsupported type"}}},
    };
    for (const auto& c : cases) {
        host->channel->clear();
        NotificationCenter::defaultCenter().post(hostRemoteRegistrationSucceeded, c.token);
        auto sent = events();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].name, c.event) << c.name;
        EXPECT_EQ(sent[0].data, c.data) << c.name;
    }
    EXPECT_TRUE(plugin->registrationAnswered());
}

// Byte i holds i*8: bytes 0 to 3 are 00, 08, 10, 18, giving "00081018"; the last three are 232,
// 240 and 248, giving "E8F0F8" as the final six of the 64 digits.
TEST(PushDeviceToken, ThirtyTwoBytesGiveSixtyFourHexDigits) {
    Bytes token(32);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(i * 8);
    auto text = deviceTokenText(token);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 8), "00081018");
    EXPECT_EQ(text.substr(58), "E8F0F8");
}

// Before any registration answer all three methods reject the same way, whatever their options.
TEST_F(PushTest, DeliveredMethodsWaitForARegistrationAnswer) {
    start();
    for (auto method : {&PushNotificationsPlugin::getDeliveredNotifications,
                        &PushNotificationsPlugin::removeAllDeliveredNotifications,
                        &PushNotificationsPlugin::removeDeliveredNotifications}) {
        auto rejected = answer(method, {{"notifications", BridgeArray{}}});
        EXPECT_EQ(rejected.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(rejected.message, "Push notifications are not registered");
        EXPECT_FALSE(rejected.code);
    }

    // A failure without an error unlocks them too, and sends nothing.
    NotificationCenter::defaultCenter().post(hostRemoteRegistrationFailed);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(answer(&PushNotificationsPlugin::getDeliveredNotifications).data,
              (BridgeObject{{"notifications", BridgeArray{}}}));
}

TEST_F(PushTest, AFailureWithAnErrorIsReported) {
    start();
    NotificationCenter::defaultCenter().post(hostRemoteRegistrationFailed, NotificationError{"no valid aps-environment"});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "registrationError");
    EXPECT_EQ(events()[0].data, (BridgeObject{{"error", "no valid aps-environment"}}));
    EXPECT_TRUE(plugin->registrationAnswered());
}

// Badges show the defaults: unset reads 1, 0 stays 0. The removal cases run in turn on one centre,
// so each expected "left" list follows from the cases before it. Any bad shape rejects the whole
// call and removes nothing; an id that is not text removes the notification whose id is empty;
// unknown ids are ignored.
TEST_F(PushTest, DeliveredNotificationsAreListedAndRemoved) {
    start();
    registered();
    auto& center = UserNotificationCenter::current();
    center.deliver(notification("a", {"Hi", "", "first", std::nullopt, {}}));
    center.deliver(notification("b", {"", "", "second", 0, {}}));
    center.deliver(notification("", {}));
    auto listed = answer(&PushNotificationsPlugin::getDeliveredNotifications);
    ASSERT_EQ(listed.kind, BridgeCallAnswer::Kind::resolved);
    const auto& list = *listed.data->at("notifications").getArray();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(*list[0].getObject(), makeNotificationRequestObject(center.delivered()[0].request));
    EXPECT_EQ(list[0].getObject()->at("badge"), BridgeValue(1));
    EXPECT_EQ(list[1].getObject()->at("badge"), BridgeValue(0));

    struct Case {
        const char* name;
        BridgeObject options;
        std::optional<std::string> rejection;
        std::vector<std::string> left;
    } cases[] = {
        {"missing", {}, "Must supply notifications to remove", {"a", "b", ""}},
        {"not an array", {{"notifications", "a"}}, "Must supply notifications to remove", {"a", "b", ""}},
        {"an element not an object", {{"notifications", BridgeArray{BridgeObject{{"id", "a"}}, "b"}}},
         "Must supply notifications to remove", {"a", "b", ""}},
        {"an id that is not text stands for the empty id", {{"notifications", BridgeArray{BridgeObject{{"id", 5}}}}},
         std::nullopt, {"a", "b"}},
        {"by id", {{"notifications", BridgeArray{BridgeObject{{"id", "b"}}, BridgeObject{{"id", "zzz"}}}}},
         std::nullopt, {"a"}},
    };
    for (const auto& c : cases) {
        auto removed = answer(&PushNotificationsPlugin::removeDeliveredNotifications, c.options);
        EXPECT_EQ(removed.kind, c.rejection ? BridgeCallAnswer::Kind::rejected : BridgeCallAnswer::Kind::resolved) << c.name;
        if (c.rejection) {
            EXPECT_EQ(removed.message, *c.rejection) << c.name;
        }
        std::vector<std::string> left;
        for (const auto& n : center.delivered()) left.push_back(n.request.identifier);
        EXPECT_EQ(left, c.left) << c.name;
    }
}

// The answer comes at once, before settling, while the badge still reads 3; only after the queued
// work runs is it 0 and the delivered list empty.
TEST_F(PushTest, RemoveAllResolvesBeforeTheBadgeIsReset) {
    start();
    registered();
    RemoteNotifications::shared().setApplicationIconBadgeNumber(3);
    UserNotificationCenter::current().deliver(notification("a"));
    auto [call, sink] = host->makeCall("removeAllDeliveredNotifications");
    plugin->removeAllDeliveredNotifications(call);
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_EQ(RemoteNotifications::shared().applicationIconBadgeNumber(), 3);
    settle();
    EXPECT_EQ(RemoteNotifications::shared().applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(UserNotificationCenter::current().delivered().empty());
}

// Every authorized kind reads "granted"; a status outside the enum's named values, 9 here, reads
// "prompt".
TEST_F(PushTest, CheckPermissionsWordsByStatus) {
    start();
    using S = AuthorizationStatus;
    std::pair<S, const char*> cases[] = {{S::notDetermined, "prompt"}, {S::denied, "denied"}, {S::authorized, "granted"},
                                         {S::provisional, "granted"},  {S::ephemeral, "granted"}};
    for (auto [status, word] : cases) {
        UserNotificationCenter::current().setAuthorizationStatus(status);
        EXPECT_EQ(answer(&PushNotificationsPlugin::checkPermissions).data, (BridgeObject{{"receive", word}})) << word;
    }
    EXPECT_EQ(permissionWord(static_cast<S>(9)), "prompt");
}

// A refusal reads "denied", consent "granted", and an error rejects with its text and no code.
// Each of the three requests passed the same options value, 7.
TEST_F(PushTest, RequestPermissionsAsksForBadgeSoundAndAlert) {
    start();
    auto& center = UserNotificationCenter::current();
    center.setAuthorizationAnswer(false);
    EXPECT_EQ(answer(&PushNotificationsPlugin::requestPermissions).data, (BridgeObject{{"receive", "denied"}}));
    center.setAuthorizationStatus(AuthorizationStatus::notDetermined);
    center.setAuthorizationAnswer(true);
    EXPECT_EQ(answer(&PushNotificationsPlugin::requestPermissions).data, (BridgeObject{{"receive", "granted"}}));
    center.setAuthorizationError("Notifications are not allowed for this application");
    auto failed = answer(&PushNotificationsPlugin::requestPermissions);
    EXPECT_EQ(failed.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(failed.message, "Notifications are not allowed for this application");
    EXPECT_FALSE(failed.code);
    EXPECT_EQ(center.authorizationRequests(), (std::vector<unsigned>{7, 7, 7}));
}

// register resolves at once but registers only from the main queue; unregister both acts and
// answers from it.
TEST_F(PushTest, RegisterAndUnregisterRunOnTheMainQueue) {
    start();
    auto& remote = RemoteNotifications::shared();
    auto [registerCall, registerSink] = host->makeCall("register");
    plugin->registerForPush(registerCall);
    EXPECT_EQ(registerSink->single().kind, BridgeCallAnswer::Kind::resolved);  // at once
    EXPECT_FALSE(remote.isRegisteredForRemoteNotifications());
    clock.drain();
    EXPECT_TRUE(remote.isRegisteredForRemoteNotifications());

    auto [unregisterCall, unregisterSink] = host->makeCall("unregister");
    plugin->unregister(unregisterCall);
    EXPECT_EQ(unregisterSink->count(), 0u);  // answered from the main queue, after unregistering
    clock.drain();
    EXPECT_EQ(unregisterSink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_FALSE(remote.isRegisteredForRemoteNotifications());
}

// Unimplemented, not rejected, with the same message for all three.
TEST_F(PushTest, ChannelMethodsAreNotAvailable) {
    start();
    for (auto method : {&PushNotificationsPlugin::createChannel, &PushNotificationsPlugin::listChannels,
                        &PushNotificationsPlugin::deleteChannel}) {
        auto a = answer(method);
        EXPECT_EQ(a.kind, BridgeCallAnswer::Kind::unimplemented);
        EXPECT_EQ(a.message, "Not available on iOS");
    }
}

// Options come from a "presentationOptions" array of words; repeated words are harmless. A
// non-text entry, or anything but an array, gives 0 even when valid words are present. Matching is
// case sensitive, so "Alert" is unknown. Unknown words are each printed on a line to stderr while
// the rest still count. The expected numbers are compared as given.
TEST_F(PushTest, PresentationOptionsComeFromTheSettings) {
    struct Case {
        const char* name;
        std::optional<BridgeValue> setting;
        unsigned options;
        std::string printed;
    } cases[] = {
        {"alert and sound", BridgeArray{"alert", "sound"}, 26, ""},
        {"each word", BridgeArray{"badge", "list", "banner", "badge"}, 25, ""},
        {"an entry that is not text", BridgeArray{"badge", 5}, 0, ""},
        {"absent", std::nullopt, 0, ""},
        {"not a list", BridgeValue("alert"), 0, ""},
        {"unknown words", BridgeArray{"banners", "sound", "Alert"}, 2,
         "Unrecogizned presentation option: banners\nUnrecogizned presentation option: Alert\n"},
    };
    for (const auto& c : cases) {
        BridgeObject settings;
        if (c.setting) settings["presentationOptions"] = *c.setting;
        plugin.reset();
        start(settings);
        // Capture starts after loading, so the warnings checked below are printed during
        // willPresent itself.
        testing::internal::CaptureStderr();
        auto options = dispatcherHandler().willPresent(notification("n", {"T", "", "B", std::nullopt, {}}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.name;
        EXPECT_EQ(options, c.options) << c.name;
        ASSERT_EQ(events().size(), 1u) << c.name;
        EXPECT_EQ(events()[0].name, "pushNotificationReceived") << c.name;
        // Every presentation also sends pushNotificationReceived with the request object, whatever
        // the options.
        EXPECT_EQ(events()[0].data, makeNotificationRequestObject({"n", {"T", "", "B", std::nullopt, {}}})) << c.name;
    }
}

// The default action is reported as "tap" and the dismiss action as "dismiss", other actions by
// their identifier. inputValue appears only when text came with the action, even if that text is
// empty.
TEST_F(PushTest, ActionsNameTheSystemActionsAndCarryTypedText) {
    start();
    host->events->addListener("PushNotifications", "pushNotificationActionPerformed");
    struct Case {
        std::string identifier;
        std::optional<std::string> text;
        BridgeObject expected;
    } cases[] = {
        {NotificationDefaultActionIdentifier, std::nullopt, {{"actionId", "tap"}}},
        {NotificationDismissActionIdentifier, std::nullopt, {{"actionId", "dismiss"}}},
        {"reply", "ok", {{"actionId", "reply"}, {"inputValue", "ok"}}},
        {"archive", "", {{"actionId", "archive"}, {"inputValue", ""}}},
    };
    auto delivered = notification("n", {"T", "", "B", 2, {}});
    // Taken by value so the expected object can gain the notification entry.
    for (auto c : cases) {
        host->channel->clear();
        dispatcherHandler().didReceive({c.identifier, delivered, c.text});
        c.expected["notification"] = makeNotificationRequestObject(delivered.request);
        ASSERT_EQ(events().size(), 1u) << c.identifier;
        EXPECT_EQ(events()[0].name, "pushNotificationActionPerformed");
        EXPECT_EQ(events()[0].data, c.expected) << c.identifier;
    }
}

// An action that arrives with no listener is kept and sent when the first listener is added; a
// foreground notification is not kept.
TEST_F(PushTest, AnActionWaitsForItsFirstListener) {
    start();
    dispatcherHandler().didReceive({NotificationDefaultActionIdentifier, notification("n"), std::nullopt});
    EXPECT_TRUE(events().empty());
    host->events->addListener("PushNotifications", "pushNotificationActionPerformed");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].data.at("actionId"), BridgeValue("tap"));

    // Foreground notifications are not kept.
    host->events->removeAllListeners("PushNotifications");
    dispatcherHandler().willPresent(notification("m"));
    host->events->addListener("PushNotifications", "pushNotificationReceived");
    EXPECT_EQ(events().size(), 1u);
}

// The dispatcher still holds the handler after the plugin is destroyed, but it returns 0, sends
// nothing, and the registration observer is gone.
TEST_F(PushTest, AfterThePluginIsGoneTheHandlerSendsNothing) {
    start({{"presentationOptions", BridgeArray{"alert"}}});
    auto handler = host->host->userNotificationDispatcher().pushHandler();
    ASSERT_EQ(handler, plugin->handler());
    host->events->addListener("PushNotifications", "pushNotificationActionPerformed");
    auto observers = NotificationCenter::defaultCenter().observerCount(hostRemoteRegistrationSucceeded);
    plugin.reset();
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(hostRemoteRegistrationSucceeded), observers - 1);
    EXPECT_EQ(handler->willPresent(notification("n")), 0u);
    handler->didReceive({"reply", notification("n"), "ok"});
    NotificationCenter::defaultCenter().post(hostRemoteRegistrationSucceeded, std::string("t"));
    EXPECT_TRUE(events().empty());
}

// A plugin with no host loads, keeps a handler that still points back to it, and answers a call
// made on another host; checkPermissions needs only the centre to go idle, with no drain.
TEST_F(PushTest, WithoutAHostTheHandlerIsNotInstalledAndCallsStillWork) {
    PushNotificationsPlugin plain;
    plain.load();
    EXPECT_TRUE(plain.handler()->plugin());
    TestHost other;
    auto [call, sink] = other.makeCall("checkPermissions");
    plain.checkPermissions(call);
    UserNotificationCenter::current().waitUntilIdle();
    EXPECT_EQ(sink->single().data, (BridgeObject{{"receive", "prompt"}}));
}

}  // namespace
