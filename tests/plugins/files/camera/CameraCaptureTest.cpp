// The six methods the capture library answers: their options, their results
// and their errors, and the camera manager's end with the application.
#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoPicker.h"
#include "platform/ui/Application.h"
#include "plugins/files/camera/capture/CameraManager.h"
#include "plugins/files/camera/capture/CaptureScreens.h"
#include "tests/plugins/files/camera/CameraTestSupport.h"

namespace {

using Kind = BridgeCallAnswer::Kind;

class CameraCaptureTest : public CameraDeviceTest {
protected:
    void SetUp() override {
        CameraDeviceTest::SetUp();
        // Camera access is granted for every test, so screens appear unless a test changes the
        // status.
        camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    }
    std::shared_ptr<RecordingSink> start(const std::string& method, BridgeObject options = {}) {
        // Settling after the invoke lets queued main-queue work, such as presenting a screen or
        // sending a rejection, run before the test looks.
        auto sink = invoke(method, std::move(options));
        settle();
        return sink;
    }
    static std::string codeOf(const RecordingSink& sink) {
        // Fails the test unless the one answer is a rejection, and gives "" for a rejection
        // without a code.
        const auto answer = sink.single();
        EXPECT_EQ(answer.kind, Kind::rejected);
        return answer.code.value_or("");
    }
    static BridgeObject resultOf(const RecordingSink& sink) {
        const auto answer = sink.single();
        EXPECT_EQ(answer.kind, Kind::resolved) << answer.message;
        // An empty object when the answer had no data, so callers can still look up fields.
        return answer.data.value_or(BridgeObject{});
    }
    static std::filesystem::path fileOf(const BridgeObject& result) {
        // Turns the result's "uri" string into a decoded file path.
        return Url::parse(*result.at("uri").getString())->decodedPath();
    }
    // A 2 x 1 block image, which the editor later shows as 16 x 8, so each block is 8 pixels on a
    // side.
    std::string base64Jpeg() const { return base64Encode(encodeTestJpeg(blockImage(2, 1))); }
};

TEST_F(CameraCaptureTest, OptionsTheLibraryCannotDecodeAreRejectedWithTheirCaseNumber) {
    const struct {
        const char* method;
        BridgeObject options;
        const char* code;
    } cases[] = {
        {"takePhoto", {{"quality", "high"}}, "QV-PLUG-CAMR-0004"},
        {"takePhoto", {{"targetWidth", 12.5}}, "QV-PLUG-CAMR-0004"},
        {"chooseFromGallery", {{"limit", -1}}, "QV-PLUG-CAMR-0014"},
        {"chooseFromGallery", {{"mediaType", "gif"}}, "QV-PLUG-CAMR-0014"},
        {"editURIPhoto", {}, "QV-PLUG-CAMR-0006"},
        {"editPhoto", {}, "QV-PLUG-CAMR-0006"},
        {"editPhoto", {{"inputImage", 5}}, "QV-PLUG-CAMR-0006"},
        {"recordVideo", {{"duration", "long"}}, "QV-PLUG-CAMR-0011"},
        {"playVideo", {}, "QV-PLUG-CAMR-0017"},
    };
    for (const auto& c : cases) {
        auto sink = invoke(c.method, c.options);
        EXPECT_EQ(sink->count(), 0u) << c.method;  // the rejection waits for the main queue
        settle();
        EXPECT_EQ(codeOf(*sink), c.code) << c.method;
        // A rejected option never presents a screen.
        EXPECT_FALSE(host.viewController->presentedViewController()) << c.method;
    }
}

TEST_F(CameraCaptureTest, EditPhotoTakesPlainBase64OfAnImageOnly) {
    const auto base64 = base64Jpeg();
    // Four refused inputs: base64 behind a data URL prefix, base64 broken by a newline, valid
    // base64 of four bytes that are no image, and text that is not base64.
    for (const std::string& input : {"data:image/jpeg;base64," + base64, base64.substr(0, 20) + "\n" + base64.substr(20),
                                    base64Encode({1, 2, 3, 4}), std::string("not base64!")}) {
        auto sink = start("editPhoto", {{"inputImage", input}});
        EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0006");
        EXPECT_EQ(sink->single().message, "The image to edit is invalid");
    }
    auto sink = start("editPhoto", {{"inputImage", base64}});
    auto editor = shown<PhotoEditorViewController>();
    ASSERT_TRUE(editor);
    // 2 x 1 blocks at 8 pixels each give 16 x 8.
    EXPECT_EQ(editor->image().size(), (PixelSize{16, 8}));
    editor->done();
    settle();
    const auto result = resultOf(*sink);
    ASSERT_EQ(result.size(), 1u);  // only the edited image, inline
    auto jpeg = base64Decode(*result.at("outputImage").getString());
    // Finishing without any edit keeps the 16 x 8 size in the returned JPEG.
    EXPECT_EQ(decodeTestJpeg(*jpeg)->storedSize(), (PixelSize{16, 8}));
}

TEST_F(CameraCaptureTest, ATakenPhotoIsAFileWithItsWebPathAndExif) {
    auto sink = start("takePhoto", {{"quality", 80}, {"targetWidth", 8}, {"includeMetadata", true},
                                    {"cameraDirection", "front"}});
    auto picker = shown<ImagePickerController>();
    ASSERT_TRUE(picker);
    // The options reach the picker: it uses the camera as its source and the front camera.
    EXPECT_EQ(picker->settings().sourceType, ImagePickerSourceType::camera);
    EXPECT_EQ(picker->settings().cameraDevice, CameraDevicePosition::front);
    ImagePickerMediaInfo info;
    info.originalImage = blockImage(2, 2);  // 16 x 16
    info.mediaMetadata = BridgeObject{{"{Exif}", BridgeObject{{"DateTimeOriginal", "2024:05:06 07:08:09"}}}};
    picker->finish(info);
    settle();
    const auto result = resultOf(*sink);
    EXPECT_EQ(result.at("type"), BridgeValue("image"));
    EXPECT_EQ(result.at("saved"), BridgeValue(false));
    EXPECT_TRUE(result.at("thumbnail").isString());
    // webPath is the fixed local prefix followed by the path of the same file URL that "uri"
    // names.
    EXPECT_EQ(*result.at("webPath").getString(),
              "pellora://localhost/_pellora_file_" + Url::fileUrl(fileOf(result).string()).path());
    const auto& metadata = *result.at("metadata").getObject();
    EXPECT_EQ(metadata.at("format"), BridgeValue("jpeg"));
    // The 16 x 16 picture scaled to a targetWidth of 8 keeps its square shape, giving 8x8.
    EXPECT_EQ(metadata.at("resolution"), BridgeValue("8x8"));
    EXPECT_EQ(metadata.at("exif").getObject()->at("DateTimeOriginal"), BridgeValue("2024:05:06 07:08:09"));
    // The photo file is written to the container's temporary folder.
    EXPECT_EQ(fileOf(result).parent_path(), container->temporaryFolder());
}

TEST_F(CameraCaptureTest, TheLibrarysOwnFailuresCarryTheirNumbers) {
    auto sink = start("takePhoto");
    shown<ImagePickerController>()->cancel();
    settle();
    // Cancelling the picker rejects with 0003, the same code that a cancelled editor gives.
    EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0003");

    camera->setCameras({false, false, false});
    // With every camera flag false, takePhoto rejects with 0000 and shows no picker.
    EXPECT_EQ(codeOf(*start("takePhoto")), "QV-PLUG-CAMR-0000");
    camera->setCameras({true, true, true});
    camera->authorisation().setStatus(AVAuthorizationStatus::denied);
    // With access denied, recordVideo rejects with 0001.
    EXPECT_EQ(codeOf(*start("recordVideo")), "QV-PLUG-CAMR-0001");
}

TEST_F(CameraCaptureTest, NothingToPresentFromIsReportedNotLeftWaiting) {
    plugin = std::make_unique<PLRCameraPlugin>();  // no host, so no view controller
    const auto video = root / "clip.mp4";
    // A real video file, so playVideo can only fail on presenting and not on the missing-file
    // check that gives 0013.
    std::ofstream(video) << "clip";
    for (const auto& [method, options] : std::vector<std::pair<std::string, BridgeObject>>{
             {"takePhoto", {}},
             {"chooseFromGallery", {}},
             {"editPhoto", {{"inputImage", base64Jpeg()}}},
             {"playVideo", {{"uri", Url::fileUrl(video.string()).absoluteString()}}}}) {
        auto sink = start(method, options);
        EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0009") << method;
        EXPECT_EQ(sink->single().message, "The screen could not be shown") << method;
    }
}

TEST_F(CameraCaptureTest, GalleryPicksAreFilesOrAListOfThem) {
    auto sink = start("chooseFromGallery", {{"allowMultipleSelection", true}, {"limit", 2}});
    auto picker = shown<PhotoPickerViewController>();
    ASSERT_TRUE(picker);
    // The limit option becomes the picker's selection limit.
    EXPECT_EQ(picker->configuration().selectionLimit, 2);
    // A JPEG and a PNG; the PNG's file keeps its ".png" extension.
    picker->finish({{ItemProvider::withData(encodeTestJpeg(blockImage(1, 1))), std::nullopt},
                    {ItemProvider::withData(encodeTestPng(coordinateImage({3, 2}))), std::nullopt}});
    settle();
    const auto results = *resultOf(*sink).at("results").getArray();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) EXPECT_TRUE(result.getObject()->count("webPath"));
    EXPECT_EQ(fileOf(*results[1].getObject()).extension(), ".png");

    sink = start("chooseFromGallery");
    // With no options the limit is 1 and the answer is a single result.
    EXPECT_EQ(shown<PhotoPickerViewController>()->configuration().selectionLimit, 1);
    shown<PhotoPickerViewController>()->finish({{ItemProvider::withData(encodeTestJpeg(blockImage(1, 1))), std::nullopt}});
    settle();
    EXPECT_TRUE(resultOf(*sink).count("uri"));  // one result, not a list

    sink = start("chooseFromGallery");
    shown<PhotoPickerViewController>()->finish({{ItemProvider::failing({-1, "gone"}), std::nullopt}});
    settle();
    // An item provider that fails to load rejects the pick with 0015.
    EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0015");
}

TEST_F(CameraCaptureTest, APhotoFileIsEditedIntoANewFile) {
    const auto original = jpegFile("Documents-photo.jpg");  // 16 x 16
    // A URI for a system path rejects with 0013, the same code as a missing video file.
    EXPECT_EQ(codeOf(*start("editURIPhoto", {{"uri", "file:///etc/hostname"}})), "QV-PLUG-CAMR-0013");

    auto sink = start("editURIPhoto", {{"uri", Url::fileUrl(original.string()).absoluteString()}});
    auto editor = shown<PhotoEditorViewController>();
    ASSERT_TRUE(editor);
    editor->rotateClockwise();
    editor->done();
    settle();
    const auto result = resultOf(*sink);
    // The edit goes to a new file; the original path is not reused.
    EXPECT_NE(fileOf(result), original);
    EXPECT_TRUE(result.count("webPath"));

    sink = start("editURIPhoto", {{"uri", Url::fileUrl(original.string()).absoluteString()}});
    shown<PhotoEditorViewController>()->cancel();
    settle();
    EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0003");
}

TEST_F(CameraCaptureTest, ARecordedVideoIsCopiedIntoAFile) {
    const auto recording = root / "recording.mp4";
    // "not really a movie" is 18 bytes, the size reported for the copy below.
    std::ofstream(recording) << "not really a movie";
    auto sink = start("recordVideo", {{"duration", 15}, {"includeMetadata", true}});
    auto picker = shown<ImagePickerController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->settings().mediaTypes, std::vector<std::string>{kMovieTypeIdentifier});
    // recordVideo lets the picker take only movies and passes the duration of 15 on as the
    // maximum.
    EXPECT_EQ(picker->settings().videoMaximumDuration, 15);
    ImagePickerMediaInfo info;
    info.mediaType = kMovieTypeIdentifier;
    info.mediaUrl = Url::fileUrl(recording.string());
    picker->finish(info);
    settle();
    const auto result = resultOf(*sink);
    EXPECT_EQ(result.at("type"), BridgeValue("video"));
    EXPECT_EQ(fileOf(result).extension(), ".mp4");
    EXPECT_EQ(result.at("metadata").getObject()->at("size"), BridgeValue(18));
    EXPECT_FALSE(result.at("metadata").getObject()->count("exif"));  // no image to read it from
}

TEST_F(CameraCaptureTest, PlaybackResolvesWhenThePlayerCloses) {
    const auto video = root / "clip.mp4";
    std::ofstream(video) << "clip";
    const auto uri = Url::fileUrl(video.string()).absoluteString();
    auto sink = start("playVideo", {{"uri", uri}});
    auto player = shown<VideoPlayerViewController>();
    ASSERT_TRUE(player);
    player->close();
    settle();
    // Closing the player resolves with an empty object.
    EXPECT_EQ(resultOf(*sink), BridgeObject{});

    sink = start("playVideo", {{"uri", uri}});
    shown<VideoPlayerViewController>()->fail("decoder");
    settle();
    // A player failure rejects with 0017, the same code as playVideo called without a uri.
    EXPECT_EQ(codeOf(*sink), "QV-PLUG-CAMR-0017");

    // A file that does not exist rejects with 0013 before any player is shown.
    EXPECT_EQ(codeOf(*start("playVideo", {{"uri", "file:///nowhere/clip.mp4"}})), "QV-PLUG-CAMR-0013");
}

TEST_F(CameraCaptureTest, ASecondTakePhotoTakesOverAndTheFirstIsRejected) {
    auto first = start("takePhoto");
    auto firstPicker = shown<ImagePickerController>();
    auto second = start("takePhoto");
    // The first call is rejected at once when the second one starts, and it presents its own new
    // picker.
    EXPECT_EQ(first->single().message, "Operation superseded by a newer call");
    auto secondPicker = shown<ImagePickerController>();
    EXPECT_NE(firstPicker, secondPicker);

    ImagePickerMediaInfo info;
    info.originalImage = blockImage(1, 1);
    firstPicker->finish(info);  // the first screen was ended: it reports nothing
    settle();
    // Finishing the ended first picker gives the second call no answer either.
    EXPECT_EQ(second->count(), 0u);
    secondPicker->finish(info);
    settle();
    EXPECT_EQ(resultOf(*second).at("type"), BridgeValue("image"));
    // The first call still holds only its one rejection.
    EXPECT_EQ(first->count(), 1u);
}

TEST_F(CameraCaptureTest, TheCameraManagerEndsItsCaptureWithTheApplication) {
    // load is needed before the termination notice has any effect on this plugin.
    plugin->load();
    auto sink = start("takePhoto");
    EXPECT_TRUE(shown<ImagePickerController>());
    // On termination the picker is dismissed and capture ends, while the pending call gets no
    // answer.
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    settle();
    EXPECT_FALSE(host.viewController->presentedViewController());
    EXPECT_FALSE(plugin->cameraManager().isCapturing());
    EXPECT_EQ(sink->count(), 0u);

    // Without any capture before, the manager is made then.
    auto fresh = std::make_unique<PLRCameraPlugin>(host.host.get(), "PLRCameraPlugin", "Camera");
    fresh->load();
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    EXPECT_FALSE(fresh->cameraManager().isCapturing());
    fresh.reset();
    plugin.reset();
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);  // no observer is left
    // Destroying both plugins takes away their observers, so the final notice reaches no one and
    // the count is zero.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(UIApplicationWillTerminateNotification), 0u);
}

}  // namespace
