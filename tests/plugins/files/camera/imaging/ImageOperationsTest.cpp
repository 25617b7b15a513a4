// Sizes, orientation resets, JPEG with metadata and the "exif" dictionary.
#include "plugins/files/camera/imaging/ImageOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/photos/imageio/ImageDecoding.h"
#include "platform/photos/imageio/ImageProperties.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

// The cases fit a single scale, the smaller of limit over side for each positive limit, capped at
// 1 so nothing is enlarged, with the result rounded to the nearest pixel and kept at least 1. For
// example, 4000 x 3000 within 1000 x 500 gives 0.25 and 0.1667, so the height binds and the width
// is 666.67, rounded to 667; 3000 x 4000 at width 1000 gives 1333.33, rounded to 1333.
TEST(ReformatSize, LimitsAndRoundingToWholePixels) {
    const struct {
        const char* name;
        PixelSize image;
        std::optional<Size> limit;
        PixelSize expected;
    } cases[] = {
        {"width only", {4000, 3000}, Size{1000, 0}, {1000, 750}},
        {"height only", {4000, 3000}, Size{0, 300}, {400, 300}},
        {"both: the height binds, 666.67 rounds up", {4000, 3000}, Size{1000, 500}, {667, 500}},
        {"both: the width binds", {4000, 3000}, Size{1000, 900}, {1000, 750}},
        {"larger than the image", {4000, 3000}, Size{8000, 0}, {4000, 3000}},
        {"larger both ways", {4000, 3000}, Size{8000, 9000}, {4000, 3000}},
        {"no limit", {4000, 3000}, std::nullopt, {4000, 3000}},
        {"zero limit is no limit", {4000, 3000}, Size{0, 0}, {4000, 3000}},
        {"negative limit is no limit", {4000, 3000}, Size{-5, -5}, {4000, 3000}},
        {"a half rounds up", {5, 3}, Size{3, 0}, {3, 2}},              // 3 x 1.8
        {"below a pixel is one pixel", {3, 1000}, Size{0, 1}, {1, 1}},  // 0.003 x 1
        {"a sliver keeps one pixel", {1000, 999}, Size{1, 0}, {1, 1}},  // 1 x 0.999
        {"a portrait image", {3000, 4000}, Size{1000, 0}, {1000, 1333}},
    };
    for (const auto& c : cases) EXPECT_EQ(reformatSize(c.image, c.limit), c.expected) << c.name;
}

// A zero-width image is returned as it is even when a limit is given, and an empty image with no
// limit stays empty.
TEST(Reformat, AnImageWithoutWidthOrHeightComesBackAsItIs) {
    const PlatformImage noWidth({0, 5}, PixelFormat::rgb8, {});
    const auto result = reformat(noWidth, Size{10, 10});
    EXPECT_EQ(result.storedSize(), (PixelSize{0, 5}));
    EXPECT_TRUE(reformat(PlatformImage(), std::nullopt).isEmpty());
}

TEST(Reformat, DrawsUprightWithinTheLimit) {
    // Stored 40 x 30 but shown 30 x 40; a width limit of 10 scales by 1/3, so the height is 13.33,
    // rounded to 13, and the upright result keeps its alpha format.
    const auto image = coordinateImage({40, 30}, PixelFormat::rgba8, ImageOrientation::right);  // shown 30 x 40
    const auto result = reformat(image, Size{10, 0});
    EXPECT_EQ(result.storedSize(), (PixelSize{10, 13}));
    EXPECT_EQ(result.orientation(), ImageOrientation::up);
    EXPECT_EQ(result.format(), PixelFormat::rgba8);
}

// The path runs through real decoding: each EXIF orientation from 1 to 8 is written into a JPEG
// and read back, and the cast takes the enum's values to be those same numbers; the tolerance of 3
// absorbs JPEG loss.
TEST(Reformat, EveryDecodedOrientationIsDrawnAsItsTurnsShowIt) {
    const auto stored = blockImage(3, 2);  // 24 x 16, no two blocks alike
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto decoded = decodeImage(withExif(encodeTestJpeg(stored), {.orientation = orientation}));
        const auto what = "orientation " + std::to_string(orientation);
        const auto expected = shownByTurns(stored, static_cast<ImageOrientation>(orientation));
        const auto upright = reformat(decoded.image, std::nullopt);
        ASSERT_EQ(upright.storedSize(), expected.storedSize()) << what;
        EXPECT_EQ(upright.orientation(), ImageOrientation::up);
        for (int y = 0; y < expected.storedSize().height; ++y)
            for (int x = 0; x < expected.storedSize().width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(pixelAt(upright, x, y)[c] - pixelAt(expected, x, y)[c]), 3)
                        << what << " at " << x << "," << y;
    }
}

// Every key named Orientation holding an integer becomes 1 at any depth of nesting, while the text
// "6" under IPTC and an integer under another key stay as they were.
TEST(ResetOrientation, EveryIntegerOrientationBecomesOne) {
    BridgeObject metadata{{"Orientation", 6},
                          {"{TIFF}", BridgeObject{{"Orientation", 6}, {"Make", "Pellora"}}},
                          {"{Exif}", BridgeObject{{"Nested", BridgeObject{{"Orientation", 8}}}}},
                          {"{IPTC}", BridgeObject{{"Orientation", "6"}}},
                          {"Other", 6}};
    resetOrientation(metadata);
    EXPECT_EQ(metadata, (BridgeObject{{"Orientation", 1},
                                      {"{TIFF}", BridgeObject{{"Orientation", 1}, {"Make", "Pellora"}}},
                                      {"{Exif}", BridgeObject{{"Nested", BridgeObject{{"Orientation", 1}}}}},
                                      {"{IPTC}", BridgeObject{{"Orientation", "6"}}},
                                      {"Other", 6}}));
}

// The cases fit quality times 100, rounded and clamped to 1 through 100: 0.926 gives 92.6 and so
// 93, 0.004 gives 0.4 and is raised to 1, negatives give 1, and NaN and infinity both give 100.
TEST(JpegQuality, ZeroToOneMapsToOneToHundred) {
    const std::pair<double, int> cases[] = {{0.0, 1},   {0.004, 1},  {0.5, 50},  {0.926, 93},     {1.0, 100},
                                            {1.5, 100}, {-0.3, 1},   {NAN, 100}, {INFINITY, 100}, {0.01, 1}};
    for (auto [quality, percent] : cases) EXPECT_EQ(jpegQualityPercent(quality), percent) << quality;
}

// On the same 12 x 12 image, quality 0.1 must encode smaller than 1.0; empty metadata writes no
// EXIF block, and an empty image yields no data.
TEST(JpegData, QualityChangesTheEncoding) {
    const auto image = coordinateImage({12, 12});
    auto low = jpegDataWithMetadata(image, {}, 0.1), high = jpegDataWithMetadata(image, {}, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
    EXPECT_FALSE(readExifIndependently(*high).present);  // no metadata, no EXIF
    EXPECT_FALSE(jpegDataWithMetadata(PlatformImage(), {}, 1.0));
}

// A separate reader must find the values in the written bytes; the unknown TIFF tag and the
// FNumber given as text do not stop the encoding, and the result must still decode.
TEST(JpegData, MetadataSurvivesForAnotherReader) {
    const BridgeObject metadata{
        {"Orientation", 1},
        {"{TIFF}", BridgeObject{{"Orientation", 6}, {"Make", "Pellora"}, {"NoSuchTag", 5}}},
        {"{Exif}", BridgeObject{{"DateTimeOriginal", "2024:05:06 07:08:09"},
                                {"ExposureTime", 0.008},
                                {"PixelXDimension", 4000},
                                {"FNumber", "not a number"}}},
        {"{GPS}", BridgeObject{{"Latitude", 48.8584}, {"LatitudeRef", "N"}}},
    };
    auto jpeg = jpegDataWithMetadata(blockImage(2, 1), metadata, 0.9);
    ASSERT_TRUE(jpeg);
    const auto exif = readExifIndependently(*jpeg);
    // The top-level Orientation of 1 is written, not the TIFF entry's 6.
    EXPECT_EQ(exif.orientation, 1);  // the top-level entry wins over the TIFF one
    EXPECT_EQ(exif.make, "Pellora");
    EXPECT_EQ(exif.dateTimeOriginal, "2024:05:06 07:08:09");
    ASSERT_TRUE(exif.exposureTime);
    EXPECT_DOUBLE_EQ(*exif.exposureTime, 0.008);
    ASSERT_TRUE(exif.latitude);
    EXPECT_NEAR(*exif.latitude, 48.8584, 1e-6);
    EXPECT_EQ(exif.latitudeRef, "N");
    // The 2 x 1 block image is 16 pixels wide, and that width replaces the 4000 given in the
    // metadata.
    EXPECT_EQ(exif.pixelXDimension, 16);  // this image's width, not the original's
    ASSERT_TRUE(decodeTestJpeg(*jpeg));
}

TEST(JpegData, AnImageShownTurnedNamesItsOrientation) {
    // The pixels are written as stored, tagged with EXIF orientation 8 for left, so a decoder
    // shows the 6 x 4 stored image as 4 x 6.
    auto jpeg = jpegDataWithMetadata(coordinateImage({6, 4}, PixelFormat::rgb8, ImageOrientation::left), {}, 1.0);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(readExifIndependently(*jpeg).orientation, 8);
    EXPECT_EQ(decodeImage(*jpeg).image.size(), (PixelSize{4, 6}));
}

// The PNG round trip hands over the image as the decoder builds it; clear pixels flatten to white,
// 255, and black at alpha 128 over white gives 255 × 127 / 255, about 127.
TEST(JpegData, TransparencyIsFlattenedOntoWhite) {
    // Left half clear, right half half-transparent black, read through a PNG.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t rgba[4] = {0, 0, 0, static_cast<std::uint8_t>(x < 8 ? 0 : 128)};
            pixels.insert(pixels.end(), rgba, rgba + 4);
        }
    const auto png = encodeTestPng(PlatformImage({16, 16}, PixelFormat::rgba8, std::move(pixels)));
    auto jpeg = jpegDataWithMetadata(decodeImage(png).image, {}, 1.0);
    ASSERT_TRUE(jpeg);
    auto decoded = decodeTestJpeg(*jpeg);
    ASSERT_TRUE(decoded);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixelAt(*decoded, 3, 8)[c], 255, 3);
        EXPECT_NEAR(pixelAt(*decoded, 12, 8)[c], 127, 4);
    }
}

// The {Exif} dictionary is copied, then its Orientation and GPS are replaced by the top-level
// Orientation and the {GPS} dictionary, or removed when those are absent, so the stale text and
// the 3 vanish; with no {Exif} dictionary the result is empty even when the other entries exist.
TEST(ExifDictionary, TakesExifWithOrientationAndGps) {
    const BridgeObject exif{{"ExposureTime", 0.01}, {"Orientation", 3}, {"GPS", "stale"}};
    const BridgeObject gps{{"Latitude", 1.5}};
    const struct {
        const char* name;
        BridgeObject metadata;
        BridgeObject expected;
    } cases[] = {
        {"no metadata", {}, {}},
        {"no Exif dictionary", {{"Orientation", 6}, {"{GPS}", gps}}, {}},
        {"Exif not a dictionary", {{"{Exif}", "text"}}, {}},
        {"everything", {{"{Exif}", exif}, {"Orientation", 6}, {"{GPS}", gps}},
         {{"ExposureTime", 0.01}, {"Orientation", 6}, {"GPS", gps}}},
        {"no orientation, no GPS: both removed", {{"{Exif}", exif}}, {{"ExposureTime", 0.01}}},
    };
    for (const auto& c : cases) EXPECT_EQ(exifDictionary(c.metadata), c.expected) << c.name;

    // Properties holding an Orientation give back that entry, while ones holding only PixelWidth
    // give no value at all.
    EXPECT_EQ(exifOfFileProperties({{"Orientation", 1}}), (BridgeObject{{"Orientation", 1}}));
    EXPECT_FALSE(exifOfFileProperties({{"PixelWidth", 10}}));
}

// No data, and three bytes that are no image, both give empty properties; a JPEG tagged with
// orientation 3 reports 3 under kOrientationKey.
TEST(ImageDataProperties, EmptyForNoDataOrNoImage) {
    EXPECT_TRUE(imageDataProperties(std::nullopt).empty());
    EXPECT_TRUE(imageDataProperties(Bytes{1, 2, 3}).empty());
    const auto properties = imageDataProperties(withExif(encodeTestJpeg(blockImage(1, 1)), {.orientation = 3}));
    EXPECT_EQ(properties.at(kOrientationKey), BridgeValue(3));
}

}  // namespace
