// Screens of different calls over one another, over the transport: a call
// whose screen is covered by another's, or that leaves with the screen under
// it, is still answered, once, and every screen can be finished.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/CameraE2ESupport.h"
#include "tests/support/ProgramHarness.h"

namespace {

using json = nlohmann::json;

class ScreensE2E : public DeviceRootTest {
protected:
    ScreensE2E() : DeviceRootTest("pellora-screens-e2e-") {}

    // A fresh program on the test's device root.
    ProgramHarness& start() {
        program_.reset();
        std::filesystem::create_directories(device() / "bundle");
        std::ofstream(device() / "bundle/Info.json") << json{{"NSPhotoLibraryAddUsageDescription", "Save"},
                                                             {"NSPhotoLibraryUsageDescription", "Pick"},
                                                             {"NSCameraUsageDescription", "Take"}}
                                                            .dump();
        return startOnRoot();
    }
    std::filesystem::path device() const { return root_ / "device"; }
    std::vector<std::string> shownTypes() {
        std::vector<std::string> types;
        for (const auto& controller : presentedControllers(*program_)) types.push_back(controller["type"]);
        return types;
    }
    // Every call answered once (the runtime logs any second answer it drops),
    // nothing left on screen, and no presentation was refused.
    void expectNothingLeft() {
        program_->collect();
        EXPECT_TRUE(shownTypes().empty());
        EXPECT_EQ(program_->standardError().find("Attempt to present"), std::string::npos);
        EXPECT_EQ(program_->standardError().find("Dropped a second answer"), std::string::npos) << program_->standardError();
    }
};

// The limited picker, then the photo picker over it; finished top first or bottom first.
TEST_F(ScreensE2E, APhotoPickerOverTheLimitedPickerLeavesBothAnswerable) {
    for (const bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst ? "photo picker first" : "limited picker first");
        auto& program = start();
        program.call("sim/cameraAuthorisation", {{"photos", "limited"}});
        int limited = program.send("Camera.pickLimitedLibraryPhotos");
        waitForPresented(program, "LimitedLibraryPicker");
        int photo = program.send("Camera.getPhoto", {{"source", "PHOTOS"}});
        EXPECT_EQ(program.waitForAnswer(limited)["error"]["message"], "Operation superseded by a newer call");
        waitForPresented(program, "PhotoPicker");
        EXPECT_EQ(shownTypes(), (std::vector<std::string>{"LimitedLibraryPicker", "PhotoPicker"}));

        if (topFirst) {
            program.call("sim/photoPicker", {{"action", "finish"}, {"images", {{{"width", 4}, {"height", 4}}}}});
            EXPECT_TRUE(program.waitForAnswer(photo)["result"].contains("base64String"));
            EXPECT_EQ(shownTypes(), std::vector<std::string>{"LimitedLibraryPicker"});
            EXPECT_TRUE(program.call("sim/limitedPicker", {{"action", "close"}}).contains("result"));
        } else {
            // The photo picker leaves with the screen under it: its call hears it was never finished.
            EXPECT_TRUE(program.call("sim/limitedPicker", {{"action", "close"}}).contains("result"));
            EXPECT_EQ(program.waitForAnswer(photo)["error"]["message"], "User cancelled photos app");
        }
        expectNothingLeft();
    }
}

// The camera picker, then a document preview over it; finished top first or bottom first.
TEST_F(ScreensE2E, APreviewOverTheCameraPickerLeavesBothAnswerable) {
    for (const bool previewFirst : {true, false}) {
        SCOPED_TRACE(previewFirst ? "preview first" : "camera picker first");
        auto& program = start();
        program.call("sim/device", {{"simulator", false}});
        int camera = program.send("Camera.getPhoto", {{"source", "CAMERA"}});
        waitForPresented(program, "ImagePicker");
        const auto document = device() / "home/Documents/report.pdf";
        std::ofstream(document) << "%PDF-1.4";
        int opened = program.send("FileOpener.open", {{"filePath", document.string()}});
        waitForPresented(program, "DocumentPreview");
        EXPECT_EQ(shownTypes(), (std::vector<std::string>{"ImagePicker", "DocumentPreview"}));

        if (previewFirst) {
            program.call("sim/preview", {{"action", "end"}});
            EXPECT_EQ(program.waitForAnswer(opened)["result"], json::object());
            EXPECT_EQ(shownTypes(), std::vector<std::string>{"ImagePicker"});
        }
        program.call("sim/imagePicker", {{"action", "finish"}, {"image", {{"width", 8}, {"height", 6}}}});
        EXPECT_TRUE(program.waitForAnswer(camera)["result"].contains("base64String"));
        // The preview left with the picker under it: its preview has ended.
        if (!previewFirst) {
            EXPECT_EQ(program.waitForAnswer(opened)["result"], json::object());
        }
        EXPECT_EQ(program.call("sim/preview")["result"]["shown"], false);
        expectNothingLeft();
    }
}

// While the privacy cover is up, a screen asked for waits under it, out of
// sight and out of reach; once the app is active again it comes up, and the
// user's answer on it is the call's answer.
TEST_F(ScreensE2E, AScreenAskedForUnderThePrivacyCoverComesUpOnceTheCoverGoes) {
    const struct {
        const char* name;
        const char* screen;
        const char* simulator;
        json finish;
    } rows[] = {
        {"a preview", "DocumentPreview", "sim/preview", {{"action", "end"}}},
        {"a photo", "PhotoPicker", "sim/photoPicker", {{"action", "finish"}, {"images", {{{"width", 4}, {"height", 4}}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& program = start();
        program.call("sim/cameraAuthorisation", {{"photos", "authorized"}});
        const auto document = device() / "home/Documents/report.pdf";
        std::ofstream(document) << "%PDF-1.4";

        program.call("sim/appState", {{"state", "inactive"}});
        const bool preview = std::string(row.screen) == "DocumentPreview";
        int id = preview ? program.send("FileOpener.open", {{"filePath", document.string()}})
                         : program.send("Camera.getPhoto", {{"source", "PHOTOS"}});
        // The sim/ method follows the call's presentation: it is held by then.
        EXPECT_EQ(program.call(row.simulator, row.finish)["error"]["message"],
                  std::string("The ") + row.screen +
                      " is not presented yet: it waits under the privacy cover until the app is active again");
        EXPECT_EQ(shownTypes(), std::vector<std::string>{"ViewController"});

        program.call("sim/appState", {{"state", "active"}});
        waitForPresented(program, row.screen);
        EXPECT_EQ(shownTypes(), std::vector<std::string>{row.screen});
        program.call(row.simulator, row.finish);
        auto answer = program.waitForAnswer(id);
        if (preview) EXPECT_EQ(answer["result"], json::object()) << answer;
        else EXPECT_TRUE(answer["result"].contains("base64String")) << answer;
        expectNothingLeft();
    }
}

// The privacy cover over the browser: closing the browser while the app is
// inactive leaves the cover up, and a screen asked for then still waits.
TEST_F(ScreensE2E, ThePrivacyCoverStaysWhenTheScreenUnderItCloses) {
    auto& program = start();
    ASSERT_TRUE(program.call("Browser.open", {{"url", "https://example.com/"}}).contains("result"));
    program.call("sim/appState", {{"state", "inactive"}});
    const auto browser = shownTypes().front();
    EXPECT_EQ(shownTypes(), (std::vector<std::string>{browser, "ViewController"}));

    EXPECT_TRUE(program.call("Browser.close").contains("result"));
    EXPECT_EQ(shownTypes(), std::vector<std::string>{"ViewController"});
    // The program is up by now, its Documents folder made.
    const auto document = device() / "home/Documents/report.pdf";
    std::ofstream(document) << "%PDF-1.4";
    int id = program.send("FileOpener.open", {{"filePath", document.string()}});
    EXPECT_EQ(program.call("sim/preview", {{"action", "end"}})["error"]["message"],
              "The DocumentPreview is not presented yet: it waits under the privacy cover until the app is active again");
    EXPECT_EQ(shownTypes(), std::vector<std::string>{"ViewController"});

    program.call("sim/appState", {{"state", "active"}});
    waitForPresented(program, "DocumentPreview");
    program.call("sim/preview", {{"action", "end"}});
    EXPECT_EQ(program.waitForAnswer(id)["result"], json::object());
    expectNothingLeft();
}

// A browser asked for under the privacy cover and closed before it came up:
// its open is refused once (the page was never displayed), the close answers,
// and nothing comes up when the app is active again.
TEST_F(ScreensE2E, ABrowserClosedWhileItWaitsUnderTheCoverRefusesItsOpen) {
    auto& program = start();
    program.call("sim/appState", {{"state", "inactive"}});
    int open = program.send("Browser.open", {{"url", "https://example.com/"}});
    EXPECT_EQ(program.call("Browser.close")["result"], json::object());
    EXPECT_EQ(rejection(program.waitForAnswer(open)), "Unable to display URL");

    program.call("sim/appState", {{"state", "active"}});
    EXPECT_EQ(program.call("sim/browser")["result"]["shown"], false);
    EXPECT_EQ(program.call("Browser.open", {{"url", "https://example.com/"}})["result"], json::object());
    EXPECT_EQ(program.call("Browser.close")["result"], json::object());
    expectNothingLeft();
}

// The open-in menu, and on a tablet without an anchor the share sheet, asked
// for under the privacy cover: its call is answered when it comes up, once.
TEST_F(ScreensE2E, AnOpenInMenuAskedForUnderThePrivacyCoverAnswersWhenItComesUp) {
    const struct {
        const char* idiom;
        const char* screen;
        const char* simulator;
        json finish;
    } rows[] = {
        {"phone", "OpenInMenu", "sim/openIn", {{"action", "dismiss"}}},
        {"pad", "ActivityView", "sim/share", {{"completed", false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        auto& program = start();
        program.call("sim/device", {{"idiom", row.idiom}});
        const auto document = device() / "home/Documents/report.pdf";
        std::ofstream(document) << "%PDF-1.4";

        program.call("sim/appState", {{"state", "inactive"}});
        int id = program.send("FileOpener.open", {{"filePath", document.string()}, {"openWithDefault", false}});
        EXPECT_EQ(program.call(row.simulator, row.finish)["error"]["message"],
                  std::string("The ") + row.screen +
                      " is not presented yet: it waits under the privacy cover until the app is active again");
        program.collect();
        EXPECT_FALSE(program.hasAnswer(id)) << "answered before it is on screen";

        program.call("sim/appState", {{"state", "active"}});
        waitForPresented(program, row.screen);
        EXPECT_EQ(program.waitForAnswer(id)["result"], json::object());
        EXPECT_TRUE(program.call(row.simulator, row.finish).contains("result"));
        expectNothingLeft();
    }
}

}  // namespace
