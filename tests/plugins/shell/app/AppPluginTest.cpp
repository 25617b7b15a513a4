/*
 * Tests the App bridge plugin: its exported method table, the event payload it builds from
 * URL-open notifications, how notification-center posts and application state transitions become
 * appUrlOpen, appStateChange, pause and resume events, and the answers of its info, language,
 * launch-URL and state methods. The fixture installs a fresh shared AppOpenRelay and resets the
 * shared Application to active before the plugin is built and loaded, so each test starts from the
 * same global state. It then registers listeners for all four events, and its destructor clears
 * the main bundle that some tests replace. Work the plugin queues runs only when a test drains the
 * manual clock.
 */
#include <gtest/gtest.h>

#include "platform/bridge/AppOpenRelay.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/ui/Application.h"
#include "plugins/shell/app/AppPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

class AppPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    std::unique_ptr<AppPlugin> plugin;

    AppPluginTest() {
        // Replacing the shared relay keeps a launch URL recorded by an earlier test out of
        // getLaunchUrl here.
        AppOpenRelay::setShared(std::make_shared<AppOpenRelay>());
        // Starting active means the first transition a test makes is a real change of state.
        Application::shared().resetState(ApplicationState::active);
        plugin = std::make_unique<AppPlugin>(host.host.get(), "AppPlugin", "App");
        // The plugin is loaded before any test posts notifications, since the tests expect its
        // observers to be in place already.
        plugin->load();
        // With every listener registered up front, the event tests see each event.
        // UrlOpenBeforeAnyListenerWaitsForTheFirstOne removes them to exercise the held-back path.
        for (const char* e : {"appUrlOpen", "appStateChange", "pause", "resume"}) host.events->addListener("App", e);
    }
    // The GetInfo and language tests install a fake main bundle, so it is cleared here to keep
    // their info dictionary out of later tests.
    ~AppPluginTest() override { Bundle::setMain(nullptr); }

    // Invokes one plugin method through a member pointer on a fresh call. It drains the clock so
    // work the method queued can answer, then returns the one answer the call's sink recorded.
    BridgeCallAnswer answer(void (AppPlugin::*method)(const CallPtr&)) {
        auto [call, sink] = host.makeCall("m");
        (plugin.get()->*method)(call);
        clock.drain();
        return sink->single();
    }
};

// The name list is compared as an exact vector, so order matters, and each of the seven methods
// must be promise-returning.
TEST(AppPluginTable, PublishesItsNamesAndMethods) {
    auto exported = AppPlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "AppPlugin");
    EXPECT_EQ(exported.jsName, "App");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) {
        names.push_back(m.name);
        EXPECT_EQ(m.returnType, MethodReturnKind::promise) << m.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"exitApp", "getInfo", "getAppLanguage", "getLaunchUrl", "getState",
                                               "minimizeApp", "toggleBackButtonHandler"}));
}

// An object without a url, or whose url is plain text rather than a parsed Url, gives an empty
// payload. Once a Url is present the payload has url, iosSourceApplication and iosOpenInPlace,
// with empty text for options that are missing, of another type, or not text, as with the in-place
// flag given as a Boolean.
TEST(AppUrlOpenData, PayloadTable) {
    auto url = *Url::parse("app://open/x");
    struct Case {
        const char* name;
        PlatformDictionary object;
        BridgeObject expected;
    } cases[] = {
        {"no url", {{"options", PlatformDictionary{}}}, {}},
        {"url as text", {{"url", std::string("app://open/x")}}, {}},
        {"no options", {{"url", url}}, {{"url", "app://open/x"}, {"iosSourceApplication", ""}, {"iosOpenInPlace", ""}}},
        {"options of another type", {{"url", url}, {"options", 5}},
         {{"url", "app://open/x"}, {"iosSourceApplication", ""}, {"iosOpenInPlace", ""}}},
        {"source text, in-place Boolean",
         {{"url", url},
          {"options", PlatformDictionary{{UIApplicationOpenURLOptionsSourceApplicationKey, std::string("com.mail")},
                                         {UIApplicationOpenURLOptionsOpenInPlaceKey, true}}}},
         {{"url", "app://open/x"}, {"iosSourceApplication", "com.mail"}, {"iosOpenInPlace", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(AppPlugin::appUrlOpenData(c.object), c.expected) << c.name;
}

// Both notification names give appUrlOpen with identical payloads. A post whose object is not a
// dictionary, and a post with no object, give nothing, so exactly two events are expected.
TEST_F(AppPluginTest, UrlNotificationsBecomeAppUrlOpen) {
    auto url = *Url::parse("app://a");
    PlatformDictionary object{
        {"url", url}, {"options", PlatformDictionary{{UIApplicationOpenURLOptionsSourceApplicationKey, std::string("s")}}}};
    NotificationCenter::defaultCenter().post(hostUrlOpened, object);
    NotificationCenter::defaultCenter().post(hostUniversalLinkOpened, object);
    NotificationCenter::defaultCenter().post(hostUrlOpened, std::string("not a dictionary"));
    NotificationCenter::defaultCenter().post(hostUrlOpened);
    EXPECT_EQ(host.channel->eventNames(), (std::vector<std::string>{"appUrlOpen", "appUrlOpen"}));
    auto sent = host.channel->sent();
    EXPECT_EQ(sent[0].data, AppPlugin::appUrlOpenData(object));
    EXPECT_EQ(sent[1].data, sent[0].data);
}

// Without a listener the URL event is held. A state transition drained meanwhile is not kept for
// later, and adding an appStateChange listener does not release the held URL; only the first
// appUrlOpen listener does.
TEST_F(AppPluginTest, UrlOpenBeforeAnyListenerWaitsForTheFirstOne) {
    host.events->removeAllListeners("App");
    NotificationCenter::defaultCenter().post(hostUrlOpened, PlatformDictionary{{"url", *Url::parse("app://early")}});
    Application::shared().transition(ApplicationState::inactive);
    clock.drain();
    EXPECT_TRUE(host.channel->sent().empty());
    host.events->addListener("App", "appStateChange");
    EXPECT_TRUE(host.channel->sent().empty());  // state events are not held back
    host.events->addListener("App", "appUrlOpen");
    ASSERT_EQ(host.channel->eventNames(), std::vector<std::string>{"appUrlOpen"});
    EXPECT_EQ(host.channel->sent()[0].data.at("url"), BridgeValue("app://early"));
}

// State events are sent only when the clock drains, not during the transition itself. Going active
// to background yields appStateChange then pause, and coming back yields resume then
// appStateChange, with isActive false and then true.
TEST_F(AppPluginTest, StateNotificationsArriveOnTheMainQueue) {
    Application::shared().transition(ApplicationState::background);
    EXPECT_TRUE(host.channel->eventNames().empty());
    clock.drain();
    Application::shared().transition(ApplicationState::active);
    clock.drain();
    EXPECT_EQ(host.channel->eventNames(), (std::vector<std::string>{"appStateChange", "pause", "resume", "appStateChange"}));
    auto sent = host.channel->sent();
    EXPECT_EQ(sent[0].data.at("isActive"), BridgeValue(false));
    EXPECT_EQ(sent[3].data.at("isActive"), BridgeValue(true));
}

// Destroying the plugin removes its observers: the URL and resign-active observer counts drop to
// zero, and later posts send nothing.
TEST_F(AppPluginTest, ObserversEndWithThePlugin) {
    plugin.reset();
    Application::shared().transition(ApplicationState::inactive);
    NotificationCenter::defaultCenter().post(hostUrlOpened, PlatformDictionary{{"url", *Url::parse("app://a")}});
    clock.drain();
    EXPECT_TRUE(host.channel->sent().empty());
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(hostUrlOpened), 0u);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIApplicationWillResignActiveNotification), 0u);
}

// A bundle with no info dictionary makes getInfo reject. Once a dictionary exists, missing keys
// become empty text, and the non-text build number 12 does too, so only id and version carry
// values.
TEST_F(AppPluginTest, GetInfoReadsTheBundle) {
    auto bundle = std::make_shared<Bundle>("/nonexistent");
    Bundle::setMain(bundle);
    auto missing = answer(&AppPlugin::getInfo);
    EXPECT_EQ(missing.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(missing.message, "Unable to get App Info");

    bundle->setInfoDictionary(BridgeObject{{"CFBundleIdentifier", "a.b"}, {"CFBundleVersion", 12}, {"CFBundleShortVersionString", "2.0"}});
    auto info = answer(&AppPlugin::getInfo);
    EXPECT_EQ(*info.data, (BridgeObject{{"name", ""}, {"id", "a.b"}, {"build", ""}, {"version", "2.0"}}));
}

TEST_F(AppPluginTest, LanguageLaunchUrlAndState) {
    auto bundle = std::make_shared<Bundle>("/nonexistent");
    bundle->setInfoDictionary(BridgeObject{{"CFBundleLocalizations", BridgeArray{}}});
    Bundle::setMain(bundle);
    // An empty localisation list resolves with a null value rather than rejecting.
    EXPECT_EQ(answer(&AppPlugin::getAppLanguage).data->at("value"), BridgeValue());
    // The bundle's localisation that the user's languages pick.
    bundle->setInfoDictionary(BridgeObject{{"CFBundleLocalizations", BridgeArray{"de", "en"}}});
    // With de and en available, en-US picks en and de-AT picks de, so the region part does not
    // block a match.
    Locale::setPreferredLanguages({"en-US"});
    EXPECT_EQ(answer(&AppPlugin::getAppLanguage).data->at("value"), BridgeValue("en"));
    Locale::setPreferredLanguages({"de-AT"});
    EXPECT_EQ(answer(&AppPlugin::getAppLanguage).data->at("value"), BridgeValue("de"));
    // Restores the preferred languages after the language cases.
    Locale::setPreferredLanguages({"en-US"});

    // Until the relay has seen an opened URL, getLaunchUrl resolves with no data at all.
    EXPECT_FALSE(answer(&AppPlugin::getLaunchUrl).data);
    Application application;
    // Opening a URL through the shared relay, even with a separate Application object, is enough
    // for getLaunchUrl to report it.
    AppOpenRelay::shared()->openUrl(application, *Url::parse("app://launch"), {});
    EXPECT_EQ(answer(&AppPlugin::getLaunchUrl).data->at("url"), BridgeValue("app://launch"));

    // Only active reports isActive true; inactive and background both report false.
    for (auto [state, active] : {std::pair{ApplicationState::active, true}, std::pair{ApplicationState::inactive, false},
                                 std::pair{ApplicationState::background, false}}) {
        Application::shared().resetState(state);
        EXPECT_EQ(answer(&AppPlugin::getState).data->at("isActive"), BridgeValue(active));
    }
}

// These three methods answer unimplemented at once, without the clock being drained, and send no
// event.
TEST_F(AppPluginTest, UnimplementedMethodsSayNothingMore) {
    for (auto method : {&AppPlugin::exitApp, &AppPlugin::minimizeApp, &AppPlugin::toggleBackButtonHandler}) {
        auto [call, sink] = host.makeCall("m");
        (plugin.get()->*method)(call);  // answered on the call thread
        auto unimplemented = sink->single();
        EXPECT_EQ(unimplemented.kind, BridgeCallAnswer::Kind::unimplemented);
        EXPECT_FALSE(unimplemented.data);
    }
    EXPECT_TRUE(host.channel->sent().empty());
}

}  // namespace
