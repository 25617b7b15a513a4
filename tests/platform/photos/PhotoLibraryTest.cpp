// The photo library: access by level, what the app may see, data and image
// requests, and the limited-library picker.
#include "platform/photos/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/photos/LimitedLibraryPicker.h"
#include "platform/photos/imageio/ImageProcessingError.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

// Fixture that gives each test a fresh library and a manual clock scope, so main-queue work runs
// only when a test calls clock.drain.
class PhotoLibraryTest : public ::testing::Test {
protected:
    // Encodes a block image of the given columns and rows as a test JPEG, adds it, and returns the
    // identifier the library assigns. Identifiers count from 1 in each new library, so the first
    // call gives "asset-1".
    std::string addPhoto(int columns = 1, int rows = 1) {
        return library->addPhoto(encodeTestJpeg(blockImage(columns, rows)));
    }
    // Reduces fetched assets to their local identifiers, in fetch order, so results compare as
    // plain string vectors.
    static std::vector<std::string> ids(const std::vector<PhotoAsset>& assets) {
        std::vector<std::string> out;
        for (const auto& asset : assets) out.push_back(asset.localIdentifier);
        return out;
    }

    ManualClockScope clock;
    std::shared_ptr<PhotoLibrary> library = std::make_shared<PhotoLibrary>();
};

TEST_F(PhotoLibraryTest, LimitedAccessIsAuthorisedForTheOlderQueries) {
    // Under limited status, only a readWrite query reports limited. Both addOnly and the query
    // with no level report authorized.
    library->authorisation().setStatus(PHAuthorizationStatus::limited);
    EXPECT_EQ(library->authorizationStatus(PHAccessLevel::readWrite), PHAuthorizationStatus::limited);
    EXPECT_EQ(library->authorizationStatus(PHAccessLevel::addOnly), PHAuthorizationStatus::authorized);
    EXPECT_EQ(library->authorizationStatus(), PHAuthorizationStatus::authorized);

    std::vector<PHAuthorizationStatus> replies;
    library->requestAuthorization([&](PHAuthorizationStatus status) { replies.push_back(status); });
    // Waiting after each request makes the replies land in request order: authorized for the call
    // with no level, then limited for readWrite.
    library->waitForReplies();
    library->requestAuthorization(PHAccessLevel::readWrite, [&](PHAuthorizationStatus status) { replies.push_back(status); });
    library->waitForReplies();
    EXPECT_EQ(replies, (std::vector<PHAuthorizationStatus>{PHAuthorizationStatus::authorized, PHAuthorizationStatus::limited}));
}

TEST_F(PhotoLibraryTest, WhatTheAppSeesFollowsItsAccess) {
    const auto first = addPhoto();
    const auto second = addPhoto(2, 1);
    EXPECT_EQ(first, "asset-1");
    // The selection is checked against known assets and duplicates are removed, so {second,
    // "asset-99", second} is stored as {second}.
    library->setLimitedSelection({second, "asset-99", second});  // unknown and repeated identifiers dropped
    EXPECT_EQ(library->limitedSelection(), std::vector<std::string>{second});

    // Each row pairs a status with the identifiers an image fetch returns. Only limited narrows
    // the result to the selection, and notDetermined and denied see nothing.
    const struct {
        PHAuthorizationStatus status;
        std::vector<std::string> seen;
    } cases[] = {
        {PHAuthorizationStatus::notDetermined, {}},
        {PHAuthorizationStatus::denied, {}},
        {PHAuthorizationStatus::limited, {second}},
        {PHAuthorizationStatus::authorized, {first, second}},
    };
    for (const auto& c : cases) {
        library->authorisation().setStatus(c.status);
        EXPECT_EQ(ids(library->fetchAssets(PHAssetMediaType::image)), c.seen);
        // No videos were added, so a video fetch is empty under every status.
        EXPECT_TRUE(library->fetchAssets(PHAssetMediaType::video).empty());
        // Fetching by identifier obeys the same access: one hit when the status lets the app see
        // second, and none otherwise.
        EXPECT_EQ(ids(library->fetchAssets(std::vector<std::string>{second})).size(), c.seen.empty() ? 0u : 1u);
    }
    // allAssets does not depend on the authorisation status and still returns both photos.
    EXPECT_EQ(library->allAssets().size(), 2u);
}

TEST_F(PhotoLibraryTest, AnAssetHasItsShownSizeAndItsData) {
    // Orientation 6 swaps the axes, so a 2 x 1 block image stored as 16 x 8 reports a pixelWidth
    // of 8 and a pixelHeight of 16.
    const auto data = withExif(encodeTestJpeg(blockImage(2, 1)), {.orientation = 6});  // stored 16 x 8
    const auto id = library->addPhoto(data);
    const auto asset = library->allAssets().front();
    EXPECT_EQ(asset.localIdentifier, id);
    EXPECT_EQ(asset.pixelWidth, 8);
    EXPECT_EQ(asset.pixelHeight, 16);
    // The data comes back byte for byte as it was added, EXIF included. An identifier with no
    // asset gives an empty result.
    EXPECT_EQ(library->requestImageDataSynchronously(asset), data);
    EXPECT_FALSE(library->requestImageDataSynchronously(PhotoAsset{"asset-7"}));
    // Bytes that cannot be decoded throw and add nothing, so the count stays at one.
    EXPECT_THROW(library->addPhoto({1, 2, 3}), ImageProcessingError);
    EXPECT_EQ(library->allAssets().size(), 1u);
}

TEST_F(PhotoLibraryTest, ImagesArriveOnTheResultThread) {
    addPhoto(2, 1);
    const auto asset = library->allAssets().front();
    std::optional<PlatformImage> image;
    std::thread::id where;
    // A 16 x 8 request in aspectFit mode for a 16 x 8 image delivers it at that size. The handler
    // also records which thread ran it.
    library->requestImage(asset, {16, 8}, PHImageContentMode::aspectFit, [&](std::optional<PlatformImage> delivered) {
        image = std::move(delivered);
        where = std::this_thread::get_id();
    });
    library->waitForReplies();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (PixelSize{16, 8}));
    // The handler runs off the test thread, so reading image and where is only sound after
    // waitForReplies.
    EXPECT_NE(where, std::this_thread::get_id());

    bool answered = false;
    library->requestImage(PhotoAsset{"asset-9"}, {1, 1}, PHImageContentMode::aspectFit,
                          [&](std::optional<PlatformImage> none) { answered = !none; });
    library->waitForReplies();
    EXPECT_TRUE(answered);  // an unknown asset gives no image, but an answer
}

TEST_F(PhotoLibraryTest, TheLimitedPickerSetsTheSelectionThenAnswersOnTheMainQueue) {
    const auto id = addPhoto();
    auto presenter = std::make_shared<ViewController>();
    std::optional<std::vector<std::string>> heard;
    // Presenting sets a LimitedLibraryPickerViewController as the presenter's presented
    // controller, which the test finds by a dynamic cast.
    library->presentLimitedLibraryPicker(*presenter, [&](std::vector<std::string> selected) { heard = selected; });
    auto picker = std::dynamic_pointer_cast<LimitedLibraryPickerViewController>(presenter->presentedViewController());
    ASSERT_TRUE(picker);
    // Closing dismisses the picker at once but defers both the handler and the stored selection
    // until the main queue is drained.
    picker->close(std::vector<std::string>{id});
    EXPECT_FALSE(presenter->presentedViewController());
    EXPECT_FALSE(heard);  // later, on the main queue
    clock.drain();
    EXPECT_EQ(heard, std::vector<std::string>{id});
    EXPECT_EQ(library->limitedSelection(), std::vector<std::string>{id});
    // Closing a second time and draining again must not fail. The picker's answer was already
    // given by the first close.
    picker->close(std::nullopt);  // once only
    clock.drain();
}

}  // namespace
