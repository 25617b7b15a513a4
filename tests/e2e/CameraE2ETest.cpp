// The camera's photo flow and permissions over the transport, the device
// driven with its sim/ methods as a test of the web application would.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/CameraE2ESupport.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

using json = nlohmann::json;

// The Info.json a bundle gets by default, with all three usage keys; the missing-key test passes
// its own copy without NSPhotoLibraryAddUsageDescription.
const json kUsageKeys{{"NSPhotoLibraryAddUsageDescription", "Save your photos"},
                      {"NSPhotoLibraryUsageDescription", "Pick your photos"},
                      {"NSCameraUsageDescription", "Take photos"}};

// Each test gets its own root from DeviceRootTest, and the simulated device lives in its "device"
// folder; the sim/ paths in the calls below are relative to that folder.
class CameraE2E : public DeviceRootTest {
protected:
    CameraE2E() : DeviceRootTest("pellora-camera-e2e-") {}

    // Must run before any call: Info.json has to be in the bundle when the program starts.
    ProgramHarness& start(const json& info = kUsageKeys) {
        // std::ofstream does not create folders, so the bundle folder is made first.
        std::filesystem::create_directories(device() / "bundle");
        std::ofstream(device() / "bundle/Info.json") << info.dump();
        return startOnRoot();
    }
    std::filesystem::path device() const { return root_ / "device"; }
    // A JPEG below the device root, with EXIF; its path relative to the root.
    std::string photoFile(const std::string& name, int columns = 2) const {
        std::filesystem::create_directories(device() / "home/Documents");
        // The two-column default comes out as the 16 x 8 asset that the limited-library test
        // expects, and its DateTimeOriginal is what getLimitedLibraryPhotos later reports.
        const auto data = withExif(encodeTestJpeg(blockImage(columns, 1)), {.orientation = 1, .dateTimeOriginal = "2023:01:02 03:04:05"});
        // Binary mode keeps the JPEG bytes unchanged.
        std::ofstream(device() / "home/Documents" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // Relative, because sim/photoPicker and sim/photoLibrary take paths below the root, and
        // sim/photoLibrary refuses one outside it.
        return "home/Documents/" + name;
    }

    // Hides the free function for fixture code and passes no matcher; the supersede test calls
    // ::waitForPresented itself to give one.
    json waitForPresented(const std::string& type) { return ::waitForPresented(*program_, type); }
    // The whole presented list, which callers expect to be empty.
    json nothingPresented() { return presentedControllers(*program_); }
};

TEST_F(CameraE2E, PermissionsFollowTheDeviceAndRequestsTakeTheScriptedAnswers) {
    auto& program = start();
    EXPECT_EQ(program.call("Camera.checkPermissions")["result"], (json{{"camera", "prompt"}, {"photos", "prompt"}}));
    // "answer" scripts what a later request will yield; it does not change the current state,
    // which stays "prompt" for both until a request is made.
    auto device = program.call("sim/cameraAuthorisation", {{"answer", {{"camera", "denied"}, {"photos", "limited"}}}})["result"];
    EXPECT_EQ(device["answer"], (json{{"camera", "denied"}, {"photos", "limited"}}));
    // Only photos is requested, so only the scripted photos answer is applied and camera stays
    // "prompt".
    EXPECT_EQ(program.call("Camera.requestPermissions", {{"permissions", {"photos"}}})["result"],
              (json{{"camera", "prompt"}, {"photos", "limited"}}));
    // With no list both kinds are requested, so camera now takes its scripted "denied".
    EXPECT_EQ(program.call("Camera.requestPermissions")["result"], (json{{"camera", "denied"}, {"photos", "limited"}}));
    device = program.call("sim/cameraAuthorisation")["result"];
    // Photos was requested by both calls and camera only by the second, so the counts are 2 and 1.
    EXPECT_EQ(device["requests"], (json{{"camera", 1}, {"photos", 2}}));

    // Set without "answer", the values become the current state; the plugin reports "authorized"
    // as "granted".
    program.call("sim/cameraAuthorisation", {{"camera", "authorized"}, {"photos", "denied"}});
    EXPECT_EQ(program.call("Camera.checkPermissions")["result"], (json{{"camera", "granted"}, {"photos", "denied"}}));
    // A bad request changes nothing.
    EXPECT_TRUE(program.call("sim/cameraAuthorisation", {{"camera", "limited"}, {"photos", "authorized"}}).contains("error"));
    // "limited" is refused for camera, and the valid photos value in the same request is not
    // applied either.
    EXPECT_EQ(program.call("sim/cameraAuthorisation")["result"]["photos"], "denied");
}

TEST_F(CameraE2E, AMissingUsageKeyIsRejectedBeforeAnythingIsShown) {
    auto& program = start({{"NSCameraUsageDescription", "Take photos"}});
    const auto answer = program.call("Camera.getPhoto", {{"source", "CAMERA"}});
    // Only the camera key is present, yet a CAMERA getPhoto is refused for the photo-library-add
    // key.
    EXPECT_EQ(answer["error"]["message"],
              "You are missing NSPhotoLibraryAddUsageDescription in your Info.plist file. Camera will not function without "
              "it. Learn more: https://pellora.app/docs/reference/bundle-keys/NSPhotoLibraryAddUsageDescription");
    EXPECT_TRUE(nothingPresented().empty());
}

TEST_F(CameraE2E, ThePromptLeadsToThePhotoPickerOrTheCameraOrACancel) {
    auto& program = start();
    const auto photo = photoFile("a.jpg");

    // send returns the request id without waiting, since no answer comes while the sheet waits for
    // the user.
    int id = program.send("Camera.getPhoto", {{"promptLabelHeader", "Your photo"}});
    auto sheet = waitForPresented("ActionSheet");
    EXPECT_EQ(sheet["title"], "Your photo");
    // Cancel has the "cancel" style and comes last.
    EXPECT_EQ(sheet["actions"], (json{{{"title", "From Photos"}, {"style", "default"}},
                                      {{"title", "Take Picture"}, {"style", "default"}},
                                      {{"title", "Cancel"}, {"style", "cancel"}}}));
    program.call("sim/actionSheet", {{"choice", "cancel"}});
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "User cancelled photos app");

    // Photos: the library prompt is answered "authorized", then the picker.
    id = program.send("Camera.getPhoto", {{"resultType", "dataUrl"}});
    waitForPresented("ActionSheet");
    // Photos are not yet authorized, so choosing Photos goes through the library prompt before the
    // picker is shown.
    program.call("sim/actionSheet", {{"choice", "photos"}});
    const auto picker = waitForPresented("PhotoPicker");
    // A single getPhoto allows one image, and images only.
    EXPECT_EQ(picker["selectionLimit"], 1);
    EXPECT_EQ(picker["filter"], "images");
    program.call("sim/photoPicker", {{"action", "finish"}, {"images", {photo}}});
    auto result = program.waitForAnswer(id)["result"];
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(result["dataUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
    EXPECT_EQ(result["saved"], false);

    // The camera, in the simulator.
    id = program.send("Camera.getPhoto");
    waitForPresented("ActionSheet");
    program.call("sim/actionSheet", {{"choice", "camera"}});
    // The device starts as a simulator, so the camera choice fails at once and no picker is left
    // on screen.
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "Camera not available while running in Simulator");
    EXPECT_NE(program.standardError().find("PLRCameraPlugin - Camera not available in simulator"), std::string::npos);
    EXPECT_TRUE(nothingPresented().empty());
}

TEST_F(CameraE2E, OnADeviceTheCameraTakesThePhotoAndMayBeMissing) {
    auto& program = start();
    // sim/device answers with the resulting state.
    EXPECT_EQ(program.call("sim/device", {{"simulator", false}})["result"]["simulator"], false);
    program.call("sim/cameraAvailable", {{"camera", false}});
    // Even off the simulator, a missing camera gives the same message.
    EXPECT_EQ(program.call("Camera.getPhoto", {{"source", "CAMERA"}})["error"]["message"],
              "Camera not available while running in Simulator");
    // Only front is switched off; the answer lists all three, with rear still true.
    EXPECT_EQ(program.call("sim/cameraAvailable", {{"camera", true}, {"front", false}})["result"],
              (json{{"camera", true}, {"front", false}, {"rear", true}}));

    int id = program.send("Camera.getPhoto",
                          {{"source", "CAMERA"}, {"direction", "FRONT"}, {"resultType", "uri"}, {"saveToGallery", true},
                           {"width", 20}});
    const auto picker = waitForPresented("ImagePicker");
    EXPECT_EQ(picker["sourceType"], "camera");
    // FRONT was asked for, but with no front camera the rear one is used.
    EXPECT_EQ(picker["cameraDevice"], "rear");  // no front camera
    // Stored 40 x 30 with orientation 6, so shown 30 x 40.
    program.call("sim/imagePicker", {{"action", "finish"},
                                     {"image", {{"width", 40}, {"height", 30}, {"orientation", 6}}},
                                     {"metadata", {{"Orientation", 6}, {"{Exif}", {{"DateTimeOriginal", "2024:05:06 07:08:09"}}}}}});
    const auto result = program.waitForAnswer(id)["result"];
    EXPECT_EQ(result["saved"], true);
    EXPECT_EQ(result["exif"]["DateTimeOriginal"], "2024:05:06 07:08:09");
    // With correctOrientation left at its default the image is turned upright, so the tag it
    // reports is 1.
    EXPECT_EQ(result["exif"]["Orientation"], 1);
    EXPECT_EQ(result["path"].get<std::string>().rfind("file://", 0), 0u);
    EXPECT_EQ(result["webPath"].get<std::string>().rfind("pellora://localhost/_pellora_file_", 0), 0u);
    // Upright 30 x 40 scaled to width 20 gives a height of 40 * 20 / 30 = 26.67, rounded to 27.
    EXPECT_EQ(program.call("sim/photoAlbum")["result"]["saved"], (json{{{"width", 20}, {"height", 27}}}));

    // Cancelled, and with nothing to hand over.
    id = program.send("Camera.getPhoto", {{"source", "CAMERA"}});
    waitForPresented("ImagePicker");
    program.call("sim/imagePicker", {{"action", "cancel"}});
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "User cancelled photos app");
    id = program.send("Camera.getPhoto", {{"source", "CAMERA"}});
    waitForPresented("ImagePicker");
    // A finish without an image answers with a processing error, not a cancel.
    program.call("sim/imagePicker", {{"action", "finish"}, {"image", nullptr}});
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "Error processing image");
}

// A generated photo stored 64 x 48 in EXIF orientation 6 (shown 48 x 64), from either picker: turned
// upright by default, or kept as stored with its tag.
TEST_F(CameraE2E, AGeneratedPhotoIsTurnedUprightOrKeepsItsOrientationTagFromEitherPicker) {
    auto& program = start();
    // CAMERA cases need a device; a simulator would refuse before any picker appears.
    program.call("sim/device", {{"simulator", false}});  // the camera's picker needs a device
    const json image{{"width", 64}, {"height", 48}, {"orientation", 6}};
    // stored is the encoded size: upright swaps 64 x 48 to 48 x 64 and drops the tag, while
    // as-stored keeps both.
    const struct {
        bool photoPicker;
        bool correctOrientation;
        std::pair<int, int> stored;  // width, height
        std::optional<int> tag;
    } cases[] = {{true, true, {48, 64}, std::nullopt},
                 {true, false, {64, 48}, 6},
                 {false, true, {48, 64}, std::nullopt},
                 {false, false, {64, 48}, 6}};
    // One program runs all four cases; each waits for its answer before the next is sent, so no
    // call supersedes another.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.photoPicker ? "photo picker" : "image picker") +
                     (c.correctOrientation ? ", upright" : ", as stored"));
        // PHOTOS and CAMERA sources skip the action sheet and open their picker directly.
        int id = program.send("Camera.getPhoto", {{"source", c.photoPicker ? "PHOTOS" : "CAMERA"},
                                                  {"resultType", "uri"},
                                                  {"correctOrientation", c.correctOrientation}});
        if (c.photoPicker) {
            waitForPresented("PhotoPicker");
            // Either picker takes a generated image (width, height, orientation) in place of a
            // file.
            program.call("sim/photoPicker", {{"action", "finish"}, {"images", json::array({image})}});
        } else {
            waitForPresented("ImagePicker");
            program.call("sim/imagePicker", {{"action", "finish"}, {"image", image}});
        }
        const auto path = program.waitForAnswer(id)["result"]["path"].get<std::string>();
        // ASSERT returns from the test body, so a case without a file path also skips the cases
        // after it.
        ASSERT_EQ(path.rfind("file://", 0), 0u) << path;
        const auto content = fileContent(path.substr(std::string("file://").size()));
        const Bytes jpeg(content.begin(), content.end());
        const auto decoded = decodeTestJpeg(jpeg);
        ASSERT_TRUE(decoded);
        // storedSize is the size as encoded, before any EXIF orientation is applied.
        EXPECT_EQ(std::pair(decoded->storedSize().width, decoded->storedSize().height), c.stored);
        // A missing Orientation tag reads as nullopt, which the upright cases expect.
        EXPECT_EQ(readExifIndependently(jpeg).orientation, c.tag);
    }
}

TEST_F(CameraE2E, PickedPhotosAreAListAndOneFailedLoadFailsThePick) {
    auto& program = start();
    const auto first = photoFile("1.jpg", 1);
    const auto second = photoFile("2.jpg", 3);
    // Authorized in advance, so pickImages shows the picker without a prompt.
    program.call("sim/cameraAuthorisation", {{"photos", "authorized"}});

    int id = program.send("Camera.pickImages", {{"limit", 2}});
    EXPECT_EQ(waitForPresented("PhotoPicker")["selectionLimit"], 2);
    // Three images exceed the limit of 2; the finish is refused and the picker stays up, so the
    // next finish is still accepted.
    EXPECT_TRUE(program.call("sim/photoPicker", {{"action", "finish"}, {"images", {first, second, first}}}).contains("error"));
    // A file and a generated 5 x 5 image can be mixed in one pick.
    program.call("sim/photoPicker", {{"action", "finish"}, {"images", {first, {{"width", 5}, {"height", 5}}}}});
    auto result = program.waitForAnswer(id)["result"];
    ASSERT_EQ(result["photos"].size(), 2u);
    EXPECT_EQ(result["photos"][0]["exif"], json::object());  // a file has no library metadata
    EXPECT_FALSE(result["photos"][0].contains("saved"));

    id = program.send("Camera.pickImages");
    waitForPresented("PhotoPicker");
    // "errors" lists the indexes that fail to load; failing index 1 alone fails the whole pick.
    program.call("sim/photoPicker", {{"action", "finish"}, {"images", {first, second, first}}, {"errors", {1}}});
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "Error loading image");

    id = program.send("Camera.pickImages");
    waitForPresented("PhotoPicker");
    program.call("sim/photoPicker", {{"action", "cancel"}});
    EXPECT_EQ(program.waitForAnswer(id)["error"]["message"], "User cancelled photos app");

    program.call("sim/cameraAuthorisation", {{"photos", "denied"}});
    // With photos denied the call fails at once, with no picker.
    EXPECT_EQ(program.call("Camera.pickImages")["error"]["message"], "User denied access to photos");
}

TEST_F(CameraE2E, TheLimitedLibraryGivesWhatTheUserShared) {
    auto& program = start();
    // "added" gives the new asset ids in the order the files were given.
    const auto library = program.call("sim/photoLibrary", {{"add", {photoFile("1.jpg"), photoFile("2.jpg")}}})["result"];
    ASSERT_EQ(library["added"].size(), 2u);
    const std::string first = library["added"][0];
    const std::string second = library["added"][1];
    EXPECT_EQ(library["assets"][0], (json{{"id", first}, {"width", 16}, {"height", 8}, {"selected", false}}));
    // A path to a file that does not exist is refused.
    EXPECT_TRUE(program.call("sim/photoLibrary", {{"add", {"home/Documents/none.jpg"}}}).contains("error"));

    program.call("sim/cameraAuthorisation", {{"photos", "authorized"}});
    // With full access there is no limited selection, so both limited calls answer with an empty
    // list.
    EXPECT_EQ(program.call("Camera.getLimitedLibraryPhotos")["result"], (json{{"photos", json::array()}}));
    EXPECT_EQ(program.call("Camera.pickLimitedLibraryPhotos")["result"], (json{{"photos", json::array()}}));

    program.call("sim/cameraAuthorisation", {{"photos", "limited"}});
    program.call("sim/photoLibrary", {{"selected", {first}}});
    // Only the asset marked selected is returned.
    auto photos = program.call("Camera.getLimitedLibraryPhotos")["result"]["photos"];
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0]["exif"]["DateTimeOriginal"], "2023:01:02 03:04:05");

    int id = program.send("Camera.pickLimitedLibraryPhotos");
    waitForPresented("LimitedLibraryPicker");
    // Closing the limited picker with a new selection answers with both assets and stores that
    // selection in the library.
    program.call("sim/limitedPicker", {{"action", "close"}, {"selected", {first, second}}});
    EXPECT_EQ(program.waitForAnswer(id)["result"]["photos"].size(), 2u);
    EXPECT_EQ(program.call("sim/photoLibrary")["result"]["selected"], (json{first, second}));
}

TEST_F(CameraE2E, ANewerGetPhotoSupersedesTheOneOnScreen) {
    auto& program = start();
    int first = program.send("Camera.getPhoto");
    waitForPresented("ActionSheet");
    int second = program.send("Camera.getPhoto", {{"promptLabelHeader", "Again"}});
    EXPECT_EQ(program.waitForAnswer(first)["error"]["message"], "Operation superseded by a newer call");
    // The matcher waits past the first sheet, which may still be on top until the newer one
    // reaches the screen.
    EXPECT_EQ(::waitForPresented(program, "ActionSheet", [](const json& sheet) { return sheet["title"] == "Again"; })["title"],
              "Again");
    // A choice given as an index: 2 is the third action, Cancel.
    program.call("sim/actionSheet", {{"choice", 2}});
    EXPECT_EQ(program.waitForAnswer(second)["error"]["message"], "User cancelled photos app");
}

TEST_F(CameraE2E, SimulatorMethodsRefuseWhatIsNotOnScreenOrMalformed) {
    auto& program = start();
    // Nothing is on screen, so every picker method refuses, even a plain cancel.
    for (const char* method : {"sim/actionSheet", "sim/imagePicker", "sim/photoPicker", "sim/limitedPicker"})
        EXPECT_TRUE(program.call(method, {{"action", "cancel"}}).contains("error")) << method;
    // Values of the wrong JSON type are refused.
    EXPECT_TRUE(program.call("sim/cameraAvailable", {{"camera", "yes"}}).contains("error"));
    EXPECT_TRUE(program.call("sim/device", {{"simulator", 1}}).contains("error"));
    EXPECT_TRUE(program.call("sim/photoLibrary", {{"add", {"/etc/hostname"}}}).contains("error"));  // outside the root
    // A fresh album: nothing saved, no failure, nothing pending.
    EXPECT_EQ(program.call("sim/photoAlbum")["result"], (json{{"saved", json::array()}, {"failure", nullptr}, {"pending", 0}}));
}

}  // namespace
