// The file opener over the transport: the preview ended or failing, the
// open-in menu with or without an app, a tablet's anchor and share sheet,
// and which files of the device it shows at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// Each test gets a fresh program from the member harness, and the fixture adds helpers that read
// what is on screen.
class FileOpenerE2E : public ::testing::Test {
protected:
    // The device's folders exist once the program answers.
    void SetUp() override { EXPECT_EQ(program.call("sim/preview")["result"]["shown"], false); }
    std::string document(const std::string& name) {
        auto path = program.root() / "device/home/Documents" / name;
        std::ofstream(path) << "%PDF-1.4";
        return path.string();
    }
    // A rejected open takes the same call queue and main queue as the opens
    // before it: once it is answered, they have all been presented.
    void settle() {
        // "%20" stands for a space only when it is read as a URL, so this plain path names no file
        // and is refused with code "9".
        EXPECT_EQ(program.call("FileOpener.open", {{"filePath", "/no/such%20file.pdf"}})["error"]["data"]["code"], "9");
    }
    // What is presented over the host, bottom first.
    json presented() {
        auto state = program.call("sim/uiState")["result"];
        // "keyWindow" is an index into "windows"; only that window's presented list is returned.
        return state["windows"][state["keyWindow"].get<int>()]["presented"];
    }
    static void expectRejected(const json& answer, const std::string& message, const json& code) {
        EXPECT_EQ(answer["error"]["message"], message) << answer.dump();
        // A missing code reads as null, so passing json() as the code checks that the error
        // carries none.
        EXPECT_EQ(answer["error"]["data"].value("code", json()), code) << answer.dump();
    }

    ProgramHarness program;
};

TEST_F(FileOpenerE2E, PreviewAnswersWhenItEndsAndFailsWhenScripted) {
    expectRejected(program.call("FileOpener.open"), "Must provide a filePath", "2");
    auto path = document("report.pdf");
    // The open is sent and not awaited, because its answer comes only when the preview ends.
    int opened = program.send("FileOpener.open", {{"filePath", "file://" + path}});
    settle();
    auto shown = program.call("sim/preview")["result"];
    EXPECT_EQ(shown["shown"], true);
    EXPECT_EQ(shown["name"], "report.pdf");
    EXPECT_EQ(shown["uti"], "org.iana.application.pdf");
    EXPECT_EQ(shown["url"], "file://" + path);
    auto onScreen = presented();
    ASSERT_EQ(onScreen.size(), 1u);
    EXPECT_EQ(onScreen[0]["type"], "DocumentPreview");
    EXPECT_EQ(onScreen[0]["name"], "report.pdf");

    program.call("sim/preview", {{"action", "end"}});
    // Ending the preview is what answers the waiting open, with an empty object.
    EXPECT_EQ(program.waitForAnswer(opened)["result"], json::object());
    EXPECT_EQ(program.call("sim/preview")["result"]["shown"], false);
    EXPECT_EQ(program.call("sim/preview", {{"action", "end"}})["error"]["message"],
              "No document preview is on top of the screen");

    // "fail" arms a single failure: the next open is refused with code "8", and failNext then
    // reads false again.
    EXPECT_EQ(program.call("sim/preview", {{"action", "fail"}})["result"]["failNext"], true);
    expectRejected(program.call("FileOpener.open", {{"filePath", path}}), "Failed to open the file preview", "8");
    EXPECT_EQ(program.call("sim/preview")["result"]["failNext"], false);
}

TEST_F(FileOpenerE2E, NewerPreviewSupersedesTheWaitingCall) {
    int first = program.send("FileOpener.open", {{"filePath", document("first.pdf")}});
    int second = program.send("FileOpener.open", {{"filePath", document("second.pdf")}});
    // The first open is answered at once with a superseded error that has no code; its preview is
    // not taken down.
    expectRejected(program.waitForAnswer(first), "Operation superseded by a newer call", json());
    settle();
    // Ending removes the preview on top, which is the newer one; the older preview is still under
    // it.
    EXPECT_EQ(program.call("sim/preview", {{"action", "end"}})["result"]["name"], "second.pdf");
    EXPECT_EQ(program.waitForAnswer(second)["result"], json::object());
    EXPECT_EQ(program.call("sim/preview", {{"action", "end"}})["result"]["name"], "first.pdf");
    EXPECT_EQ(presented(), json::array());
}

TEST_F(FileOpenerE2E, OpenInWithOrWithoutAnAppAndOnATablet) {
    auto path = document("report.pdf");
    json openIn = {{"filePath", path}, {"openWithDefault", false}, {"chooserPosition", {{"x", 10}, {"y", 20}}}};
    EXPECT_EQ(program.call("FileOpener.open", openIn)["result"], json::object());
    auto menu = program.call("sim/openIn")["result"];
    EXPECT_EQ(menu["shown"], true);
    // On a phone the chooser position is ignored and the menu is anchored to the whole 390 by 844
    // view.
    EXPECT_EQ(menu["anchor"], json({0, 0, 390, 844}));  // a phone: the whole view
    EXPECT_EQ(presented()[0]["type"], "OpenInMenu");
    program.call("sim/openIn", {{"action", "dismiss"}});

    // With no app to open the file, the menu is not shown and the open is refused with code "8".
    EXPECT_EQ(program.call("sim/openIn", {{"available", false}})["result"]["available"], false);
    expectRejected(program.call("FileOpener.open", openIn), "Failed to open the file preview", "8");
    EXPECT_EQ(program.call("sim/openIn")["result"]["shown"], false);

    program.call("sim/openIn", {{"available", true}});
    program.call("sim/device", {{"idiom", "pad"}});
    EXPECT_EQ(program.call("FileOpener.open", openIn)["result"], json::object());
    // On a tablet the menu is anchored at the chooser position, with a zero size.
    EXPECT_EQ(program.call("sim/openIn")["result"]["anchor"], json({10, 20, 0, 0}));
    program.call("sim/openIn", {{"action", "dismiss"}});

    // A position with only "x" gives no anchor point, and on the tablet a share sheet holding the
    // file's URL is shown instead.
    openIn["chooserPosition"] = {{"x", 10}};
    EXPECT_EQ(program.call("FileOpener.open", openIn)["result"], json::object());
    auto sheet = presented();
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0]["type"], "ActivityView");
    EXPECT_EQ(sheet[0]["items"], json({{{"url", "file://" + path}}}));
    program.call("sim/share", {{"completed", false}});
    EXPECT_EQ(program.call("sim/share")["result"]["shown"], false);
}

TEST_F(FileOpenerE2E, OnlyFilesOfTheAppsFoldersAndTheBundleAreShown) {
    namespace fs = std::filesystem;
    const fs::path device = program.root() / "device";
    const fs::path key = device / "system/keychain/device.key";
    const auto put = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "%PDF-1.4";
    };
    // The device's own files, whether or not this run has made them yet.
    for (const fs::path& own : {key, device / "system/vendor-id"}) {
        if (!fs::exists(own)) put(own);
    }
    put(device / "home/Library/Caches/cached.pdf");
    put(device / "bundle/shipped.pdf");
    put(device / "outside.pdf");
    // The links place, inside the allowed folders, names that lead to the key file, to the
    // keychain folder and to a file outside home.
    fs::create_symlink(key, device / "home/Documents/key.pdf");
    fs::create_symlink(device / "system/keychain", device / "home/Documents/keys");
    fs::create_symlink(device / "outside.pdf", device / "home/tmp/outside.pdf");
    const std::string documents = (device / "home/Documents").string();

    const std::pair<std::string, std::string> shown[] = {
        {document("report.pdf"), "report.pdf"},
        {"file://" + (device / "home/Library/Caches/cached.pdf").string(), "cached.pdf"},
        {(device / "bundle/shipped.pdf").string(), "shipped.pdf"},
    };
    for (const auto& [path, name] : shown) {
        EXPECT_EQ(program.call("FileOpener.open", {{"filePath", path}, {"openWithDefault", false}})["result"], json::object())
            << path;
        // Dismissing returns the name of the menu it took down, and it leaves the screen empty for
        // the next path.
        EXPECT_EQ(program.call("sim/openIn", {{"action", "dismiss"}})["result"]["name"], name) << path;
    }
    const std::string refused[] = {
        key.string(),
        "file://" + key.string(),
        "file://localhost" + key.string(),
        (device / "system/vendor-id").string(),
        documents + "/../../system/keychain/device.key",
        "file://" + documents + "/%2E%2E/%2E%2E/system/keychain/device.key",
        documents + "/key.pdf",
        documents + "/keys/device.key",
        documents + "/keys/../vendor-id",
        (device / "outside.pdf").string(),
        (device / "home/tmp/outside.pdf").string(),
    };
    // Each path is tried on a phone and then on a tablet, both with the open-in menu and with the
    // default preview, and every try must fail with code "9".
    for (const bool pad : {false, true}) {
        if (pad) program.call("sim/device", {{"idiom", "pad"}});
        for (const std::string& path : refused) {
            json options = {{"filePath", path}, {"contentType", "application/octet-stream"}, {"openWithDefault", false}};
            expectRejected(program.call("FileOpener.open", options), "File does not exist", "9");
            options.erase("openWithDefault");
            expectRejected(program.call("FileOpener.open", options), "File does not exist", "9");
        }
    }
    // Nothing may be left on screen after all the refusals.
    EXPECT_EQ(presented(), json::array());
}

}  // namespace
