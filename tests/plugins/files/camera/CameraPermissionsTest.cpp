// The camera's permission methods and the limited photo library.
#include <gtest/gtest.h>

#include "platform/photos/LimitedLibraryPicker.h"
#include "tests/plugins/files/camera/CameraTestSupport.h"

namespace {

// Builds on the shared camera fixture. answerOf runs a method to completion and expects it to
// resolve, and states builds the camera and photos object the permission methods answer with.
class CameraPermissionsTest : public CameraDeviceTest {
protected:
    // Settles before reading so that answers given after a prompt are included. A missing data
    // object becomes an empty object, so comparisons still run.
    BridgeObject answerOf(const std::string& method, BridgeObject options = {}) {
        auto sink = invoke(method, std::move(options));
        settle();
        const auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << answer.message;
        return answer.data.value_or(BridgeObject{});
    }
    static BridgeObject states(const char* camera, const char* photos) { return {{"camera", camera}, {"photos", photos}}; }
};

// notDetermined maps to prompt, restricted and denied both map to denied, and authorized maps to
// granted. Only the photos status has a limited state, which maps to limited.
TEST_F(CameraPermissionsTest, EachStatusHasItsState) {
    const struct {
        AVAuthorizationStatus camera;
        PHAuthorizationStatus photos;
        const char* cameraState;
        const char* photosState;
    } cases[] = {
        {AVAuthorizationStatus::notDetermined, PHAuthorizationStatus::notDetermined, "prompt", "prompt"},
        {AVAuthorizationStatus::restricted, PHAuthorizationStatus::restricted, "denied", "denied"},
        {AVAuthorizationStatus::denied, PHAuthorizationStatus::denied, "denied", "denied"},
        {AVAuthorizationStatus::authorized, PHAuthorizationStatus::authorized, "granted", "granted"},
        {AVAuthorizationStatus::authorized, PHAuthorizationStatus::limited, "granted", "limited"},
    };
    for (const auto& c : cases) {
        camera->authorisation().setStatus(c.camera);
        library->authorisation().setStatus(c.photos);
        // Answered at once, on the calling thread.
        auto sink = invoke("checkPermissions");
        // No settle is needed, since checkPermissions answers synchronously.
        EXPECT_EQ(sink->single().data, states(c.cameraState, c.photosState));
    }
}

// Each listed name is requested once per occurrence, so a repeat is asked again. An unknown name,
// an empty list, a non-text entry or a missing option asks for both permissions. The answer always
// reports both states.
TEST_F(CameraPermissionsTest, RequestsAskForWhatIsNamedAndAnswerBoth) {
    const struct {
        const char* name;
        BridgeObject options;
        std::size_t cameraRequests;
        std::size_t photoRequests;
    } cases[] = {
        {"photos only", {{"permissions", BridgeArray{"photos"}}}, 0, 1},
        {"camera only", {{"permissions", BridgeArray{"camera"}}}, 1, 0},
        {"a repeat is asked again", {{"permissions", BridgeArray{"photos", "photos", "camera"}}}, 1, 2},
        {"nothing known: both", {{"permissions", BridgeArray{"microphone"}}}, 1, 1},
        {"an empty list: both", {{"permissions", BridgeArray{}}}, 1, 1},
        {"not only texts: both", {{"permissions", BridgeArray{"photos", 3}}}, 1, 1},
        {"no option: both", {}, 1, 1},
    };
    // A fresh device and library for each case start the request counts at zero. They are set both
    // on the fixture and as the current and shared instances, so the plugin sees them.
    for (const auto& c : cases) {
        auto device = std::make_shared<CameraDevice>();
        auto photos = std::make_shared<PhotoLibrary>();
        camera = device;
        library = photos;
        CameraDevice::setCurrent(device);
        PhotoLibrary::setShared(photos);
        // These are what the prompts will answer: denied for the camera and limited for photos.
        device->authorisation().setAnswer(AVAuthorizationStatus::denied);
        photos->authorisation().setAnswer(PHAuthorizationStatus::limited);
        const auto answer = answerOf("requestPermissions", c.options);
        EXPECT_EQ(device->authorisation().requests(), c.cameraRequests) << c.name;
        EXPECT_EQ(photos->authorisation().requests(), c.photoRequests) << c.name;
        // A requested permission reports its prompt's answer. One left unrequested keeps the fresh
        // status, which reads as prompt.
        EXPECT_EQ(answer, states(c.cameraRequests ? "denied" : "prompt", c.photoRequests ? "limited" : "prompt")) << c.name;
    }
}

// A nullopt answer leaves the camera prompt waiting, so no answer arrives after settling. Setting
// an answer releases it, and the next settle delivers both states together.
TEST_F(CameraPermissionsTest, ARequestAnswersOnlyOnceTheUserHasAnsweredEveryPrompt) {
    camera->authorisation().setAnswer(std::nullopt);
    auto sink = invoke("requestPermissions");
    settle();
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_EQ(camera->authorisation().waitingPrompts(), 1u);
    camera->authorisation().setAnswer(AVAuthorizationStatus::authorized);
    settle();
    EXPECT_EQ(sink->single().data, states("granted", "granted"));
}

// Two photos exist but only one is in the limited selection. Under full access the list is empty
// and no call is stored. Under limited access only the selected photo comes back, with its format,
// its Exif date and a webPath. An empty selection gives an empty list again.
TEST_F(CameraPermissionsTest, LimitedLibraryPhotosOnlyUnderLimitedAccess) {
    const auto shared = addLibraryPhoto({.orientation = 1, .dateTimeOriginal = "2020:01:02 03:04:05"});
    addLibraryPhoto();
    library->setLimitedSelection({shared});

    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    EXPECT_EQ(answerOf("getLimitedLibraryPhotos"), (BridgeObject{{"photos", BridgeArray{}}}));
    EXPECT_FALSE(plugin->call());  // full access stores no call

    library->authorisation().setStatus(PHAuthorizationStatus::limited);
    const auto photos = *answerOf("getLimitedLibraryPhotos").at("photos").getArray();
    ASSERT_EQ(photos.size(), 1u);
    const auto& photo = *photos[0].getObject();
    EXPECT_EQ(photo.at("format"), BridgeValue("jpeg"));
    EXPECT_EQ(photo.at("exif").getObject()->at("DateTimeOriginal"), BridgeValue("2020:01:02 03:04:05"));
    EXPECT_TRUE(photo.count("webPath"));

    library->setLimitedSelection({});
    EXPECT_EQ(answerOf("getLimitedLibraryPhotos"), (BridgeObject{{"photos", BridgeArray{}}}));
}

// An earlier pickImages call with width 4 and quality 5 must not shape this answer. The photo
// written for getLimitedLibraryPhotos keeps its full 16 x 16 size.
TEST_F(CameraPermissionsTest, LimitedLibraryPhotosUseTheirOwnCallsSettings) {
    library->authorisation().setStatus(PHAuthorizationStatus::limited);
    library->setLimitedSelection({addLibraryPhoto()});  // 16 x 16
    // A photo flow with a small size and a low quality goes first.
    invoke("pickImages", {{"width", 4}, {"quality", 5}});
    settle();
    const auto photos = *answerOf("getLimitedLibraryPhotos").at("photos").getArray();
    ASSERT_EQ(photos.size(), 1u);
    // The path is a URL, and its decoded path is read back as the JPEG file that was written.
    const auto path = Url::parse(*photos[0].getObject()->at("path").getString())->decodedPath();
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(decodeTestJpeg(bytes)->storedSize(), (PixelSize{16, 16}));  // not the earlier flow's width
}

// Under full access the picker is never presented and the answer is an empty list. Under limited
// access the answer waits until the picker closes, and then lists every identifier it closed with.
TEST_F(CameraPermissionsTest, TheLimitedPickerIsShownOnlyUnderLimitedAccess) {
    const auto first = addLibraryPhoto();
    const auto second = addLibraryPhoto();
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    EXPECT_EQ(answerOf("pickLimitedLibraryPhotos"), (BridgeObject{{"photos", BridgeArray{}}}));
    EXPECT_FALSE(host.viewController->presentedViewController());

    library->authorisation().setStatus(PHAuthorizationStatus::limited);
    library->setLimitedSelection({first});
    auto sink = invoke("pickLimitedLibraryPhotos");
    settle();
    auto picker = shown<LimitedLibraryPickerViewController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(sink->count(), 0u);
    picker->close(std::vector<std::string>{first, second});  // the user shares one more
    settle();
    EXPECT_FALSE(host.viewController->presentedViewController());
    EXPECT_EQ(sink->single().data->at("photos").getArray()->size(), 2u);

    // Full access granted in the picker's place: no photos.
    sink = invoke("pickLimitedLibraryPhotos");
    settle();
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    shown<LimitedLibraryPickerViewController>()->close(std::nullopt);
    settle();
    EXPECT_EQ(sink->single().data, (BridgeObject{{"photos", BridgeArray{}}}));
}

// A plugin made without a host has nothing to present from, so the call is rejected rather than
// left waiting.
TEST_F(CameraPermissionsTest, TheLimitedPickerWithNothingToPresentFromIsRejected) {
    plugin = std::make_unique<PLRCameraPlugin>();
    library->authorisation().setStatus(PHAuthorizationStatus::limited);
    auto sink = invoke("pickLimitedLibraryPhotos");
    settle();
    EXPECT_EQ(sink->single().message, "Unable to present the camera");
}

}  // namespace
