/*
 * Tests the file opener plugin's open call against a per-test app container below the temp folder,
 * a test host with a manual clock, and device and document-service doubles that each test can set.
 * Each test writes files below Documents, calls open through the host and drains the clock, so
 * work the plugin deferred has run before answers are checked. A preview holds its call until it
 * is closed, while the open-in menu and the share sheet answer as soon as they come up. A
 * rejection carries a message and a text code, or no code when a newer call supersedes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/values/BridgeJson.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/DocumentServices.h"
#include "plugins/files/fileopener/FileOpenerPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The type identifier the tests expect for a ".pdf" file and for a PDF content type given in any
// letter case.
constexpr const char* kPdfType = "org.iana.application.pdf";

class FileOpenerPluginTest : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs and separate tests out of each other's
    // folders; the folder is removed first in case an earlier run left it behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("fileopener-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        AppContainer::setCurrent(container);
        // Device and document services are process-wide, so they are reset here and again in
        // TearDown to keep one test's idiom, failure or availability setting from reaching the
        // next.
        Device::current().reset();
        DocumentServices::current().reset();
    }
    void TearDown() override {
        AppContainer::setCurrent(nullptr);
        Device::current().reset();
        DocumentServices::current().reset();
        fs::remove_all(root);
    }

    // A file below Documents; its path as text.
    std::string document(const std::string& name) const {
        // Parent folders are created so names with a subfolder, such as "a b/report.pdf", work;
        // the content is only a PDF header, since the checks rest on names and types.
        auto path = container->documentsFolder() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "%PDF-1.4";
        return path.string();
    }

    // The clock is drained right after open so that whatever the plugin queued on it has run
    // before the sink is read; the call is returned alongside its sink.
    std::pair<CallPtr, std::shared_ptr<RecordingSink>> open(BridgeObject options) {
        auto [call, sink] = host.makeCall("open", std::move(options));
        plugin->open(call);
        clock.drain();
        return {call, sink};
    }
    std::shared_ptr<RecordingSink> openPath(const std::string& path, BridgeObject more = {}) {
        more["filePath"] = path;
        return open(std::move(more)).second;
    }

    std::shared_ptr<ViewController> presented() const { return host.viewController->presentedViewController(); }
    // The preview may sit on top of another presented controller, so it is looked up at the top of
    // the chain, while the menu is only looked for directly on the host.
    std::shared_ptr<DocumentPreviewController> preview() const {
        return std::dynamic_pointer_cast<DocumentPreviewController>(topmostPresentedViewController(host.viewController));
    }
    std::shared_ptr<DocumentOpenInMenu> menu() const {
        return std::dynamic_pointer_cast<DocumentOpenInMenu>(presented());
    }

    // The code is optional because a call superseded by a newer one is rejected with no code at
    // all.
    static void expectRejected(const BridgeCallAnswer& answer, const std::string& message,
                               std::optional<std::string> code) {
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, message);
        EXPECT_EQ(answer.code, code);
    }
    // A resolve counts as empty whether it carries no data or an empty object.
    static void expectResolvedEmpty(const BridgeCallAnswer& answer) {
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_TRUE(!answer.data || answer.data->empty());
    }

    fs::path root;
    std::shared_ptr<AppContainer> container;
    ManualClockScope clock;
    TestHost host;
    std::unique_ptr<FileOpenerPlugin> plugin =
        std::make_unique<FileOpenerPlugin>(host.host.get(), "FileOpenerPlugin", "FileOpener");
};

// The call stays unanswered while the preview is up; its document URL is the file URL of the path,
// and closing it resolves the call once and leaves nothing presented.
TEST_F(FileOpenerPluginTest, PreviewShowsTheFileAndResolvesWhenItEnds) {
    auto path = document("report.pdf");
    auto sink = openPath(path);
    ASSERT_TRUE(preview());
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_EQ(preview()->document().url.absoluteString(), "file://" + path);
    EXPECT_EQ(preview()->document().uti, kPdfType);
    EXPECT_EQ(preview()->document().name, "report.pdf");
    ASSERT_TRUE(preview()->close());
    clock.drain();
    expectResolvedEmpty(sink->single());
    EXPECT_FALSE(presented());
}

// With a sheet already up, the preview is presented by the sheet, not by the host.
TEST_F(FileOpenerPluginTest, PreviewGoesOnTopButNotOnAControllerBeingDismissed) {
    auto sheet = std::make_shared<ViewController>();
    host.viewController->present(sheet, true);
    openPath(document("one.pdf"));
    EXPECT_EQ(preview()->presentingViewController(), sheet);
    preview()->close();
    clock.drain();

    // While the sheet leaves, the host under it still presents it: the preview is refused, not lost.
    host.viewController->holdTransitions(true);
    // Holding transitions keeps the sheet in its being-dismissed state, which is when the host
    // can't present anything new, so the open is rejected with code 8.
    sheet->dismiss(true);
    ASSERT_TRUE(sheet->isBeingDismissed());
    expectRejected(openPath(document("two.pdf"))->single(), "Failed to open the file preview", "8");
    // Only once the held transitions finish is the host free, and the retried preview is then
    // presented by the host itself.
    host.viewController->finishHeldTransitions();
    host.viewController->holdTransitions(false);
    auto sink = openPath(document("two.pdf"));
    ASSERT_TRUE(preview());
    EXPECT_EQ(preview()->presentingViewController(), host.viewController);
    EXPECT_EQ(preview()->document().name, "two.pdf");
    preview()->close();
    clock.drain();
    expectResolvedEmpty(sink->single());
}

TEST_F(FileOpenerPluginTest, RejectionsAndTheirCodes) {
    auto pdf = document("report.pdf");
    auto bare = document("README");
    auto odd = document("data.unheardofext");
    // This file exists but lies outside the container, so the plugin must report it as missing.
    auto outside = fs::temp_directory_path() / ("fileopener-outside-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(outside) << "x";
    // A file in the container's system folder exists too, yet is expected to be reported as
    // missing.
    const auto deviceOwn = container->systemFolder() / "vendor-id.pdf";
    std::ofstream(deviceOwn) << "x";
    struct Case {
        const char* name;
        BridgeObject options;
        std::string message;
        std::string code;
    } cases[] = {
        {"no filePath", {}, "Must provide a filePath", "2"},
        {"filePath of another type", {{"filePath", 7}}, "Must provide a filePath", "2"},
        {"missing file", {{"filePath", pdf + ".gone"}}, "File does not exist", "9"},
        {"missing file with a type", {{"filePath", bare + "x"}, {"contentType", "nonsense"}}, "File does not exist", "9"},
        {"file outside the device", {{"filePath", outside.string()}}, "File does not exist", "9"},
        {"the device's own file", {{"filePath", deviceOwn.string()}}, "File does not exist", "9"},
        {"escapes that are no URL", {{"filePath", pdf + "%zz"}}, "File does not exist", "9"},
        {"escaped URL of another scheme", {{"filePath", "https://example.com/a%20b.pdf"}}, "File does not exist", "9"},
        {"escaped NUL", {{"filePath", pdf + "%00.txt"}}, "File does not exist", "9"},
        {"no extension", {{"filePath", bare}},
         "Failed to determine the file type because extension is missing", "2"},
        {"no extension, empty type", {{"filePath", bare}, {"contentType", ""}},
         "Failed to determine the file type because extension is missing", "2"},
        {"unknown extension", {{"filePath", odd}}, "Failed to determine type of the file to open", "10"},
        {"unknown MIME type", {{"filePath", pdf}, {"contentType", "application/x-unheard-of"}},
         "Failed to determine type of the file to open", "10"},
    };
    // The existence check comes before any type check: a missing file with a nonsense content type
    // still gets code 9, and an empty content type counts as none, so a bare name still reports
    // the missing extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [call, sink] = open(c.options);
        expectRejected(sink->single(), c.message, c.code);
    }
    // No rejection may leave anything presented.
    EXPECT_FALSE(presented());
    fs::remove(outside);

    // A plugin built without a host rejects with code 1 even for a file that exists.
    FileOpenerPlugin orphan;
    auto [call, sink] = host.makeCall("open", {{"filePath", pdf}});
    orphan.open(call);
    expectRejected(sink->single(), "Internal error. Bridge not found!", "1");
}

TEST_F(FileOpenerPluginTest, PathFormsNameTheSameFile) {
    auto plain = document("a b/report.pdf");
    auto escaped = Url::fileUrl(plain).absoluteString();  // file:///.../a%20b/report.pdf
    document("file:/x.pdf");  // named below with "file://" inside: only a leading one is dropped
    for (const std::string& path : {plain, "file://" + plain, escaped, escaped.substr(7),
                                    container->documentsFolder().string() + "/file://x.pdf"}) {
        SCOPED_TRACE(path);
        auto sink = openPath(path);
        ASSERT_TRUE(preview());
        EXPECT_EQ(preview()->document().uti, kPdfType);
        preview()->close();
        clock.drain();
        expectResolvedEmpty(sink->single());
    }
}

// The content type is matched without regard to case; an empty, non-text or null type falls back
// to the extension, which is also matched without regard to case, as ".JPG" shows.
TEST_F(FileOpenerPluginTest, ContentTypeWinsOverTheExtension) {
    struct Case {
        std::string file;
        BridgeValue contentType;
        std::string uti;
    } cases[] = {
        {"README", "application/pdf", kPdfType},
        {"notes.txt", "APPLICATION/PDF", kPdfType},
        {"notes.txt", "", "org.iana.text.plain"},
        {"notes.txt", 5, "org.iana.text.plain"},
        {"PHOTO.JPG", BridgeValue(), "org.iana.image.jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto sink = openPath(document(c.file), {{"contentType", c.contentType}});
        ASSERT_TRUE(preview());
        EXPECT_EQ(preview()->document().uti, c.uti);
        preview()->close();
        clock.drain();
        expectResolvedEmpty(sink->single());
    }
}

TEST_F(FileOpenerPluginTest, PreviewWithoutHostViewOrThatFailsToShow) {
    auto path = document("report.pdf");
    // Only the next preview is made to fail, and that failure surfaces as code 8.
    DocumentServices::current().failNextPreview();
    expectRejected(openPath(path)->single(), "Failed to open the file preview", "8");

    // A host whose second part is null gives the plugin no view, so both open paths reject with
    // code 1 before anything is shown.
    BridgeHost bare(BridgeHost::Parts{host.events, nullptr, host.webView, {}, {}, {}});
    FileOpenerPlugin headless(&bare, "FileOpenerPlugin", "FileOpener");
    for (bool openWithDefault : {true, false}) {
        auto [call, sink] = host.makeCall("open", {{"filePath", path}, {"openWithDefault", openWithDefault}});
        headless.open(call);
        clock.drain();
        expectRejected(sink->single(), "Internal error. View not found!", "1");
    }
}

// On the default phone idiom, openWithDefault false shows the open-in menu anchored on a 390 x 844
// rect at the origin of the host view, even when a chooserPosition is given, and the call resolves
// before the menu is closed.
TEST_F(FileOpenerPluginTest, OpenInOnAPhoneCoversTheViewAndResolvesAtOnce) {
    auto path = document("report.pdf");
    for (BridgeObject more : {BridgeObject{{"openWithDefault", false}},
                              BridgeObject{{"openWithDefault", false}, {"chooserPosition", BridgeObject{{"x", 5}, {"y", 6}}}}}) {
        auto sink = openPath(path, more);
        expectResolvedEmpty(sink->single());
        ASSERT_TRUE(menu());
        EXPECT_EQ(menu()->popover().sourceRect, makeRect(0, 0, 390, 844));
        EXPECT_EQ(menu()->popover().sourceView.lock(), host.viewController->view());
        EXPECT_EQ(menu()->document().uti, kPdfType);
        menu()->close();
    }

    // With open-in unavailable, the call is rejected with code 8 and nothing is presented.
    DocumentServices::current().setOpenInAvailable(false);
    expectRejected(openPath(path, {{"openWithDefault", false}})->single(), "Failed to open the file preview", "8");
    EXPECT_FALSE(presented());
}

// Each coordinate is rounded to the nearest float: the largest float stays exact, 0.1 becomes the
// float nearest to it, 1e-50 underflows to 0, and 16777217, which is 2^24 + 1 and has no float,
// becomes 16777216.
TEST_F(FileOpenerPluginTest, TheChooserPositionIsReadAsTheNearestFloats) {
    Device::current().setIdiom(DeviceIdiom::pad);
    auto path = document("report.pdf");
    constexpr double largest = std::numeric_limits<float>::max();
    const struct {
        double x, y;
        Rect anchor;
    } rows[] = {
        {largest, -largest, makeRect(largest, -largest, 0, 0)},
        {0.1, 1e-50, makeRect(static_cast<double>(0.1f), 0, 0, 0)},
        {16777217, 3, makeRect(16777216, 3, 0, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        auto sink = openPath(path, {{"openWithDefault", false}, {"chooserPosition", BridgeObject{{"x", row.x}, {"y", row.y}}}});
        expectResolvedEmpty(sink->single());
        ASSERT_TRUE(menu());
        EXPECT_EQ(menu()->popover().sourceRect, row.anchor);
        menu()->close();
    }
}

// On a tablet, a position with two numbers anchors the menu on a zero-size rect at that point,
// fractions kept.
TEST_F(FileOpenerPluginTest, OpenInOnATabletAnchorsOnTheChooserPositionOrSharesTheFile) {
    Device::current().setIdiom(DeviceIdiom::pad);
    auto path = document("report.pdf");
    auto sink = openPath(path, {{"openWithDefault", false}, {"chooserPosition", BridgeObject{{"x", 100}, {"y", 200.5}}}});
    expectResolvedEmpty(sink->single());
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->popover().sourceRect, makeRect(100, 200.5, 0, 0));
    menu()->close();

    // A missing y, a text or boolean coordinate, a plain string, null, or a value beyond the float
    // range leaves no anchor, so the file is shared through an activity sheet instead.
    const BridgeValue withoutAnchor[] = {BridgeObject{{"x", 100}}, BridgeObject{{"x", 1}, {"y", "2"}},
                                         BridgeObject{{"x", true}, {"y", 2}}, "100,200", BridgeValue(),
                                         // beyond the float range: no number
                                         BridgeObject{{"x", 1e300}, {"y", 2}}, BridgeObject{{"x", 1}, {"y", -3.5e38}}};
    for (const auto& position : withoutAnchor) {
        SCOPED_TRACE(toJson(position).dump());
        auto shared = openPath(path, {{"openWithDefault", false}, {"chooserPosition", position}});
        expectResolvedEmpty(shared->single());
        auto sheet = std::dynamic_pointer_cast<ActivityViewController>(presented());
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->activityItems().size(), 1u);
        EXPECT_EQ(std::get<Url>(sheet->activityItems()[0]).absoluteString(), "file://" + path);
        // With no anchor, the sheet sits at 195, 422, half of the 390 x 844 rect the phone menu
        // used, with no arrow.
        EXPECT_EQ(sheet->popover().sourceRect, makeRect(195, 422, 0, 0));
        EXPECT_TRUE(sheet->popover().permittedArrowDirectionsNone);
        EXPECT_EQ(sheet->popover().sourceView.lock(), host.viewController->view());
        // Finishing the sheet and draining clears the screen, so each row starts with nothing
        // presented.
        sheet->finish(std::nullopt, false);
        clock.drain();
    }
}

TEST_F(FileOpenerPluginTest, ANewerPreviewSupersedesAndEachPreviewAnswersItsOwnCall) {
    auto first = openPath(document("first.pdf"));
    auto firstPreview = preview();
    ASSERT_TRUE(firstPreview);

    // A newer call that fails before presenting leaves the held call alone.
    expectRejected(openPath(document("first.pdf") + ".gone")->single(), "File does not exist", "9");
    EXPECT_EQ(first->count(), 0u);

    // A newer preview rejects the held call without a code and takes its place on screen.
    auto second = openPath(document("second.pdf"));
    expectRejected(first->single(), "Operation superseded by a newer call", std::nullopt);
    auto secondPreview = preview();
    ASSERT_NE(secondPreview, firstPreview);
    EXPECT_EQ(secondPreview->document().name, "second.pdf");

    ASSERT_TRUE(secondPreview->close());
    clock.drain();
    expectResolvedEmpty(second->single());
    // Closing the older preview afterwards must not answer either call a second time, so each sink
    // still holds exactly one answer.
    ASSERT_TRUE(firstPreview->close());  // the older preview's end answers nobody again
    clock.drain();
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 1u);
    EXPECT_FALSE(presented());
}

// Under a cover (the privacy screen's) the menu and the sheet wait; their
// call is answered when they come up, once, whatever happens to them later.
TEST_F(FileOpenerPluginTest, UnderACoverTheMenuAndTheSheetAnswerWhenTheyComeUp) {
    // The loop runs once on a phone, which uses the open-in menu, and once on a tablet, which uses
    // the share sheet.
    auto path = document("report.pdf");
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "the share sheet of a tablet" : "the open-in menu");
        Device::current().setIdiom(pad ? DeviceIdiom::pad : DeviceIdiom::phone);
        auto cover = std::make_shared<ViewController>();
        ASSERT_TRUE(host.viewController->present(cover, false));
        // From here on the cover keeps anything presented on it waiting, so the open neither shows
        // its controller nor answers the call.
        cover->setHoldsPresentations(true);
        auto sink = openPath(path, {{"openWithDefault", false}});
        EXPECT_EQ(sink->count(), 0u);
        ASSERT_EQ(cover->heldPresentations().size(), 1u);
        const auto held = cover->heldPresentations()[0];
        EXPECT_EQ(held->typeName(), pad ? "ActivityView" : "OpenInMenu");

        // Dismissing the cover lets the held controller come up on the host, and that is when the
        // call resolves.
        cover->dismiss(false);
        clock.drain();
        EXPECT_EQ(presented(), held);
        expectResolvedEmpty(sink->single());
        // Closed by the user, or gone with the screen below: nothing more to say.
        if (pad) std::static_pointer_cast<ActivityViewController>(held)->finish(std::nullopt, false);
        else host.viewController->dismiss(false);
        // Whether closed by the user or dismissed with the host's screen, the controller answers
        // nothing more.
        clock.drain();
        EXPECT_EQ(sink->count(), 1u);
        EXPECT_FALSE(presented());
    }
}

}  // namespace
