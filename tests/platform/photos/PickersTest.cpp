// The photo picker, its item providers and the image picker.
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoPicker.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/images/ImageFixtures.h"

namespace {

// Outcome of one load: the image for image loads, the data for data loads, the error if any, and
// the thread the completion ran on.
struct Loaded {
    std::optional<PlatformImage> image;
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<ItemProviderError> error;
    std::thread::id thread;
};

// Starts an image load, blocks in waitForLoads until the completion has run, and returns what it
// captured. The lambda captures loaded by reference, so the wait has to come before the return.
Loaded loadImage(const ItemProvider& provider) {
    Loaded loaded;
    provider.loadImageObject([&](std::optional<PlatformImage> image, std::optional<ItemProviderError> error) {
        loaded = {std::move(image), std::nullopt, std::move(error), std::this_thread::get_id()};
    });
    ItemProvider::waitForLoads();
    return loaded;
}

// Works like loadImage, but asks for the data under a type identifier and leaves image empty.
Loaded loadData(const ItemProvider& provider, const std::string& type) {
    Loaded loaded;
    provider.loadDataRepresentation(type, [&](std::optional<std::vector<std::uint8_t>> data, std::optional<ItemProviderError> error) {
        loaded = {std::nullopt, std::move(data), std::move(error), std::this_thread::get_id()};
    });
    ItemProvider::waitForLoads();
    return loaded;
}

TEST(ItemProvider, EachKindLoadsWhatItHolds) {
    const auto jpeg = encodeTestJpeg(blockImage(2, 1));
    auto data = ItemProvider::withData(jpeg);
    // A provider built from JPEG bytes reports the JPEG type and conforms to the general image
    // type, but not to PNG.
    EXPECT_EQ(data->dataType(), kJpegTypeIdentifier);
    EXPECT_TRUE(data->canLoadImageObject());
    EXPECT_TRUE(data->hasItemConformingTo(kImageTypeIdentifier));
    EXPECT_FALSE(data->hasItemConformingTo(kPngTypeIdentifier));
    auto loaded = loadImage(*data);
    ASSERT_TRUE(loaded.image);
    // Each block of the 2 x 1 block image is 8 pixels square, so it is stored as 16 x 8.
    EXPECT_EQ(loaded.image->storedSize(), (PixelSize{16, 8}));
    EXPECT_NE(loaded.thread, std::this_thread::get_id());
    // Asking for the general image type returns the original JPEG bytes, while asking for PNG
    // gives an error rather than a converted copy.
    EXPECT_EQ(loadData(*data, kImageTypeIdentifier).data, jpeg);
    EXPECT_TRUE(loadData(*data, kPngTypeIdentifier).error);

    // The second withData argument turns off image-object loading for the same bytes.
    EXPECT_FALSE(ItemProvider::withData(jpeg, false)->canLoadImageObject());
    EXPECT_TRUE(loadImage(*ItemProvider::withData({1, 2, 3})).error);  // no image type
    EXPECT_EQ(loadImage(*ItemProvider::withImage(blockImage(1, 1))).image->storedSize(), (PixelSize{8, 8}));
    // A failing provider passes its error, code -5 and description "gone", to both kinds of load.
    auto failing = ItemProvider::failing({-5, "gone"});
    EXPECT_EQ(loadImage(*failing).error->localizedDescription, "gone");
    EXPECT_EQ(loadData(*failing, kImageTypeIdentifier).error->code, -5);
}

// Records how many results each finish call delivered, in call order.
struct RecordingPickerDelegate final : PhotoPickerViewControllerDelegate {
    void pickerDidFinishPicking(PhotoPickerViewController&, const std::vector<PhotoPickerResult>& results) override {
        finished.push_back(results.size());
    }
    std::vector<std::size_t> finished;
};

TEST(PhotoPicker, NoMoreThanTheLimitAndNothingTheFilterHides) {
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    PhotoPickerConfiguration configuration;
    configuration.selectionLimit = 2;
    auto picker = std::make_shared<PhotoPickerViewController>(configuration);
    picker->setDelegate(delegate);
    const PhotoPickerResult one{ItemProvider::withImage(blockImage(1, 1)), std::nullopt};
    // Three results against a limit of two throw, and the delegate hears nothing. Two results and
    // then none are both delivered, which gives {2, 0}.
    EXPECT_THROW(picker->finish({one, one, one}), std::invalid_argument);
    picker->finish({one, one});
    picker->finish({});
    EXPECT_EQ(delegate->finished, (std::vector<std::size_t>{2, 0}));

    configuration.selectionLimit = 0;
    // With the limit at 0, an image result is still refused because the videos filter hides
    // images.
    configuration.filter = PhotoPickerFilter::videos;
    auto videos = std::make_shared<PhotoPickerViewController>(configuration);
    videos->setDelegate(delegate);
    EXPECT_THROW(videos->finish({one}), std::invalid_argument);
}

// Records each delegate call by name: "cancel", or "empty" or "media" depending on whether the
// info has entries.
struct RecordingImageDelegate final : ImagePickerControllerDelegate {
    void imagePickerControllerDidCancel(ImagePickerController&) override { calls.push_back("cancel"); }
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo& info) override {
        calls.push_back(info.empty() ? "empty" : "media");
    }
    std::vector<std::string> calls;
};

TEST(ImagePicker, TheCameraSourceFollowsTheDevicesCameras) {
    // The current camera device is saved and restored afterwards, so later tests see the device
    // they had before.
    auto previous = CameraDevice::current();
    auto camera = std::make_shared<CameraDevice>();
    CameraDevice::setCurrent(camera);
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    // Availability is read from the current device on each call, so changing its cameras changes
    // the answer straight away.
    camera->setCameras({true, false, true});
    EXPECT_FALSE(ImagePickerController::isCameraDeviceAvailable(CameraDevicePosition::front));
    camera->setCameras({false, false, false});
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    // With no camera at all, the camera source is unavailable, while the photo library source
    // stays available.
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::photoLibrary));
    CameraDevice::setCurrent(previous);

    auto picker = std::make_shared<ImagePickerController>();
    auto delegate = std::make_shared<RecordingImageDelegate>();
    picker->setDelegate(delegate);
    picker->cancel();
    // Finishing with empty info still reaches the delegate, as "empty", which is a separate call
    // from cancel.
    picker->finish({});
    ImagePickerMediaInfo info;
    info.originalImage = blockImage(1, 1);
    picker->finish(info);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"cancel", "empty", "media"}));
}

}  // namespace
