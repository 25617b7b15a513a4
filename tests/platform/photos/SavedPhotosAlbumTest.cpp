// The saved-photos album answers later, with success or the injected failure.
#include "platform/photos/SavedPhotosAlbum.h"

#include <gtest/gtest.h>

#include "platform/simulator/SimulatorMethods.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// Records the shown size and the error of each save answer, in order.
struct RecordingTarget final : ImageSaveCompletionTarget {
    void saveResult(const PlatformImage& image, const std::optional<PhotoAlbumError>& error) override {
        answers.push_back({image.size(), error});
    }
    std::vector<std::pair<PixelSize, std::optional<PhotoAlbumError>>> answers;
};

// Builds a zero-filled RGB image of width times height times 3 bytes with the given orientation.
PlatformImage image(int width, int height, ImageOrientation orientation = ImageOrientation::up) {
    return PlatformImage({width, height}, PixelFormat::rgb8, std::vector<std::uint8_t>(std::size_t(width) * height * 3),
                         orientation);
}

class SavedPhotosAlbumTest : public ::testing::Test {
protected:
    // Each test installs its own album as the current one and removes it afterwards, which is how
    // writeImageToSavedPhotosAlbum reaches this album.
    void SetUp() override { SavedPhotosAlbum::setCurrent(album); }
    void TearDown() override { SavedPhotosAlbum::setCurrent(nullptr); }

    ManualClockScope clock;
    std::shared_ptr<SavedPhotosAlbum> album = std::make_shared<SavedPhotosAlbum>();
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

TEST_F(SavedPhotosAlbumTest, AWriteIsAnsweredOnALaterTurnOfTheMainQueue) {
    // The write stays pending until the clock is drained. The right orientation shows the 4 x 3
    // stored pixels as 3 x 4.
    writeImageToSavedPhotosAlbum(image(4, 3, ImageOrientation::right), target);
    EXPECT_TRUE(target->answers.empty());
    EXPECT_EQ(album->pendingWrites(), 1u);

    clock.drain();
    ASSERT_EQ(target->answers.size(), 1u);
    EXPECT_FALSE(target->answers[0].second);
    EXPECT_EQ(album->savedImages(), (std::vector<PixelSize>{{3, 4}}));  // as shown
    EXPECT_EQ(album->pendingWrites(), 0u);
}

TEST_F(SavedPhotosAlbumTest, AnInjectedFailureIsAnsweredAndSavesNothing) {
    // After failWrites, a write answers with that description and kWriteFailedCode and saves
    // nothing. Passing nullopt turns the failure off again.
    album->failWrites("The album is full");
    writeImageToSavedPhotosAlbum(image(2, 2), target);
    clock.drain();
    ASSERT_EQ(target->answers.size(), 1u);
    ASSERT_TRUE(target->answers[0].second);
    EXPECT_EQ(target->answers[0].second->localizedDescription, "The album is full");
    EXPECT_EQ(target->answers[0].second->code, SavedPhotosAlbum::kWriteFailedCode);
    EXPECT_TRUE(album->savedImages().empty());

    album->failWrites(std::nullopt);
    writeImageToSavedPhotosAlbum(image(2, 2), target);
    clock.drain();
    // The second answer, at index 1, is the first write after the failure was cleared, and it
    // succeeds.
    EXPECT_FALSE(target->answers.at(1).second);
}

TEST_F(SavedPhotosAlbumTest, TheTargetIsHeldUntilItHasHeard) {
    std::weak_ptr<RecordingTarget> watched = target;
    // The album keeps the last strong reference to the target until it answers, and releases it
    // after the drain.
    writeImageToSavedPhotosAlbum(image(1, 1), std::move(target));
    EXPECT_FALSE(watched.expired());
    clock.drain();
    EXPECT_TRUE(watched.expired());
}

TEST_F(SavedPhotosAlbumTest, TheSimulatorSetsAndReportsTheAlbum) {
    SimulatorMethods methods;
    registerSimulatorMethods(methods);
    // The simulator method both sets and reports the album. A string failure sets the injected
    // failure, null clears it, and each call returns the current state.
    const auto* method = methods.find("sim/photoAlbum");
    ASSERT_TRUE(method);
    SimulatorContext context;

    auto state = (*method)({{"failure", "No space"}}, context);
    EXPECT_EQ(state.at("failure"), BridgeValue("No space"));
    EXPECT_EQ(album->injectedFailure(), "No space");
    state = (*method)({{"failure", nullptr}}, context);
    EXPECT_TRUE(state.at("failure").isNull());

    writeImageToSavedPhotosAlbum(image(5, 2), target);
    // pending counts the writes not yet drained. saved lists shown sizes as width and height
    // objects.
    EXPECT_EQ((*method)({}, context).at("pending"), BridgeValue(1));
    clock.drain();
    EXPECT_EQ((*method)({}, context).at("saved"),
              BridgeValue(BridgeArray{BridgeObject{{"width", 5}, {"height", 2}}}));
    // A failure value that is neither a string nor null is refused with SimulatorError.
    EXPECT_THROW((*method)({{"failure", 3}}, context), SimulatorError);
}

}  // namespace
