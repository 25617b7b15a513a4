// An image knows its shown size and shares its pixels.
#include "platform/photos/PlatformImage.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PlatformImage, TheShownSizeFollowsTheOrientation) {
    const PlatformImage image({4, 3}, PixelFormat::rgba8, std::vector<std::uint8_t>(4 * 3 * 4));
    // All EXIF values from 1 to 8 are valid. Values 5 to 8 swap the shown width and height, so a 4
    // x 3 image shows as 3 x 4, while the stored size and the pixel buffer stay shared.
    for (int value = 1; value <= 8; ++value) {
        auto orientation = orientationFromExif(value);
        ASSERT_TRUE(orientation);
        const auto turned = image.withOrientation(*orientation);
        EXPECT_EQ(turned.size(), value >= 5 ? (PixelSize{3, 4}) : (PixelSize{4, 3})) << value;
        EXPECT_EQ(turned.storedSize(), (PixelSize{4, 3}));
        EXPECT_EQ(turned.pixels(), image.pixels());
    }
    EXPECT_FALSE(orientationFromExif(0));
    EXPECT_FALSE(orientationFromExif(9));
}

TEST(PlatformImage, PixelsMustMatchTheSize) {
    // A 2 x 2 RGB image needs 12 bytes, so 11 is refused, as is a negative width. rowBytes is the
    // width times 3, here 2 x 3 = 6.
    EXPECT_THROW(PlatformImage({2, 2}, PixelFormat::rgb8, std::vector<std::uint8_t>(11)), std::invalid_argument);
    EXPECT_THROW(PlatformImage({-1, 2}, PixelFormat::rgb8, {}), std::invalid_argument);
    EXPECT_TRUE(PlatformImage().isEmpty());
    EXPECT_EQ(PlatformImage({2, 1}, PixelFormat::rgb8, std::vector<std::uint8_t>(6)).rowBytes(), 6u);
}

}  // namespace
