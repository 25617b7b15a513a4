// The camera's capture-library methods over the transport: their options'
// errors with the library's case numbers, and their results through the
// device's pickers (sim/imagePicker, sim/photoPicker) and the library's own
// screens (sim/screen).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "tests/e2e/CameraE2ESupport.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

using json = nlohmann::json;

class CameraCaptureE2E : public DeviceRootTest {
protected:
    CameraCaptureE2E() : DeviceRootTest("pellora-capture-e2e-") {}

    // Starts the program on the device root and authorises the camera before every test, so
    // capture methods can show their screens.
    void SetUp() override {
        DeviceRootTest::SetUp();
        startOnRoot();
        program_->call("sim/cameraAuthorisation", {{"camera", "authorized"}});
    }
    ProgramHarness& program() { return *program_; }
    json waitForPresented(const std::string& type) { return ::waitForPresented(*program_, type); }
    // The error's data code, or an empty string when the answer has none.
    std::string codeOf(const json& answer) { return answer["error"]["data"].value("code", ""); }
    // Writes the file under the device's home Documents folder and returns its path relative to
    // the device root, the form sim pickers and fileUrl take.
    std::string file(const std::string& name, const std::string& contents) const {
        std::filesystem::create_directories(root_ / "device/home/Documents");
        std::ofstream(root_ / "device/home/Documents" / name, std::ios::binary) << contents;
        return "home/Documents/" + name;
    }
    // The file URL of a file below the device root.
    std::string fileUrl(const std::string& path) const { return "file://" + (root_ / "device" / path).string(); }
};

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Four characters for each started group of three bytes: for 5 bytes, 4 * ((5 + 2) / 3) = 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock writes padded Base64 without line breaks, filling exactly that length.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    return text;
}

TEST_F(CameraCaptureE2E, OptionsTheLibraryCannotReadAreRejectedWithItsCaseNumber) {
    const struct {
        const char* method;
        json options;
        const char* code;
    } cases[] = {
        {"takePhoto", {{"quality", "best"}}, "QV-PLUG-CAMR-0004"},
        {"chooseFromGallery", {{"allowMultipleSelection", "yes"}}, "QV-PLUG-CAMR-0014"},
        {"editURIPhoto", {{"uri", 7}}, "QV-PLUG-CAMR-0006"},
        {"editPhoto", {{"inputImage", "data:image/png;base64,AAAA"}}, "QV-PLUG-CAMR-0006"},
        {"recordVideo", {{"duration", -5}}, "QV-PLUG-CAMR-0011"},
        {"playVideo", json::object(), "QV-PLUG-CAMR-0017"},
    };
    // Every case must fail with the plugin's -32000 error and its own case number in the data.
    for (const auto& c : cases) {
        const auto answer = program().call(std::string("Camera.") + c.method, c.options);
        EXPECT_EQ(answer["error"]["code"], -32000) << c.method;
        EXPECT_EQ(codeOf(answer), c.code) << c.method;
    }
    // Rejected options never bring up a screen, so nothing is left presented.
    EXPECT_EQ(presentedControllers(program()), json::array());
}

TEST_F(CameraCaptureE2E, ATakenPhotoComesBackAsAFileWithItsWebPath) {
    // Sent rather than called, because the answer only comes once the picker is finished.
    int id = program().send("Camera.takePhoto", {{"includeMetadata", true}, {"quality", 70}});
    EXPECT_EQ(waitForPresented("ImagePicker")["sourceType"], "camera");
    program().call("sim/imagePicker", {{"action", "finish"}, {"image", {{"width", 32}, {"height", 24}}}});
    const auto result = program().waitForAnswer(id)["result"];
    EXPECT_EQ(result["type"], "image");
    // The resolution comes from the size of the image the picker returned.
    EXPECT_EQ(result["metadata"]["resolution"], "32x24");
    // rfind at position 0 checks that the web path starts with the program's file prefix.
    EXPECT_EQ(result["webPath"].get<std::string>().rfind("pellora://localhost/_pellora_file_", 0), 0u);
    EXPECT_TRUE(result.contains("thumbnail"));

    id = program().send("Camera.takePhoto");
    waitForPresented("ImagePicker");
    program().call("sim/imagePicker", {{"action", "cancel"}});
    // Cancelling the picker rejects the call with its own case number.
    EXPECT_EQ(codeOf(program().waitForAnswer(id)), "QV-PLUG-CAMR-0003");
}

TEST_F(CameraCaptureE2E, GalleryPicksAndRecordedVideosAreFiles) {
    const auto data = encodeTestJpeg(blockImage(1, 1));
    const auto photo = file("p.jpg", std::string(data.begin(), data.end()));
    int id = program().send("Camera.chooseFromGallery", {{"allowMultipleSelection", true}});
    // Multiple selection shows a picker with a selection limit of 0.
    EXPECT_EQ(waitForPresented("PhotoPicker")["selectionLimit"], 0);
    // A file, and an image the picker makes up, as any library photo.
    program().call("sim/photoPicker", {{"action", "finish"}, {"images", {photo, {{"width", 3}, {"height", 3}}}}});
    const auto results = program().waitForAnswer(id)["result"]["results"];
    ASSERT_EQ(results.size(), 2u) << results;
    // The two picks are stored as separate files.
    EXPECT_NE(results[0]["uri"], results[1]["uri"]);

    const auto movie = file("movie.mov", "frames");
    id = program().send("Camera.recordVideo", {{"duration", 10}});
    // A video recording shows the camera picker limited to movies.
    EXPECT_EQ(waitForPresented("ImagePicker")["mediaTypes"], json{"public.movie"});
    program().call("sim/imagePicker", {{"action", "finish"}, {"video", movie}});
    const auto video = program().waitForAnswer(id)["result"];
    EXPECT_EQ(video["type"], "video");
    // The returned file keeps the recorded video's .mov extension.
    EXPECT_EQ(video["uri"].get<std::string>().substr(video["uri"].get<std::string>().size() - 4), ".mov");
    EXPECT_TRUE(video.contains("webPath"));
}

TEST_F(CameraCaptureE2E, TheEditorAndThePlayerAreEndedByTheUser) {
    EXPECT_TRUE(program().call("sim/screen").contains("error"));  // nothing shown

    const auto jpeg = encodeTestJpeg(blockImage(4, 2));
    // The editor is given the Base64 of a 4 by 2 JPEG.
    int id = program().send("Camera.editPhoto", {{"inputImage", base64(jpeg)}});
    EXPECT_EQ(waitForPresented("PhotoEditor")["actions"], (json{"rotate", "done", "cancel"}));
    // crop is not one of the editor's actions, so the simulator refuses it.
    EXPECT_TRUE(program().call("sim/screen", {{"action", "crop"}}).contains("error"));
    program().call("sim/screen", {{"action", "rotate"}});
    program().call("sim/screen", {{"action", "done"}});
    const auto edited = program().waitForAnswer(id)["result"];
    EXPECT_EQ(edited["outputImage"].get<std::string>().rfind("/9j/", 0), 0u) << edited;  // a JPEG

    const auto photo = file("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
    id = program().send("Camera.editURIPhoto", {{"uri", fileUrl(photo)}});
    waitForPresented("PhotoEditor");
    program().call("sim/screen", {{"action", "cancel"}});
    // Cancelling the editor gives the same case number as cancelling the picker.
    EXPECT_EQ(codeOf(program().waitForAnswer(id)), "QV-PLUG-CAMR-0003");

    const auto clip = file("clip.mp4", "frames");
    id = program().send("Camera.playVideo", {{"uri", fileUrl(clip)}});
    // The player offers only close and fail, and closing it resolves the call with an empty
    // object.
    EXPECT_EQ(waitForPresented("VideoPlayer")["actions"], (json{"close", "fail"}));
    program().call("sim/screen", {{"action", "close"}});
    EXPECT_EQ(program().waitForAnswer(id)["result"], json::object());

    id = program().send("Camera.playVideo", {{"uri", fileUrl(clip)}});
    waitForPresented("VideoPlayer");
    program().call("sim/screen", {{"action", "fail"}, {"detail", "decoder"}});
    // A failed playback rejects with the same case number as playVideo given no uri.
    EXPECT_EQ(codeOf(program().waitForAnswer(id)), "QV-PLUG-CAMR-0017");
    // Once every screen has ended, none remains presented.
    EXPECT_EQ(presentedControllers(program()), json::array());
}

}  // namespace
