/*
 * Gathers the image steps the capture code uses: sizing within a limit, clearing orientation in
 * metadata, JPEG encoding with metadata, and EXIF extraction. reformat relies on reformatSize and
 * drawUpright. jpegDataWithMetadata flattens alpha onto white, encodes, then writes the metadata,
 * and falls back to the plain JPEG whenever the metadata cannot be written.
 */
#include "plugins/files/camera/imaging/ImageOperations.h"

#include <algorithm>
#include <cmath>

#include "plugins/files/camera/imaging/ImageDrawing.h"
#include "platform/photos/imageio/ImageProcessingError.h"
#include "platform/photos/imageio/ImageProperties.h"
#include "platform/photos/imageio/JpegCodec.h"

namespace {

int wholePixels(double side) {
    // Rounds half up, never goes below 1 and is capped at the largest int; 666.67 gives 667 and
    // 0.2 gives 1.
    const double rounded = std::floor(side + 0.5);
    return rounded < 1 ? 1 : static_cast<int>(std::min(rounded, 2147483647.0));
}

// "Orientation" from the top level and "GPS" from "{GPS}", laid onto `exif`.
BridgeObject withOrientationAndGps(BridgeObject exif, const BridgeObject& properties) {
    // Keys absent from properties are erased from the copy, so stale values inside exif do not
    // survive.
    if (auto it = properties.find(kOrientationKey); it != properties.end()) exif[kOrientationKey] = it->second;
    else exif.erase(kOrientationKey);
    if (auto it = properties.find(kGpsDictionaryKey); it != properties.end()) exif["GPS"] = it->second;
    else exif.erase("GPS");
    return exif;
}

}  // namespace

PixelSize reformatSize(PixelSize imageSize, std::optional<Size> limit) {
    const double w = imageSize.width, h = imageSize.height;
    // A missing limit, or a side of zero or less, leaves that side unlimited.
    const double limitWidth = limit && limit->width > 0 ? limit->width : w;
    const double limitHeight = limit && limit->height > 0 ? limit->height : h;
    // The image is never enlarged. Example: 4000x3000 with limit 1000x500 first gives 1000x750,
    // which is too tall, so the width becomes 4000 * 500 / 3000 = 666.67 and the result is
    // 667x500.
    double targetWidth = std::min(limitWidth, w);
    double targetHeight = h * targetWidth / w;
    if (limitHeight < targetHeight) {
        targetWidth = w * limitHeight / h;
        targetHeight = limitHeight;
    }
    return {wholePixels(targetWidth), wholePixels(targetHeight)};
}

PlatformImage reformat(const PlatformImage& image, std::optional<Size> limit) {
    if (image.isEmpty()) return image;
    auto drawn = drawUpright(image, reformatSize(image.size(), limit));
    // When drawing fails, the original image is returned unchanged.
    return drawn ? *drawn : image;
}

void resetOrientation(BridgeObject& metadata) {
    for (auto& [key, value] : metadata) {
        // Recurses into nested dictionaries, so an Orientation in any of them is set to 1; values
        // that are not ints are left as they are.
        if (key == kOrientationKey && value.isInt()) value = 1;
        else if (auto* nested = value.getObject()) resetOrientation(*nested);
    }
}

BridgeObject imageDataProperties(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data || data->empty()) return {};
    try {
        return readImageProperties(*data);
    } catch (const ImageProcessingError&) {
        return {};
    }
}

int jpegQualityPercent(double quality) {
    if (!std::isfinite(quality)) return 100;
    // Example: 0.9 gives 90, 0 is raised to 1 and 1.5 lowered to 100; NaN or infinity gives 100.
    return static_cast<int>(std::clamp(std::round(quality * 100), 1.0, 100.0));
}

PlatformImage flattenedOntoWhite(const PlatformImage& image) {
    if (!image.hasAlpha()) return image;
    const auto size = image.storedSize();
    const std::size_t pixelCount = std::size_t(size.width) * size.height;
    std::vector<std::uint8_t> out(pixelCount * 3);
    const std::uint8_t* in = image.pixels();
    for (std::size_t i = 0; i < pixelCount; ++i, in += 4) {
        // Blends each channel over white with rounding, out = (c * a + 255 * (255 - a) + 127) /
        // 255, so a = 0 gives 255 and a = 255 keeps c. Pixels are read as packed 4-byte RGBA.
        const unsigned alpha = in[3], white = 255 * (255 - alpha);
        for (int c = 0; c < 3; ++c) out[i * 3 + c] = static_cast<std::uint8_t>((in[c] * alpha + white + 127) / 255);
    }
    return PlatformImage(size, PixelFormat::rgb8, std::move(out), image.orientation());
}

std::optional<std::vector<std::uint8_t>> jpegDataWithMetadata(const PlatformImage& image, const BridgeObject& metadata,
                                                              double quality) {
    std::vector<std::uint8_t> plain;
    try {
        plain = encodeJpeg(flattenedOntoWhite(image), jpegQualityPercent(quality));
    } catch (const ImageProcessingError&) {
        return std::nullopt;
    }
    BridgeObject properties = metadata;
    // An Orientation already in the metadata wins; otherwise a turned image has its own
    // orientation added, so the encoded pixels, which are still unturned, keep it.
    if (image.orientation() != ImageOrientation::up && !findValue(properties, kOrientationKey))
        properties[kOrientationKey] = static_cast<int>(image.orientation());
    // With nothing writable the plain JPEG is returned, and a failed write falls back to it too,
    // so losing the metadata never fails the encode.
    if (!hasWritableProperties(properties)) return plain;
    try {
        return writeImageProperties(plain, properties);
    } catch (const ImageProcessingError&) {
        return plain;
    }
}

BridgeObject exifDictionary(const BridgeObject& metadata) {
    const auto* exif = findValue(metadata, kExifDictionaryKey);
    if (metadata.empty() || !exif || !exif->isObject()) return {};
    return withOrientationAndGps(*exif->getObject(), metadata);
}

std::optional<BridgeObject> exifOfFileProperties(const BridgeObject& properties) {
    const auto* exif = findValue(properties, kExifDictionaryKey);
    // Unlike exifDictionary, a missing EXIF dictionary still yields a result when Orientation or
    // GPS is present; only an empty result becomes nothing.
    auto result = withOrientationAndGps(exif && exif->isObject() ? *exif->getObject() : BridgeObject{}, properties);
    if (result.empty()) return std::nullopt;
    return result;
}
