/*
 * Tests that the app delegate hands URL opens and user-activity continuations to the shared open
 * relay and returns its answers unchanged, that the relay's restoration list (or its absence)
 * reaches the caller's handler as given, and that the delegate keeps its window through the
 * resign-active and terminate calls. Each relay test installs a ScriptedRelay with
 * AppOpenRelay::setShared before making the delegate and clears it at the end, so no later test
 * reaches a relay left behind.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "platform/bridge/AppOpenRelay.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// A relay that answers as told and records what it was handed.
class ScriptedRelay : public AppOpenRelay {
public:
    // Returned by both openUrl and continueActivity, so one flag drives both delegate methods.
    bool answer = false;
    // Passed to the handler as it is: left empty, the handler receives std::nullopt.
    std::optional<std::vector<std::any>> restoring;
    bool callHandler = false;
    int opens = 0;

    bool openUrl(Application&, const Url&, const PlatformDictionary&) override {
        // Only openUrl counts here; continueActivity leaves opens alone, which is why the first
        // test expects 2 after two loop turns.
        ++opens;
        return answer;
    }
    bool continueActivity(Application&, const UserActivity&, RestorationHandler handler) override {
        // The handler is called only when callHandler is set, so the first test can pass an empty
        // handler without it being invoked.
        if (callHandler) handler(restoring);
        return answer;
    }
};

TEST(AppDelegate, ReturnsTheRelaysAnswersUnchanged) {
    auto relay = std::make_shared<ScriptedRelay>();
    AppOpenRelay::setShared(relay);
    AppDelegate delegate;
    Application& app = Application::shared();
    // The launch options carry a "url" entry, and launching is still expected to succeed.
    EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(app, {{"url", std::string("x")}}));
    for (bool answer : {false, true}) {
        relay->answer = answer;
        EXPECT_EQ(delegate.openURL(app, *Url::parse("any-scheme:x"), {}), answer);
        EXPECT_EQ(delegate.continueUserActivity(app, UserActivity{}, {}), answer);
    }
    // One openURL per answer value, two values, so two opens.
    EXPECT_EQ(relay->opens, 2);
    AppOpenRelay::setShared(nullptr);
}

TEST(AppDelegate, RestorationHandlerGetsTheListOrNothing) {
    auto relay = std::make_shared<ScriptedRelay>();
    relay->callHandler = true;
    AppOpenRelay::setShared(relay);
    AppDelegate delegate;
    // Starts with a value (an empty list) so the next check proves the handler really ran and
    // overwrote it with nothing; had it not run, received would still hold a value.
    std::optional<std::vector<std::any>> received{std::vector<std::any>{}};
    auto handler = [&](std::optional<std::vector<std::any>> objects) { received = std::move(objects); };

    delegate.continueUserActivity(Application::shared(), UserActivity{}, handler);
    EXPECT_FALSE(received.has_value());

    relay->restoring = std::vector<std::any>{std::string("first"), std::string("second")};
    delegate.continueUserActivity(Application::shared(), UserActivity{}, handler);
    ASSERT_TRUE(received);
    ASSERT_EQ(received->size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>((*received)[0]), "first");
    EXPECT_EQ(std::any_cast<std::string>((*received)[1]), "second");
    AppOpenRelay::setShared(nullptr);
}

TEST(AppDelegate, KeepsOnlyTheWindow) {
    AppDelegate delegate;
    EXPECT_EQ(delegate.window(), nullptr);
    auto window = std::make_shared<Window>();
    delegate.setWindow(window);
    delegate.applicationWillResignActive(Application::shared());
    delegate.applicationWillTerminate(Application::shared());
    // The window set before the lifecycle calls is the one still returned after them.
    EXPECT_EQ(delegate.window(), window);
}

}  // namespace
