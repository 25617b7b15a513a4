// Properties written into a JPEG read back the same, tag kind by tag kind.
#include "platform/photos/imageio/ImageProperties.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/photos/imageio/ExifValueConversion.h"
#include "platform/photos/imageio/ImageProcessingError.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

// Writes one Exif value of each storage kind, plus GPS values and an orientation, into a JPEG and
// reads them all back.
TEST(ImageProperties, EachKindOfTagSurvivesWritingAndReading) {
    const BridgeObject exif{
        {"UserComment", "hello"},                                   // comment
        {"ExifVersion", BridgeArray{48, 50, 51, 50}},               // undefined bytes
        {"ISOSpeedRatings", 200},                                   // short
        {"SubjectArea", BridgeArray{1, 2, 3, 4}},                   // several shorts
        {"FocalLength", 4.25},                                      // rational
        {"ExposureBiasValue", -0.5},                                // signed rational
        {"LensSpecification", BridgeArray{4.25, 6.0, 1.8, 2.4}},   // several rationals
        {"LensModel", "Back camera"},                              // text
    };
    const BridgeObject gps{{"Longitude", 2.2945}, {"LongitudeRef", "E"}, {"Altitude", 35.5}};
    const auto jpeg = writeImageProperties(encodeTestJpeg(blockImage(1, 1)),
                                           {{"{Exif}", exif}, {"{GPS}", gps}, {"Orientation", 8}});
    const auto read = readImageProperties(jpeg);
    const auto& readExif = *read.at("{Exif}").getObject();
    // Numbers are compared within 1e-6 because they pass through a stored form. Strings and arrays
    // must match exactly.
    for (const auto& [name, value] : exif) {
        ASSERT_TRUE(readExif.count(name)) << name;
        if (auto number = value.getDouble()) EXPECT_NEAR(*readExif.at(name).getDouble(), *number, 1e-6) << name;
        else EXPECT_EQ(readExif.at(name), value) << name;
    }
    const auto& readGps = *read.at("{GPS}").getObject();
    EXPECT_NEAR(*readGps.at("Longitude").getDouble(), 2.2945, 1e-6);
    EXPECT_EQ(readGps.at("LongitudeRef"), BridgeValue("E"));
    EXPECT_NEAR(*readGps.at("Altitude").getDouble(), 35.5, 1e-9);
    EXPECT_EQ(read.at("Orientation"), BridgeValue(8));
    // PixelWidth is taken from the image itself, 8 for a one-block image.
    EXPECT_EQ(read.at("PixelWidth"), BridgeValue(8));
}

TEST(ImageProperties, ValuesWithNoFormForTheirTagAreLeftOut) {
    // None of these entries can be stored: text for a numeric tag, 300 in a byte array, an object,
    // an unknown tag name, and the MakerNote array. With all of them dropped, the Exif dictionary
    // is absent.
    const BridgeObject exif{{"ISOSpeedRatings", "many"}, {"ExifVersion", BridgeArray{300}},
                            {"FocalLength", BridgeObject{}}, {"NoSuchTag", 1}, {"MakerNote", BridgeArray{1}}};
    const auto read = readImageProperties(writeImageProperties(encodeTestJpeg(blockImage(1, 1)), {{"{Exif}", exif}}));
    EXPECT_FALSE(read.count("{Exif}"));
}

TEST(ImageProperties, OnlyImagesHaveProperties) {
    // Empty or non-image bytes throw, and so does writing properties into a PNG. Reading a PNG
    // still returns its pixel size.
    EXPECT_THROW(readImageProperties(Bytes{}), ImageProcessingError);
    EXPECT_THROW(readImageProperties(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), ImageProcessingError);
    EXPECT_THROW(writeImageProperties(encodeTestPng(coordinateImage({2, 2})), {{"Orientation", 1}}), ImageProcessingError);
    const auto png = readImageProperties(encodeTestPng(coordinateImage({3, 2})));
    EXPECT_EQ(png.at("PixelWidth"), BridgeValue(3));
    EXPECT_EQ(png.at("PixelHeight"), BridgeValue(2));
}

TEST(NearestFraction, ExactWhereItCanBe) {
    // 0.008 comes back exactly as 1/125. The sign goes on the numerator, and zero is 0/1.
    EXPECT_EQ(nearestFraction(0.008), (std::pair<long long, long long>{1, 125}));
    EXPECT_EQ(nearestFraction(-0.5), (std::pair<long long, long long>{-1, 2}));
    EXPECT_EQ(nearestFraction(3.0), (std::pair<long long, long long>{3, 1}));
    EXPECT_EQ(nearestFraction(0.0), (std::pair<long long, long long>{0, 1}));
    // NaN and 1e12 give no fraction.
    EXPECT_FALSE(nearestFraction(NAN));
    EXPECT_FALSE(nearestFraction(1e12));
    // Pi has no small exact fraction, so the result only has to be within 1e-9 of it, with a
    // denominator of at most 1,000,000.
    const auto pi = *nearestFraction(3.14159265358979);
    EXPECT_NEAR(double(pi.first) / double(pi.second), 3.14159265358979, 1e-9);
    EXPECT_LE(pi.second, 1000000);
}

}  // namespace
