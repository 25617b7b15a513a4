/*
 * Tests the Browser bridge plugin, which presents an in-app browser view controller over the
 * host's view controller. Calls go through the fixture, which builds the plugin on a test host and
 * registers listeners for browserPageLoaded and browserFinished. It drains the manual clock after
 * each call, so queued presentation work completes before answers are checked. The tests cover URL
 * validation, the single-browser rule under sequential and concurrent opens, toolbar tint and
 * popover options, the finished event on each kind of dismissal, close, and the paths where
 * presentation cannot happen. A derived fixture swaps in a host controller that holds transitions,
 * so answers and events can be checked before and after an animated presentation or dismissal
 * completes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/BrowserViewController.h"
#include "plugins/shell/browser/BrowserPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// A host view controller whose presentations and dismissals complete only
// when the test says so, as animated ones do.
class DeferringHostController final : public WebHostViewController {
public:
    explicit DeferringHostController(std::shared_ptr<View> view) : WebHostViewController(std::move(view)) {
        // Holding transitions from construction makes every present or dismiss through this
        // controller wait for completeAll.
        holdTransitions(true);
    }
    void completeAll() { finishHeldTransitions(); }
};

class BrowserPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    std::unique_ptr<PLRBrowserPlugin> plugin;

    BrowserPluginTest() { makePlugin(host.host.get()); }

    // Replaces the plugin and adds the listeners again on host.events. The alternative BridgeHosts
    // built below share that events object.
    void makePlugin(BridgeHost* bridgeHost) {
        plugin = std::make_unique<PLRBrowserPlugin>(bridgeHost, "PLRBrowserPlugin", "Browser");
        for (const char* e : {"browserPageLoaded", "browserFinished"}) host.events->addListener("Browser", e);
    }

    // Returns the sink rather than its answer, so the deferred tests can check that nothing has
    // been answered yet.
    std::shared_ptr<RecordingSink> call(void (PLRBrowserPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [c, sink] = host.makeCall("m", std::move(options));
        (plugin.get()->*method)(c);
        clock.drain();
        return sink;
    }
    // The given url overrides any url already in the extra options.
    std::shared_ptr<RecordingSink> open(const std::string& url, BridgeObject more = {}) {
        more["url"] = url;
        return call(&PLRBrowserPlugin::open, std::move(more));
    }
    // Only a BrowserViewController presented directly on the host counts; anything else gives
    // null.
    std::shared_ptr<BrowserViewController> shown() const {
        return std::dynamic_pointer_cast<BrowserViewController>(host.viewController->presentedViewController());
    }
};

void expectResolved(const RecordingSink& sink) {
    auto answer = sink.single();
    // The message is printed on failure, so an unexpected rejection shows its reason.
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << answer.message;
}

void expectRejected(const RecordingSink& sink, const std::string& message) {
    auto answer = sink.single();
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(answer.message, message);
    // Rejections in these tests carry a message and never an error code.
    EXPECT_FALSE(answer.code);
}

TEST(BrowserPluginTable, PublishesItsNamesAndMethods) {
    PLRBrowserPlugin plugin;
    auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "PLRBrowserPlugin");
    EXPECT_EQ(exported.jsName, "Browser");
    ASSERT_EQ(exported.pluginMethods.size(), 2u);
    EXPECT_EQ(exported.pluginMethods[0].name, "open");
    EXPECT_EQ(exported.pluginMethods[1].name, "close");
}

// Only http and https URLs are presented, with the scheme matched case-insensitively, and full
// screen by default. A URL of another scheme, or one with no scheme, gets "Unable to display URL".
// Text with blanks, empty text and non-text values get "Must provide a valid URL to open".
TEST(BrowserSchemes, OnlyWebUrlsOpen) {
    struct Case {
        BridgeValue url;
        std::optional<std::string> rejection;  // none: opens
    } cases[] = {
        {"https://example.com/page", std::nullopt},
        {"HTTPS://EXAMPLE.COM/PAGE", std::nullopt},
        {"http://example.com", std::nullopt},
        {"file:///tmp/page.html", "Unable to display URL"},
        {"mailto:someone@example.com", "Unable to display URL"},
        {"example.com/page", "Unable to display URL"},
        {"has blanks in it", "Must provide a valid URL to open"},
        {"", "Must provide a valid URL to open"},
        {42, "Must provide a valid URL to open"},
        {nullptr, "Must provide a valid URL to open"},
    };
    for (const auto& c : cases) {
        // Each case gets its own clock, host and plugin, so a successful open never blocks the
        // next case.
        ManualClockScope clock;
        TestHost host;
        PLRBrowserPlugin plugin(host.host.get(), "PLRBrowserPlugin", "Browser");
        auto [call, sink] = host.makeCall("open", {{"url", c.url}});
        plugin.open(call);
        clock.drain();
        auto answer = sink->single();
        SCOPED_TRACE(c.url.isString() ? *c.url.getString() : "not a text");
        if (c.rejection) {
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
            EXPECT_EQ(answer.message, *c.rejection);
            EXPECT_FALSE(host.viewController->presentedViewController());
            // A rejected open must leave the implementation holding no controller, or later opens
            // would be refused.
            EXPECT_FALSE(plugin.implementation->viewController());
        } else {
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
            auto shown = std::dynamic_pointer_cast<BrowserViewController>(host.viewController->presentedViewController());
            ASSERT_TRUE(shown);
            // The shown URL keeps the text exactly as given, upper-case letters included.
            EXPECT_EQ(shown->url().absoluteString(), *c.url.getString());
            EXPECT_EQ(shown->modalPresentationStyle(), ModalPresentationStyle::fullScreen);
        }
    }
}

// While a browser is held, a second open is rejected and leaves the first controller and its URL
// in place.
TEST_F(BrowserPluginTest, SecondOpenWhileOneIsHeldIsRefused) {
    expectResolved(*open("https://first.example"));
    auto first = shown();
    expectRejected(*open("https://second.example"), "Unable to display URL");
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(plugin->implementation->viewController(), first);
    EXPECT_EQ(first->url().absoluteString(), "https://first.example");
}

// Eight threads call open at once. Exactly one resolves and every other call is rejected, so
// claiming the single browser slot cannot be raced.
TEST_F(BrowserPluginTest, ConcurrentOpensLetOnlyOneThrough) {
    std::vector<std::shared_ptr<RecordingSink>> sinks;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        auto [c, sink] = host.makeCall("open", {{"url", "https://example.com/" + std::to_string(i)}});
        sinks.push_back(sink);
        // The init-capture copies the call, because a structured binding cannot be captured by
        // name before C++20.
        threads.emplace_back([this, c = c] { plugin->open(c); });
    }
    // All threads are joined before the drain, so every open has made its claim before any queued
    // presentation runs.
    for (auto& t : threads) t.join();
    clock.drain();
    int resolved = 0;
    for (const auto& sink : sinks) {
        auto answer = sink->single();
        if (answer.kind == BridgeCallAnswer::Kind::resolved) ++resolved;
        else EXPECT_EQ(answer.message, "Unable to display URL");
    }
    EXPECT_EQ(resolved, 1);
}

TEST_F(BrowserPluginTest, ToolbarColourBecomesTheBarTint) {
    // A hex toolbarColor becomes the bar tint, #FF0000 giving red 1, green 0, blue 0 and alpha 1.
    expectResolved(*open("https://example.com", {{"toolbarColor", "#FF0000"}}));
    EXPECT_EQ(shown()->preferredBarTintColor(), (Color{1, 0, 0, 1}));
    // Done is pressed and drained so the first browser is released before the second open.
    shown()->pressDone();
    clock.drain();
    expectResolved(*open("https://example.com", {{"toolbarColor", "not a colour"}}));
    // Text that is not a colour leaves no tint rather than failing the open.
    EXPECT_FALSE(shown()->preferredBarTintColor());
}

// Each completed initial load emits browserPageLoaded, whether it failed or succeeded.
TEST_F(BrowserPluginTest, PageLoadedEvenWhenTheFirstLoadFails) {
    expectResolved(*open("https://example.com"));
    shown()->completeInitialLoad(false);
    shown()->completeInitialLoad(true);
    EXPECT_EQ(host.channel->eventNames(), (std::vector<std::string>{"browserPageLoaded", "browserPageLoaded"}));
}

// Done dismisses the browser, clears the held controller and emits browserFinished once, after
// which another open succeeds.
TEST_F(BrowserPluginTest, DonePressedFinishesAndAllowsTheNextOpen) {
    expectResolved(*open("https://example.com"));
    shown()->pressDone();
    clock.drain();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(plugin->implementation->viewController());
    EXPECT_EQ(host.channel->eventNames(), std::vector<std::string>{"browserFinished"});
    expectResolved(*open("https://example.com/again"));
}

// close is refused both before any open and after Done has already released the browser.
TEST_F(BrowserPluginTest, CloseWithNothingOpenIsRefused) {
    expectRejected(*call(&PLRBrowserPlugin::close), "No active window to close!");
    expectResolved(*open("https://example.com"));
    shown()->pressDone();
    clock.drain();
    expectRejected(*call(&PLRBrowserPlugin::close), "No active window to close!");
}

// Unlike Done, close dismisses without a browserFinished event, yet it still frees the slot.
TEST_F(BrowserPluginTest, CloseDismissesWithoutAnEventAndAllowsTheNextOpen) {
    expectResolved(*open("https://example.com"));
    expectResolved(*call(&PLRBrowserPlugin::close));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(host.channel->eventNames().empty());
    expectResolved(*open("https://example.com/next"));
}

// preferredContentSize is set only when width and height are both given as numbers; a missing
// side, or a height given as text, leaves it unset. Every case uses the same zero-size source rect
// and no arrow.
TEST_F(BrowserPluginTest, PopoverSizeRules) {
    struct Case {
        BridgeObject options;
        std::optional<Size> preferredSize;
    } cases[] = {
        {{{"presentationStyle", "popover"}, {"width", 400}}, std::nullopt},
        {{{"presentationStyle", "popover"}, {"height", 300}}, std::nullopt},
        {{{"presentationStyle", "popover"}, {"width", 400}, {"height", 300}}, Size{400, 300}},
        {{{"presentationStyle", "popover"}, {"width", 400.7}, {"height", "300"}}, std::nullopt},
    };
    for (auto& c : cases) {
        expectResolved(*open("https://example.com", c.options));
        auto controller = shown();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->modalPresentationStyle(), ModalPresentationStyle::popover);
        auto popover = controller->popover();
        EXPECT_EQ(popover.preferredContentSize, c.preferredSize);
        EXPECT_EQ(popover.sourceRect, makeRect(195, 422, 0, 0));
        EXPECT_TRUE(popover.permittedArrowDirectionsNone);
        // Closing after each case keeps the next open from being refused.
        expectResolved(*call(&PLRBrowserPlugin::close));
    }
}

// "Popover" with a capital letter is not recognised, so the browser falls back to full screen with
// no popover controller and ignores the size.
TEST_F(BrowserPluginTest, PresentationStyleIsComparedExactly) {
    expectResolved(*open("https://example.com", {{"presentationStyle", "Popover"}, {"width", 400}, {"height", 300}}));
    EXPECT_EQ(shown()->modalPresentationStyle(), ModalPresentationStyle::fullScreen);
    EXPECT_FALSE(shown()->popoverPresentationController());
    EXPECT_FALSE(shown()->popover().preferredContentSize);
}

// A tap outside the popover and an interactive swipe both count as dismissal. Each releases the
// controller and emits browserFinished.
TEST_F(BrowserPluginTest, PopoverDismissalsFinishTheBrowser) {
    for (bool tappedAway : {true, false}) {
        expectResolved(*open("https://example.com", {{"presentationStyle", "popover"}}));
        ASSERT_TRUE(tappedAway ? shown()->dismissPopover() : shown()->dismissInteractively());
        clock.drain();
        EXPECT_FALSE(plugin->implementation->viewController());
    }
    EXPECT_EQ(host.channel->eventNames(), (std::vector<std::string>{"browserFinished", "browserFinished"}));
}

// A full-screen browser refuses interactive dismissal, so it stays shown.
TEST_F(BrowserPluginTest, FullScreenBrowserCannotBeSwipedAway) {
    expectResolved(*open("https://example.com"));
    EXPECT_FALSE(shown()->dismissInteractively());
    EXPECT_TRUE(shown());
}

// The browser is presented on top of whatever the host already shows. close removes only the
// browser, leaving the other controller in place.
TEST_F(BrowserPluginTest, OpensOverWhatIsShownAndClosesOnlyItself) {
    auto other = std::make_shared<ViewController>();
    host.viewController->present(other, false);
    expectResolved(*open("https://example.com"));
    EXPECT_TRUE(std::dynamic_pointer_cast<BrowserViewController>(other->presentedViewController()));
    expectResolved(*call(&PLRBrowserPlugin::close));
    EXPECT_EQ(host.viewController->presentedViewController(), other);
    EXPECT_FALSE(other->presentedViewController());
}

// Dismissing the controller beneath the browser takes the browser with it. The plugin treats that
// as finishing: it emits browserFinished and frees the slot.
TEST_F(BrowserPluginTest, LeavingWithTheScreenUnderItFinishesTheBrowser) {
    auto other = std::make_shared<ViewController>();
    host.viewController->present(other, false);
    expectResolved(*open("https://example.com"));
    other->dismiss(false);
    clock.drain();
    EXPECT_EQ(host.channel->eventNames(), std::vector<std::string>{"browserFinished"});
    EXPECT_FALSE(plugin->implementation->viewController());
    expectResolved(*open("https://example.com"));
}

// While the host is mid-dismissal the presentation is refused. The open must reject and release
// the slot, so a new open succeeds once the held transition finishes.
TEST_F(BrowserPluginTest, ARefusedPresentationRejectsAndLetsGo) {
    auto leaving = std::make_shared<ViewController>();
    host.viewController->present(leaving, false);
    host.viewController->holdTransitions(true);
    leaving->dismiss(true);  // still leaving: nothing can be presented over the host yet
    expectRejected(*open("https://example.com"), "Unable to display URL");
    EXPECT_FALSE(plugin->implementation->viewController());
    host.viewController->finishHeldTransitions();
    host.viewController->holdTransitions(false);
    expectResolved(*open("https://example.com"));
}

// Without a host view controller, open rejects rather than leaving the call unanswered, and close
// finds nothing to close.
TEST_F(BrowserPluginTest, NoHostViewControllerRejectsInsteadOfHanging) {
    auto bare = std::make_shared<BridgeHost>(BridgeHost::Parts{host.events, nullptr, host.webView, {}, {}, {}});
    makePlugin(bare.get());
    expectRejected(*open("https://example.com"), "Unable to display URL");
    EXPECT_FALSE(plugin->implementation->viewController());
    expectRejected(*call(&PLRBrowserPlugin::close), "No active window to close!");
}

// If the plugin is destroyed after open but before the queued presentation runs, the call is still
// answered with a rejection and nothing is presented.
TEST_F(BrowserPluginTest, PluginGoneBeforePresentationRejects) {
    auto [c, sink] = host.makeCall("open", {{"url", "https://example.com"}});
    plugin->open(c);
    plugin.reset();
    clock.drain();
    expectRejected(*sink, "Unable to display URL");
    EXPECT_FALSE(host.viewController->presentedViewController());
}

// Members are initialised after the base fixture has built a plugin on the plain host. The
// constructor body then rebuilds it on a BridgeHost using the deferring controller, which shares
// the real host's view.
class DeferredBrowserTest : public BrowserPluginTest {
protected:
    std::shared_ptr<DeferringHostController> controller =
        std::make_shared<DeferringHostController>(host.viewController->view());
    std::shared_ptr<BridgeHost> deferringHost =
        std::make_shared<BridgeHost>(BridgeHost::Parts{host.events, controller, host.webView, {}, {}, {}});

    DeferredBrowserTest() { makePlugin(deferringHost.get()); }
};

// open answers only when the presentation completes, not when the clock drains.
TEST_F(DeferredBrowserTest, OpenAnswersWhenThePresentationCompletes) {
    auto sink = open("https://example.com");
    EXPECT_EQ(sink->count(), 0u);
    controller->completeAll();
    expectResolved(*sink);
}

// browserFinished follows the completed dismissal, not the press of Done.
TEST_F(DeferredBrowserTest, FinishedFollowsTheDismissal) {
    open("https://example.com");
    controller->completeAll();
    auto browser = std::dynamic_pointer_cast<BrowserViewController>(controller->presentedViewController());
    ASSERT_TRUE(browser);
    browser->pressDone();  // the browser's own dismissal
    clock.drain();
    EXPECT_TRUE(host.channel->eventNames().empty());  // still leaving
    controller->completeAll();
    clock.drain();
    EXPECT_EQ(host.channel->eventNames(), std::vector<std::string>{"browserFinished"});
}

// close answers and releases the controller only once the dismissal completes.
TEST_F(DeferredBrowserTest, CloseAnswersWhenTheDismissalCompletes) {
    open("https://example.com");
    controller->completeAll();
    auto sink = call(&PLRBrowserPlugin::close);
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_TRUE(plugin->implementation->viewController());
    controller->completeAll();
    expectResolved(*sink);
    EXPECT_FALSE(plugin->implementation->viewController());
}

}  // namespace
