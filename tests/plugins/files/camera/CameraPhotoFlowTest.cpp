// The camera's own photo flow: the prompt, the camera and the photo picker,
// their answers, and a flow that a newer call supersedes.
#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoPicker.h"
#include "platform/ui/AlertController.h"
#include "plugins/files/camera/CameraOptions.h"
#include "tests/plugins/files/camera/CameraTestSupport.h"

namespace {

using Kind = BridgeCallAnswer::Kind;

// The rejection message shared by every path the user cancels: the sheet's cancel action, a
// cancelled picker, a popover dismissed by the user and a pick with no results.
const std::string kCancelled = "User cancelled photos app";

class CameraPhotoFlowTest : public CameraDeviceTest {
protected:
    // A photo flow started and run until it shows something (or answers).
    std::shared_ptr<RecordingSink> start(const std::string& method, BridgeObject options = {}) {
        auto sink = invoke(method, std::move(options));
        settle();
        return sink;
    }
    // Expects exactly one rejection with no error code and returns its message for comparison.
    static std::string rejection(const RecordingSink& sink) {
        const auto answer = sink.single();
        EXPECT_EQ(answer.kind, Kind::rejected);
        EXPECT_FALSE(answer.code);
        return answer.message;
    }
    // Clears the simulator flag so the camera path is not refused outright.
    void useRealDevice() { host.host->setRunsInSimulator(false); }
    // Builds picker results for an image with optional metadata. The edited image and the asset
    // stay unset, for tests to add.
    ImagePickerMediaInfo photoInfo(PlatformImage image, std::optional<BridgeObject> metadata = std::nullopt) {
        ImagePickerMediaInfo info;
        info.mediaType = kImageTypeIdentifier;
        info.originalImage = std::move(image);
        info.mediaMetadata = std::move(metadata);
        return info;
    }
    // Wraps each provider as a picker result with no asset identifier. A test sets one where a
    // library asset is meant.
    static std::vector<PhotoPickerResult> picked(std::initializer_list<std::shared_ptr<ItemProvider>> providers) {
        std::vector<PhotoPickerResult> results;
        for (const auto& provider : providers) results.push_back({provider, std::nullopt});
        return results;
    }
    // Each block is 8 pixels wide, so jpeg(2) encodes a 16 x 8 image.
    static std::shared_ptr<ItemProvider> jpeg(int columns = 1) {
        return ItemProvider::withData(encodeTestJpeg(blockImage(columns, 1)));
    }

    // Carries an Exif date that differs from the library photos' date, so an answer shows which
    // metadata it used.
    const BridgeObject cameraMetadata{{"Orientation", 1},
                                      {"{Exif}", BridgeObject{{"DateTimeOriginal", "2024:05:06 07:08:09"}}}};
};

// The header label becomes the sheet's title and the cancel label becomes the third action. The
// sheet has no message, and its three actions come in a fixed order.
TEST_F(CameraPhotoFlowTest, ThePromptOffersPhotosCameraAndCancel) {
    auto sink = start("getPhoto", {{"promptLabelHeader", "Add a photo"}, {"promptLabelCancel", "Not now"}});
    auto sheet = shown<AlertController>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Add a photo");
    EXPECT_FALSE(sheet->message());
    EXPECT_EQ(sheet->preferredStyle(), AlertControllerStyle::actionSheet);
    const auto actions = sheet->actions();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].title, "From Photos");
    EXPECT_EQ(actions[1].title, "Take Picture");
    EXPECT_EQ(actions[2].title, "Not now");
    EXPECT_EQ(actions[2].style, AlertActionStyle::cancel);
    EXPECT_TRUE(sheet->popover().permittedArrowDirectionsNone);  // centred on the host view
    EXPECT_EQ(sheet->popover().sourceRect.origin.x, 195);

    // Tapping the cancel action rejects the call and leaves nothing presented.
    sheet->tapAction(2);
    EXPECT_EQ(rejection(*sink), kCancelled);
    EXPECT_FALSE(host.viewController->presentedViewController());

    // From Photos asks for the library (granted on the prompt) and shows the picker.
    sink = start("getPhoto");
    // The library status starts undetermined, so tapping From Photos prompts once before the
    // single-image picker appears.
    shown<AlertController>()->tapAction(0);
    settle();
    auto picker = shown<PhotoPickerViewController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->configuration().selectionLimit, 1);
    EXPECT_EQ(picker->configuration().filter, PhotoPickerFilter::images);
    EXPECT_EQ(library->authorisation().requests(), 1u);

    // Take Picture in the simulator refuses, with a log line.
    sink = start("getPhoto");
    ::testing::internal::CaptureStderr();
    shown<AlertController>()->tapAction(1);
    // The log line has an exact form: a leading symbol, two spaces, the plugin name and the
    // reason.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\u26A1  PLRCameraPlugin - Camera not available in simulator\n");
    EXPECT_EQ(rejection(*sink), "Camera not available while running in Simulator");
}

// Each usage key is removed in turn. Every source is then rejected with that key's message, the
// message is also logged to stderr, and nothing is presented. The full dictionary is restored
// before the next key is removed.
TEST_F(CameraPhotoFlowTest, EveryGetPhotoNeedsAllThreeUsageKeys) {
    for (const char* key : kUsageDescriptionKeys) {
        auto info = *bundle->infoDictionary();
        info.erase(key);
        bundle->setInfoDictionary(info);
        for (const char* source : {"PROMPT", "CAMERA", "PHOTOS"}) {
            ::testing::internal::CaptureStderr();
            auto sink = start("getPhoto", {{"source", source}});
            EXPECT_NE(::testing::internal::GetCapturedStderr().find(missingUsageKeyMessage(key)), std::string::npos);
            EXPECT_EQ(rejection(*sink), missingUsageKeyMessage(key)) << key << " " << source;
            EXPECT_FALSE(host.viewController->presentedViewController());
        }
        // The values are non-empty here, although only the presence of a key counts.
        bundle->setInfoDictionary(BridgeObject{{"NSPhotoLibraryAddUsageDescription", "Save"},
                                               {"NSPhotoLibraryUsageDescription", "Pick"},
                                               {"NSCameraUsageDescription", "Take"}});
    }
    // pickImages makes no check.
    bundle->setInfoDictionary(BridgeObject{});
    // With an empty dictionary, pickImages still shows its picker.
    start("pickImages");
    EXPECT_TRUE(shown<PhotoPickerViewController>());
}

// Running in the simulator and having no camera give the same simulator message. Denied and
// restricted statuses are refused. An undetermined status follows the prompt's answer. When the
// picker is shown it uses the camera source and honours allowEditing, and cancelling it rejects
// the call and dismisses the picker.
TEST_F(CameraPhotoFlowTest, TheCameraNeedsARealDeviceWithACameraAndAccess) {
    const struct {
        const char* name;
        bool simulator;
        bool hasCamera;
        AVAuthorizationStatus status;
        std::optional<AVAuthorizationStatus> answer;
        const char* rejected;  // nullptr: the picker is shown
    } cases[] = {
        {"in the simulator", true, true, AVAuthorizationStatus::authorized, {}, "Camera not available while running in Simulator"},
        {"no camera", false, false, AVAuthorizationStatus::authorized, {}, "Camera not available while running in Simulator"},
        {"denied", false, true, AVAuthorizationStatus::denied, {}, "User denied access to camera"},
        {"restricted", false, true, AVAuthorizationStatus::restricted, {}, "User denied access to camera"},
        {"refused on the prompt", false, true, AVAuthorizationStatus::notDetermined, AVAuthorizationStatus::denied,
         "User denied access to camera"},
        {"granted on the prompt", false, true, AVAuthorizationStatus::notDetermined, AVAuthorizationStatus::authorized,
         nullptr},
        {"authorized", false, true, AVAuthorizationStatus::authorized, {}, nullptr},
    };
    for (const auto& c : cases) {
        host.host->setRunsInSimulator(c.simulator);
        // All three camera flags are set alike, so a case has either every camera or none.
        camera->setCameras({c.hasCamera, c.hasCamera, c.hasCamera});
        camera->authorisation().setStatus(c.status);
        if (c.answer) camera->authorisation().setAnswer(c.answer);
        auto sink = start("getPhoto", {{"source", "CAMERA"}, {"allowEditing", true}});
        if (c.rejected) {
            EXPECT_EQ(rejection(*sink), c.rejected) << c.name;
            EXPECT_FALSE(shown<ImagePickerController>()) << c.name;
            continue;
        }
        auto picker = shown<ImagePickerController>();
        ASSERT_TRUE(picker) << c.name;
        EXPECT_EQ(picker->settings().sourceType, ImagePickerSourceType::camera);
        EXPECT_TRUE(picker->settings().allowsEditing);
        EXPECT_EQ(sink->count(), 0u);
        picker->cancel();
        EXPECT_EQ(rejection(*sink), kCancelled) << c.name;
        EXPECT_FALSE(host.viewController->presentedViewController());
    }
}

// With the second camera flag cleared, FRONT falls back to the rear camera.
TEST_F(CameraPhotoFlowTest, TheFrontCameraIsChosenOnlyWhenThereIsOne) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    start("getPhoto", {{"source", "CAMERA"}, {"direction", "FRONT"}});
    EXPECT_EQ(shown<ImagePickerController>()->settings().cameraDevice, CameraDevicePosition::front);
    camera->setCameras({true, false, true});
    start("getPhoto", {{"source", "CAMERA"}, {"direction", "FRONT"}});
    EXPECT_EQ(shown<ImagePickerController>()->settings().cameraDevice, CameraDevicePosition::rear);
}

// base64 answers in base64String, dataUrl answers in dataUrl, and uri answers with a file path. An
// edited image is used in place of the original, as the 8 x 8 size shows. saved is false because
// saveToGallery was not asked. The Exif date appears only when metadata came with the photo.
TEST_F(CameraPhotoFlowTest, APhotoFromTheCameraIsAnsweredInTheResultTypeAsked) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    const auto original = blockImage(2, 1);  // 16 x 8
    const auto edited = blockImage(1, 1);    // 8 x 8
    const struct {
        const char* name;
        const char* resultType;
        bool withEdited;
        bool withMetadata;
        PixelSize size;
        const char* key;
    } cases[] = {
        {"original, base64, metadata", "base64", false, true, {16, 8}, "base64String"},
        {"edited, data URL, metadata", "dataUrl", true, true, {8, 8}, "dataUrl"},
        {"original, file, no metadata", "uri", false, false, {16, 8}, "path"},
    };
    for (const auto& c : cases) {
        auto sink = start("getPhoto", {{"source", "CAMERA"}, {"resultType", c.resultType}});
        auto info = photoInfo(original, c.withMetadata ? std::optional(cameraMetadata) : std::nullopt);
        if (c.withEdited) info.editedImage = edited;
        // The picker leaves at once, before the image is processed by the settle that follows.
        shown<ImagePickerController>()->finish(info);
        EXPECT_FALSE(host.viewController->presentedViewController()) << c.name;
        settle();
        const auto answer = sink->single();
        ASSERT_EQ(answer.kind, Kind::resolved) << c.name << ": " << answer.message;
        const auto& data = *answer.data;
        ASSERT_TRUE(data.count(c.key)) << c.name;
        EXPECT_EQ(data.at("saved"), BridgeValue(false));
        EXPECT_EQ(data.at("format"), BridgeValue("jpeg"));
        const auto exif = *data.at("exif").getObject();
        EXPECT_EQ(exif.count("DateTimeOriginal"), c.withMetadata ? 1u : 0u) << c.name;

        std::string base64;
        // A file result is read back from disk to check its size. The loop then moves on, since
        // there is no text to decode.
        if (std::string(c.key) == "path") {
            const auto path = Url::parse(*data.at("path").getString())->decodedPath();
            std::ifstream in(path, std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(decodeTestJpeg(bytes)->storedSize(), c.size) << c.name;
            continue;
        }
        base64 = *data.at(c.key).getString();
        // Strips the data URL prefix, leaving the bare base64 text to decode.
        if (std::string(c.key) == "dataUrl") base64 = base64.substr(std::string("data:image/jpeg;base64,").size());
        EXPECT_EQ(decodeTestJpeg(*base64Decode(base64))->storedSize(), c.size) << c.name;
    }
}

// With saveToGallery set, a photo is saved only if it came with camera metadata or was edited. The
// album therefore holds two images after the three cases.
TEST_F(CameraPhotoFlowTest, CameraPhotosAreSavedOnlyWhenTheyCameWithCameraMetadataOrWereEdited) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    const struct {
        const char* name;
        bool metadata;
        bool edited;
        bool saved;
    } cases[] = {
        {"camera metadata", true, false, true},
        {"edited", false, true, true},
        {"neither (a gallery image alone)", false, false, false},
    };
    for (const auto& c : cases) {
        auto sink = start("getPhoto", {{"source", "CAMERA"}, {"saveToGallery", true}});
        auto info = photoInfo(blockImage(1, 1), c.metadata ? std::optional(cameraMetadata) : std::nullopt);
        if (c.edited) info.editedImage = blockImage(1, 1);
        shown<ImagePickerController>()->finish(info);
        settle();
        EXPECT_EQ(sink->single().data->at("saved"), BridgeValue(c.saved)) << c.name;
    }
    EXPECT_EQ(album->savedImages().size(), 2u);
}

// The picked photo carries both camera metadata and a library asset. The answer's Exif date and
// orientation come from the asset.
TEST_F(CameraPhotoFlowTest, TheMetadataOfAPickedLibraryAssetReplacesTheCameraMetadata) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    const auto id = addLibraryPhoto({.orientation = 1, .dateTimeOriginal = "2020:01:02 03:04:05"});
    auto sink = start("getPhoto", {{"source", "CAMERA"}});
    auto info = photoInfo(blockImage(1, 1), cameraMetadata);
    info.asset = library->fetchAssets(std::vector<std::string>{id}).front();
    shown<ImagePickerController>()->finish(info);
    settle();
    const auto exif = *sink->single().data->at("exif").getObject();
    EXPECT_EQ(exif.at("DateTimeOriginal"), BridgeValue("2020:01:02 03:04:05"));  // the asset's, not the camera's
    EXPECT_EQ(exif.at("Orientation"), BridgeValue(1));
}

// With no image, the call is rejected with the same message whether or not metadata came along.
TEST_F(CameraPhotoFlowTest, APickerWithoutAnImageIsAnError) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    for (bool empty : {true, false}) {
        auto sink = start("getPhoto", {{"source", "CAMERA"}});
        ImagePickerMediaInfo info;
        if (!empty) info.mediaMetadata = cameraMetadata;  // metadata, but no image
        shown<ImagePickerController>()->finish(info);
        settle();
        EXPECT_EQ(rejection(*sink), "Error processing image");
    }
}

// A popover picker has no arrows. A user dismissal is allowed and rejects the call as a cancel,
// whatever value tappedAway has.
TEST_F(CameraPhotoFlowTest, APopoverPickerDismissedByTheUserIsACancel) {
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    for (bool tappedAway : {true, false}) {
        auto sink = start("getPhoto", {{"source", "PHOTOS"}, {"presentationStyle", "popover"}});
        auto picker = shown<PhotoPickerViewController>();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->modalPresentationStyle(), ModalPresentationStyle::popover);
        EXPECT_TRUE(picker->popover().permittedArrowDirectionsNone);
        EXPECT_TRUE(picker->dismissByUser(tappedAway));
        EXPECT_EQ(rejection(*sink), kCancelled);
    }
    // A full-screen picker is not dismissed that way.
    start("getPhoto", {{"source", "PHOTOS"}});
    auto picker = shown<PhotoPickerViewController>();
    EXPECT_FALSE(picker->dismissByUser(true));
}

// Every source and pickImages need a view controller to present from. Without a host, each one is
// rejected at once.
TEST_F(CameraPhotoFlowTest, NothingToPresentFromIsAnsweredNotLeftWaiting) {
    plugin = std::make_unique<PLRCameraPlugin>();  // no host, so no view controller
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    for (const char* source : {"PROMPT", "CAMERA", "PHOTOS"}) {
        auto sink = start("getPhoto", {{"source", source}});
        EXPECT_EQ(rejection(*sink), "Unable to present the camera") << source;
    }
    EXPECT_EQ(rejection(*start("pickImages")), "Unable to present the camera");
}

// Refused statuses show no picker and reject the call. Limited access counts as access for
// picking. The host dismisses after each case so the next case starts with nothing presented.
TEST_F(CameraPhotoFlowTest, LibraryAccessIsAskedForAndRefusalsAnswered) {
    const struct {
        const char* name;
        PHAuthorizationStatus status;
        std::optional<PHAuthorizationStatus> answer;
        bool shown;
    } cases[] = {
        {"denied", PHAuthorizationStatus::denied, {}, false},
        {"restricted", PHAuthorizationStatus::restricted, {}, false},
        {"refused on the prompt", PHAuthorizationStatus::notDetermined, PHAuthorizationStatus::denied, false},
        {"limited counts as access here", PHAuthorizationStatus::limited, {}, true},
        {"granted on the prompt", PHAuthorizationStatus::notDetermined, PHAuthorizationStatus::authorized, true},
    };
    for (const auto& c : cases) {
        library->authorisation().setStatus(c.status);
        if (c.answer) library->authorisation().setAnswer(c.answer);
        auto sink = start("getPhoto", {{"source", "PHOTOS"}});
        EXPECT_EQ(static_cast<bool>(shown<PhotoPickerViewController>()), c.shown) << c.name;
        if (!c.shown) {
            EXPECT_EQ(rejection(*sink), "User denied access to photos") << c.name;
        }
        host.viewController->dismiss(false);
    }
}

// Three mixed providers are picked: encoded data, an image and encoded data. The answer keeps
// their order. Only the third carries an asset identifier, so only it gets the library's Exif
// data. The pickImages answers have no saved key. Three images are counted, one for each answered
// photo.
TEST_F(CameraPhotoFlowTest, PickedPhotosAreAnsweredOnceAllHaveLoaded) {
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    const auto id = addLibraryPhoto({.orientation = 1, .dateTimeOriginal = "2020:01:02 03:04:05"});

    // Several, as files, in order; the library asset carries its metadata.
    auto sink = start("pickImages", {{"limit", 3}});
    auto picker = shown<PhotoPickerViewController>();
    EXPECT_EQ(picker->configuration().selectionLimit, 3);
    auto results = picked({jpeg(1), ItemProvider::withImage(blockImage(2, 1)), jpeg(3)});
    results[2].assetIdentifier = id;
    picker->finish(results);
    EXPECT_FALSE(host.viewController->presentedViewController());  // dismissed at once
    settle();
    auto answer = sink->single();
    ASSERT_EQ(answer.kind, Kind::resolved) << answer.message;
    const auto& photos = *answer.data->at("photos").getArray();
    ASSERT_EQ(photos.size(), 3u);
    for (const auto& photo : photos) EXPECT_FALSE(photo.getObject()->count("saved"));
    EXPECT_TRUE(photos[0].getObject()->at("exif").getObject()->empty());
    EXPECT_EQ(photos[2].getObject()->at("exif").getObject()->at("DateTimeOriginal"), BridgeValue("2020:01:02 03:04:05"));
    EXPECT_EQ(plugin->imageCounter(), 3);

    // More than the limit cannot be picked; the call waits for a proper pick.
    sink = start("pickImages", {{"limit", 1}});
    // Finishing with more results than the limit throws, and the call stays open. A later valid
    // pick still answers with a list, even for a single photo.
    EXPECT_THROW(shown<PhotoPickerViewController>()->finish(picked({jpeg(), jpeg()})), std::invalid_argument);
    EXPECT_EQ(sink->count(), 0u);
    shown<PhotoPickerViewController>()->finish(picked({jpeg()}));
    settle();
    EXPECT_EQ(sink->single().data->at("photos").getArray()->size(), 1u);  // still a list

    // No limit asked: any number.
    start("pickImages");
    // A selection limit of 0 is what the picker receives when no limit is asked.
    EXPECT_EQ(shown<PhotoPickerViewController>()->configuration().selectionLimit, 0);
}

// An empty result list is treated as a cancel. A single failed load rejects the whole pick, and no
// image is counted, even though the other items loaded.
TEST_F(CameraPhotoFlowTest, APickWithoutResultsIsACancelAndOneFailedLoadFailsTheWholePick) {
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    auto sink = start("pickImages");
    shown<PhotoPickerViewController>()->finish({});
    EXPECT_EQ(rejection(*sink), kCancelled);

    sink = start("pickImages");
    shown<PhotoPickerViewController>()->finish(
        picked({jpeg(), ItemProvider::failing({-1, "The item could not be loaded"}), jpeg()}));
    settle();
    EXPECT_EQ(rejection(*sink), "Error loading image");
    EXPECT_EQ(plugin->imageCounter(), 0);  // nothing was answered, no file was written

    // Data that is no image fails the same way.
    sink = start("pickImages");
    // Bytes that do not decode as an image are rejected with the same message as a failed load.
    shown<PhotoPickerViewController>()->finish(picked({ItemProvider::withData({1, 2, 3})}));
    settle();
    EXPECT_EQ(rejection(*sink), "Error loading image");
}

// Picking from the library for getPhoto yields one base64 answer. It is never saved, even with
// saveToGallery set.
TEST_F(CameraPhotoFlowTest, ALibraryPhotoForGetPhotoIsOneAnswerAndNeverSaved) {
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);
    auto sink = start("getPhoto", {{"source", "PHOTOS"}, {"saveToGallery", true}});
    shown<PhotoPickerViewController>()->finish(picked({jpeg(2)}));
    settle();
    const auto data = *sink->single().data;
    EXPECT_TRUE(data.count("base64String"));
    EXPECT_EQ(data.at("saved"), BridgeValue(false));
    EXPECT_TRUE(album->savedImages().empty());
}

TEST_F(CameraPhotoFlowTest, AnItemThatLoadsOnlyAsDataIsMadeAnImage) {
    std::optional<PlatformImage> loaded;
    // The provider's second argument is false, so the image must come from its data. That data is
    // decoded to an image of 16 x 8.
    PLRCameraPlugin::loadPickedImage({ItemProvider::withData(encodeTestJpeg(blockImage(2, 1)), false), std::nullopt},
                                     [&](std::optional<PlatformImage> image) { loaded = std::move(image); });
    ItemProvider::waitForLoads();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->storedSize(), (PixelSize{16, 8}));
}

// A second getPhoto rejects the first at once. Its picker is presented over the first picker,
// which stays on screen. When the first picker later finishes and is cancelled, it leaves, and
// neither call receives a second answer.
TEST_F(CameraPhotoFlowTest, ASupersededFlowIsRejectedAndItsLateAnswersReachNoOtherCall) {
    useRealDevice();
    camera->authorisation().setStatus(AVAuthorizationStatus::authorized);
    library->authorisation().setStatus(PHAuthorizationStatus::authorized);

    auto first = start("getPhoto", {{"source", "CAMERA"}});
    auto firstPicker = shown<ImagePickerController>();
    auto second = start("getPhoto", {{"source", "PHOTOS"}});
    EXPECT_EQ(rejection(*first), "Operation superseded by a newer call");
    auto secondPicker = shown<PhotoPickerViewController>();
    ASSERT_TRUE(secondPicker);
    EXPECT_EQ(secondPicker->presentingViewController(), firstPicker);  // over the first, which stays

    secondPicker->finish(picked({jpeg(2)}));
    settle();
    EXPECT_EQ(second->single().kind, Kind::resolved);

    // The first picker, still on screen, finishes late: it leaves, and its answer reaches no call.
    EXPECT_EQ(shown<ImagePickerController>(), firstPicker);
    firstPicker->finish(photoInfo(blockImage(1, 1), cameraMetadata));
    firstPicker->cancel();
    settle();
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 1u);
    EXPECT_FALSE(host.viewController->presentedViewController());
}

}  // namespace
