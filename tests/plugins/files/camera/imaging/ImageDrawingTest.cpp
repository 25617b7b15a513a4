// Drawing turns images upright, pixel for pixel, and resamples them.
#include "plugins/files/camera/imaging/ImageDrawing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/images/ImageFixtures.h"

namespace {

// Every orientation, mirrored ones included, so the loops below cover all eight.
constexpr ImageOrientation kAllOrientations[] = {
    ImageOrientation::up,           ImageOrientation::upMirrored, ImageOrientation::down,
    ImageOrientation::downMirrored, ImageOrientation::leftMirrored, ImageOrientation::right,
    ImageOrientation::rightMirrored, ImageOrientation::left,
};

// ASSERT stops only this helper, not the calling test; size and format are checked first so that
// no pixel is read outside either image, and then each colour channel and alpha must lie within
// the tolerance.
void expectSamePixels(const PlatformImage& actual, const PlatformImage& expected, int tolerance, const std::string& what) {
    ASSERT_EQ(actual.storedSize(), expected.storedSize()) << what;
    ASSERT_EQ(actual.format(), expected.format()) << what;
    for (int y = 0; y < expected.storedSize().height; ++y)
        for (int x = 0; x < expected.storedSize().width; ++x) {
            const auto a = pixelAt(actual, x, y), e = pixelAt(expected, x, y);
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(a[c] - e[c]), tolerance) << what << " at " << x << "," << y << " channel " << c;
            ASSERT_LE(std::abs(alphaAt(actual, x, y) - alphaAt(expected, x, y)), tolerance) << what;
        }
}

// Both formats are run, so the alpha channel is checked as well as colour.
TEST(ImageDrawing, EachOrientationIsDrawnAsItsTurnsShowIt) {
    for (auto format : {PixelFormat::rgb8, PixelFormat::rgba8}) {
        for (auto orientation : kAllOrientations) {
            const auto stored = coordinateImage({5, 3}, format, orientation);
            // For a quarter-turn orientation the 5 x 3 stored image shows as 3 x 5, so the upright
            // result must store 3 x 5 and be tagged up.
            const auto upright = applyOrientation(stored);
            const auto what = "orientation " + std::to_string(static_cast<int>(orientation));
            EXPECT_EQ(upright.orientation(), ImageOrientation::up) << what;
            EXPECT_EQ(upright.storedSize(), stored.size()) << what;
            expectSamePixels(upright, shownByTurns(stored, orientation), 0, what);

            // Drawing at the shown size must give exactly the pixels of applyOrientation, with no
            // tolerance.
            auto drawn = drawUpright(stored, stored.size());
            ASSERT_TRUE(drawn) << what;
            expectSamePixels(*drawn, upright, 0, what + " drawn at its own size");
        }
    }
}

// An image already up, asked for at its own size, must come back with pixels equal to the
// source's.
TEST(ImageDrawing, AnUprightImageAtItsOwnSizeIsNotCopied) {
    const auto image = coordinateImage({4, 4});
    auto drawn = drawUpright(image, {4, 4});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixels(), image.pixels());
}

TEST(ImageDrawing, ResizingKeepsTheTurnedLayout) {
    // Blocks of 16 pixels drawn at half size: every block keeps its colour where it lands.
    const PlatformImage big = [&] {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                // Each 16-pixel square takes the colour of its block, giving 3 x 2 blocks over 48
                // x 32.
                auto colour = blockColour(x / 16, y / 16);
                pixels.insert(pixels.end(), colour.begin(), colour.end());
            }
        return PlatformImage({48, 32}, PixelFormat::rgb8, std::move(pixels));
    }();
    for (auto orientation : kAllOrientations) {
        const auto image = big.withOrientation(orientation);
        const auto shownSize = image.size();
        // Half the shown size, not the stored one: for the quarter-turn orientations the shown 32
        // x 48 becomes 16 x 24.
        auto drawn = drawUpright(image, {shownSize.width / 2, shownSize.height / 2});
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->storedSize(), (PixelSize{shownSize.width / 2, shownSize.height / 2}));
        const auto expected = shownByTurns(image, orientation);
        // At half size each block spans 8 pixels, so samples at 4, 12, 20 fall in block centres,
        // clear of the edges where resampling blends neighbours; doubling x and y finds the same
        // point in the reference.
        for (int y = 4; y < drawn->storedSize().height; y += 8)
            for (int x = 4; x < drawn->storedSize().width; x += 8) {
                const auto a = pixelAt(*drawn, x, y), e = pixelAt(expected, 2 * x, 2 * y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(std::abs(a[c] - e[c]), 6) << "orientation " << static_cast<int>(orientation);
            }
    }
}

// A target of zero width, or an empty source, gives no image at all rather than an empty one.
TEST(ImageDrawing, NoDrawingBelowOnePixel) {
    EXPECT_FALSE(drawUpright(coordinateImage({4, 4}), {0, 4}));
    EXPECT_FALSE(drawUpright(PlatformImage(), {1, 1}));
}

}  // namespace
