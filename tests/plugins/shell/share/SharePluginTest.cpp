/*
 * Tests the share plugin in two ways: which activity items a call's options turn into, and how a
 * share call is presented and answered. SharePluginTest runs calls through a TestHost and drains
 * the manual clock so the work the plugin queues on the main queue runs. It then looks at what the
 * host view controller presents; answers land in a RecordingSink, and
 * ActivityViewController::finish stands in for the user closing the sheet. ShareItems makes a
 * per-process container under the temp folder and makes it current before calling
 * SharePlugin::activityItems, so file URLs are judged against that container's folders.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/foundation/AppContainer.h"
#include "plugins/shell/share/SharePlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

class SharePluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    // Held by pointer so a test can destroy the plugin while a share is still queued on the main
    // queue.
    std::unique_ptr<SharePlugin> plugin = std::make_unique<SharePlugin>(host.host.get(), "SharePlugin", "Share");

    // Drains after the call so the sheet is already presented when the test looks; a shown sheet
    // leaves the call pending, so the sink stays empty until finish() closes it.
    std::shared_ptr<RecordingSink> share(BridgeObject options) {
        auto [c, sink] = host.makeCall("share", std::move(options));
        plugin->share(c);
        clock.drain();
        return sink;
    }
    // Null when nothing is presented or when the presented controller is of another kind, so a
    // foreign screen reads as no sheet.
    std::shared_ptr<ActivityViewController> sheet() const {
        return std::dynamic_pointer_cast<ActivityViewController>(host.viewController->presentedViewController());
    }
};

// Turns an item into "text:" or "url:" plus its text so whole lists compare as strings; any item
// that is not a string is read as a Url.
std::string describe(const ActivityItem& item) {
    if (auto* text = std::get_if<std::string>(&item)) return "text:" + *text;
    return "url:" + std::get<Url>(item).absoluteString();
}

// Items are built for a device of the test's own, whose app folders decide
// which files may be shared.
class ShareItems : public ::testing::Test {
protected:
    // Removes a leftover root of an earlier run with the same process id, then creates the
    // container's folders. The link named system inside documents points at the system folder, so
    // a path through it is under documents by name but not in fact.
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("share-items-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::error_code error;
        // A fatal failure here skips the test body, and the container is then never made current.
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        std::filesystem::create_symlink(container->systemFolder(), container->documentsFolder() / "system");
        AppContainer::setCurrent(container);
    }
    // Clears the current container first, then deletes the tree SetUp built.
    void TearDown() override {
        AppContainer::setCurrent(nullptr);
        std::filesystem::remove_all(root);
    }
    std::string in(const std::filesystem::path& folder, const std::string& name) const {
        return "file://" + (folder / name).string();
    }

    std::filesystem::path root = std::filesystem::temp_directory_path() / ("share-items-" + std::to_string(::getpid()));
    // Built from root, which works only because root is declared above it and so is initialised
    // first.
    std::shared_ptr<AppContainer> container = std::make_shared<AppContainer>(root);
};

// Items come as text, then link, then files in array order; entries of the wrong type or that are
// no URLs are dropped without failing the call. In the everything case b, 7, "bad file", a gives
// url:b then url:a after text:look and the link. File URLs survive only inside the app's folders:
// the system folder, a path outside the container, a ../.. climb and the system link are all left
// out, and the same holds for a file given as url.
TEST_F(ShareItems, BuiltInOrderTextLinkFiles) {
    const std::string b = in(container->documentsFolder(), "b.pdf");
    const std::string a = in(container->temporaryFolder(), "a.png");
    const std::string shipped = in(container->bundleResourcesFolder(), "shipped.pdf");
    const std::string key = in(container->systemFolder(), "keychain/device.key");
    struct Case {
        const char* name;
        BridgeObject options;
        std::vector<std::string> items;
    } cases[] = {
        {"text", {{"text", "hello"}}, {"text:hello"}},
        {"empty text is still a text", {{"text", ""}}, {"text:"}},
        {"link", {{"url", "https://example.com/a"}}, {"url:https://example.com/a"}},
        {"invalid link only", {{"url", "not a link"}}, {}},
        {"title only", {{"title", "Subject"}}, {}},
        {"files of numbers", {{"files", BridgeArray{1, 2}}}, {}},
        {"files that are no URLs", {{"files", BridgeArray{"a b", "<x>"}}}, {}},
        {"files not an array", {{"files", b}}, {}},
        {"text of another type", {{"text", 5}}, {}},
        {"everything, files in order",
         {{"files", BridgeArray{b, 7, "bad file", a}}, {"url", "https://example.com"}, {"text", "look"}},
         {"text:look", "url:https://example.com", "url:" + b, "url:" + a}},
        {"a file of the bundle", {{"files", BridgeArray{shipped}}}, {"url:" + shipped}},
        {"files outside the app's folders are left out",
         {{"files", BridgeArray{key, b, "file:///etc/passwd", in(container->documentsFolder(), "../../system/vendor-id"),
                                in(container->documentsFolder(), "system/vendor-id")}}},
         {"url:" + b}},
        {"a link to a file outside", {{"url", key}, {"text", "t"}}, {"text:t"}},
        {"a file URL of another host", {{"url", "file://example.com/b.pdf"}}, {}},
        {"links of other schemes are left as they are", {{"url", "mailto:a@example.com"}}, {"url:mailto:a@example.com"}},
    };
    // No sink is given: only the items built from the options are compared.
    for (const auto& c : cases) {
        BridgeCall call("1", "share", c.options, nullptr);
        std::vector<std::string> items;
        for (const auto& item : SharePlugin::activityItems(call)) items.push_back(describe(item));
        EXPECT_EQ(items, c.items) << c.name;
    }
}

// Answered at once, with no drain.
TEST_F(SharePluginTest, CanShare) {
    auto [c, sink] = host.makeCall("canShare");
    plugin->canShare(c);
    EXPECT_EQ(sink->single().data, (BridgeObject{{"value", true}}));
}

// Each option set that yields no item is rejected synchronously with the same message; the final
// drain shows no sheet was queued either.
TEST_F(SharePluginTest, NothingToShareIsRejectedAtOnce) {
    for (BridgeObject options : {BridgeObject{}, BridgeObject{{"url", "not a link"}}, BridgeObject{{"title", "T"}},
                                 BridgeObject{{"files", BridgeArray{1}}}}) {
        auto [c, sink] = host.makeCall("share", options);
        plugin->share(c);  // no drain: answered on the call thread
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, "Must provide at least url, text or files");
    }
    clock.drain();
    EXPECT_FALSE(sheet());
}

// While the sheet is up the call stays unanswered. The popover anchors at a zero-size rect at the
// centre of a 390 by 844 view, 390/2 = 195 and 844/2 = 422, with no preferred size.
TEST_F(SharePluginTest, SheetShowsItemsAndSubjectCentred) {
    auto sink = share({{"text", "hi"}, {"title", "Subject line"}});
    EXPECT_EQ(sink->count(), 0u);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->activityItems().size(), 1u);
    EXPECT_EQ(sheet()->subject(), "Subject line");
    EXPECT_EQ(sheet()->popover().sourceRect, makeRect(195, 422, 0, 0));
    EXPECT_FALSE(sheet()->popover().preferredContentSize);
}

// An error rejects with its text even when completed is true; not completed rejects as canceled
// even after an activity was chosen; completed with no type resolves with an empty activityType.
// No case sets a code.
TEST_F(SharePluginTest, CompletionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> activityType;
        bool completed;
        std::optional<ActivityError> error;
        BridgeCallAnswer::Kind kind;
        std::string message;
        std::optional<BridgeObject> data;
        std::optional<std::string> errorText;
    } cases[] = {
        {"completed", "com.example.mail", true, std::nullopt, BridgeCallAnswer::Kind::resolved, "",
         BridgeObject{{"activityType", "com.example.mail"}}, std::nullopt},
        {"completed without a type", std::nullopt, true, std::nullopt, BridgeCallAnswer::Kind::resolved, "",
         BridgeObject{{"activityType", ""}}, std::nullopt},
        {"dismissed", std::nullopt, false, std::nullopt, BridgeCallAnswer::Kind::rejected, "Share canceled",
         std::nullopt, std::nullopt},
        {"dismissed after choosing", "com.example.mail", false, std::nullopt, BridgeCallAnswer::Kind::rejected,
         "Share canceled", std::nullopt, std::nullopt},
        {"error", std::nullopt, false, ActivityError{"disk full"}, BridgeCallAnswer::Kind::rejected,
         "Error sharing item", std::nullopt, "disk full"},
        {"error wins over completed", "x", true, ActivityError{"broken"}, BridgeCallAnswer::Kind::rejected,
         "Error sharing item", std::nullopt, "broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = share({{"text", "hi"}});
        ASSERT_TRUE(sheet());
        // Stands in for the user; the drain lets the dismissal run so the sheet is gone before the
        // answer is checked.
        sheet()->finish(c.activityType, c.completed, c.error);
        clock.drain();
        EXPECT_FALSE(sheet());
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.data, c.data);
        EXPECT_EQ(answer.error, c.errorText);
        EXPECT_FALSE(answer.code);
    }
}

// A second share while a sheet is shown is rejected and leaves the first sheet and its pending
// call alone. finish answers the first call with no drain, and once that sheet is gone a third
// share presents again.
TEST_F(SharePluginTest, SecondShareWhileTheFirstIsShown) {
    auto first = share({{"text", "one"}});
    auto firstSheet = sheet();
    auto second = share({{"text", "two"}});
    EXPECT_EQ(second->single().message, "Can't share while sharing is in progress");
    EXPECT_EQ(sheet(), firstSheet);
    EXPECT_EQ(first->count(), 0u);
    firstSheet->finish("com.example.copy", true);
    EXPECT_EQ(first->single().data, (BridgeObject{{"activityType", "com.example.copy"}}));
    // The sheet is gone: the next share is shown.
    share({{"text", "three"}});
    EXPECT_TRUE(sheet());
}

// Any presented controller, not only a share sheet, blocks sharing with the same message, and
// nothing is presented on top of it; once it is dismissed the sheet appears with its call pending.
TEST_F(SharePluginTest, AnyScreenOverTheHostRefusesTheShare) {
    auto other = std::make_shared<ViewController>();
    host.viewController->present(other, false);
    EXPECT_EQ(share({{"text", "x"}})->single().message, "Can't share while sharing is in progress");
    EXPECT_FALSE(other->presentedViewController());

    other->dismiss(false);
    auto sink = share({{"text", "y"}});
    EXPECT_TRUE(std::dynamic_pointer_cast<ActivityViewController>(host.viewController->presentedViewController()));
    EXPECT_EQ(sink->count(), 0u);
}

TEST_F(SharePluginTest, NoHostViewControllerOrNoPluginRejects) {
    // Built with nullptr where the view controller goes, so the share finds nothing to present
    // from.
    auto bare = std::make_shared<BridgeHost>(BridgeHost::Parts{host.events, nullptr, host.webView, {}, {}, {}});
    SharePlugin hostless(bare.get(), "SharePlugin", "Share");
    auto [c, sink] = host.makeCall("share", {{"text", "x"}});
    hostless.share(c);
    clock.drain();
    EXPECT_EQ(sink->single().message, "Unable to display the share sheet");

    auto [c2, sink2] = host.makeCall("share", {{"text", "x"}});
    plugin->share(c2);
    // The plugin is destroyed after the call but before the drain: the queued work still rejects
    // the call with the same message and presents nothing.
    plugin.reset();
    clock.drain();
    EXPECT_EQ(sink2->single().message, "Unable to display the share sheet");
    EXPECT_FALSE(sheet());
}

}  // namespace
