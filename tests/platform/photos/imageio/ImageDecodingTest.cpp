// Image data becomes an image with its properties, and bad data a clear error.
#include "platform/photos/imageio/ImageDecoding.h"

#include <gtest/gtest.h>

#include "platform/photos/imageio/ImageProcessingError.h"
#include "platform/photos/imageio/ImageProperties.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

// Looks up a nested dictionary by key. A missing key or a non-object value gives a shared empty
// object, so a later at() throws instead of dereferencing null.
const BridgeObject& dictionary(const BridgeObject& properties, const std::string& key) {
    static const BridgeObject none;
    const auto* value = findValue(properties, key);
    return value && value->isObject() ? *value->getObject() : none;
}

TEST(ImageDecoding, EveryExifOrientationIsTaken) {
    // Each block is 8 pixels, so 3 x 2 blocks are stored as 24 x 16.
    const auto stored = blockImage(3, 2);  // 24 x 16
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto jpeg = withExif(encodeTestJpeg(stored), {.orientation = orientation});
        const auto decoded = decodeImage(jpeg);
        const auto what = "orientation " + std::to_string(orientation);
        // The orientation number appears unchanged on the image, at the top level and in the TIFF
        // dictionary. PixelWidth stays the stored 24 for every orientation.
        EXPECT_EQ(static_cast<int>(decoded.image.orientation()), orientation) << what;
        EXPECT_EQ(decoded.properties.at(kOrientationKey), BridgeValue(orientation)) << what;
        EXPECT_EQ(dictionary(decoded.properties, kTiffDictionaryKey).at(kOrientationKey), BridgeValue(orientation));
        EXPECT_EQ(decoded.properties.at(kPixelWidthKey), BridgeValue(24)) << what;
        // The image's size is its shown size.
        EXPECT_EQ(decoded.image.size(), shownByTurns(stored, static_cast<ImageOrientation>(orientation)).storedSize())
            << what;
    }
}

TEST(ImageDecoding, PropertiesNameTheExifTags) {
    // Each field sets one EXIF tag. The checks below find the tags by name under the TIFF, Exif
    // and GPS dictionaries.
    const auto jpeg = withExif(encodeTestJpeg(blockImage(1, 1)), {.orientation = 6,
                                                                  .make = "Pellora",
                                                                  .dateTimeOriginal = "2024:05:06 07:08:09",
                                                                  .exposureTime = std::pair{1u, 125u},
                                                                  .latitude = 48.8584,
                                                                  .latitudeRef = "N"});
    const auto properties = decodeImage(jpeg).properties;
    EXPECT_EQ(dictionary(properties, kTiffDictionaryKey).at("Make"), BridgeValue("Pellora"));
    const auto& exif = dictionary(properties, kExifDictionaryKey);
    EXPECT_EQ(exif.at("DateTimeOriginal"), BridgeValue("2024:05:06 07:08:09"));
    // An exposure time written as the fraction 1/125 reads back as 0.008.
    EXPECT_DOUBLE_EQ(*exif.at("ExposureTime").getDouble(), 0.008);
    const auto& gps = dictionary(properties, kGpsDictionaryKey);
    EXPECT_EQ(gps.at("LatitudeRef"), BridgeValue("N"));
    EXPECT_NEAR(*gps.at("Latitude").getDouble(), 48.8584, 1e-6);
}

TEST(ImageDecoding, PngKeepsItsPixelsAndTransparency) {
    // Both RGB and RGBA survive a PNG round trip with the same format, the same size and every
    // byte.
    for (auto format : {PixelFormat::rgb8, PixelFormat::rgba8}) {
        const auto image = coordinateImage({6, 4}, format);
        const auto decoded = decodeImage(encodeTestPng(image)).image;
        ASSERT_EQ(decoded.format(), format);
        ASSERT_EQ(decoded.storedSize(), image.storedSize());
        EXPECT_TRUE(std::equal(image.pixels(), image.pixels() + image.byteCount(), decoded.pixels()));
    }
}

TEST(ImageDecoding, BadDataIsRefusedWithItsReason) {
    const auto jpeg = encodeTestJpeg(blockImage(4, 4));
    const auto png = encodeTestPng(coordinateImage({8, 8}));
    Bytes corruptJpeg = jpeg;
    // Overwrites 40 bytes from the middle with 0xFF, so the data still starts as a JPEG but its
    // scan data is damaged.
    for (std::size_t i = corruptJpeg.size() / 2; i < corruptJpeg.size() / 2 + 40; ++i) corruptJpeg[i] = 0xFF;
    using Case = ImageProcessingError::Case;
    // Each row names a bad input and the error case it must raise. Empty or foreign data is
    // unsupportedFormat, cut or damaged data is damagedData, and headers whose size is over the
    // limit are imageTooLarge.
    const struct {
        const char* name;
        Bytes data;
        Case expected;
    } cases[] = {
        {"no data", {}, Case::unsupportedFormat},
        {"another format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, Case::unsupportedFormat},
        {"a JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), Case::damagedData},
        {"a JPEG of its first bytes only", Bytes(jpeg.begin(), jpeg.begin() + 20), Case::damagedData},
        {"a JPEG with damaged scan data", corruptJpeg, Case::damagedData},
        {"a PNG cut short", Bytes(png.begin(), png.end() - 30), Case::damagedData},
        {"a JPEG header of 30000 x 30000", withJpegSize(jpeg, 30000, 30000), Case::imageTooLarge},
        {"a JPEG header just over the limit", withJpegSize(jpeg, 16384, 8193), Case::imageTooLarge},
        {"a PNG header of 60000 x 60000", withPngSize(png, 60000, 60000), Case::imageTooLarge},
    };
    for (const auto& c : cases) {
        // decodeImage must throw for every row. If it returns, the test records a failure, and the
        // error it throws must carry a non-empty message.
        try {
            decodeImage(c.data);
            ADD_FAILURE() << c.name << " was decoded";
        } catch (const ImageProcessingError& error) {
            EXPECT_EQ(error.errorCase(), c.expected) << c.name << ": " << error.what();
            EXPECT_FALSE(std::string(error.what()).empty());
        }
        // imageFromData gives nothing for the same inputs instead of throwing.
        EXPECT_FALSE(imageFromData(c.data)) << c.name;
    }
}

TEST(ImageDecoding, AnImageAtTheLimitIsStillAccepted) {
    // 16384 x 8192 pixels x 4 bytes is 536,870,912 bytes, and that size is accepted. One more row,
    // 8193, goes past the limit and throws.
    EXPECT_NO_THROW(requireDecodableSize({16384, 8192}));  // exactly 512 MiB of RGBA
    EXPECT_THROW(requireDecodableSize({16384, 8193}), ImageProcessingError);
}

}  // namespace
