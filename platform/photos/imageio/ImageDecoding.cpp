/*
 * Decodes JPEG or PNG bytes, chosen by their leading signature, then reads the metadata from the
 * same bytes with exiv2. When the metadata cannot be read, only the decoded stored size is
 * reported. The EXIF orientation in the properties is attached to the pixels, defaulting to up.
 * imageFromData reduces any ImageProcessingError to nothing.
 */
#include "platform/photos/imageio/ImageDecoding.h"

#include <algorithm>
#include <array>

#include "platform/photos/imageio/ImageProcessingError.h"
#include "platform/photos/imageio/ImageProperties.h"
#include "platform/photos/imageio/JpegCodec.h"
#include "platform/photos/imageio/PngCodec.h"

namespace {

bool startsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature) {
    // The length check runs first, so data shorter than the signature is simply no match.
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

bool isJpeg(std::span<const std::uint8_t> data) {
    static constexpr std::array<std::uint8_t, 3> signature{0xFF, 0xD8, 0xFF};
    return startsWith(data, signature);
}

bool isPng(std::span<const std::uint8_t> data) {
    static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return startsWith(data, signature);
}

BridgeObject propertiesOrSize(std::span<const std::uint8_t> data, PixelSize size) {
    try {
        return readImageProperties(data);
    } catch (const ImageProcessingError&) {
        // Pixels without readable metadata are still an image.
        return {{kPixelWidthKey, size.width}, {kPixelHeightKey, size.height}};
    }
}

}  // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> data) {
    PlatformImage pixels;
    if (isJpeg(data)) pixels = decodeJpeg(data);
    else if (isPng(data)) pixels = decodePng(data);
    else throw ImageProcessingError(ImageProcessingError::Case::unsupportedFormat, "The data is not a JPEG or PNG image");

    auto properties = propertiesOrSize(data, pixels.storedSize());
    std::optional<ImageOrientation> orientation;
    // The top-level Orientation is used only when it is an integer; a missing or non-integer one
    // leaves the image up.
    if (const auto* value = findValue(properties, kOrientationKey))
        if (auto number = value->getInt()) orientation = orientationFromExif(*number);
    return {pixels.withOrientation(orientation.value_or(ImageOrientation::up)), std::move(properties)};
}

// Only ImageProcessingError is turned into nothing; any other exception still propagates.
std::optional<PlatformImage> imageFromData(std::span<const std::uint8_t> data) {
    try {
        return decodeImage(data).image;
    } catch (const ImageProcessingError&) {
        return std::nullopt;
    }
}
