#pragma once
// Image data (JPEG or PNG) to an image and its properties, as the platform
// makes an image from data: the image takes the orientation its EXIF names.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/values/BridgeValue.h"
#include "platform/photos/PlatformImage.h"

struct DecodedImage {
    PlatformImage image;
    BridgeObject properties;  // ImageProperties.h; only the size when the metadata is unreadable
};

// Throws ImageProcessingError: unsupportedFormat for data that is neither
// JPEG nor PNG, damagedData for damaged or truncated data, imageTooLarge for
// a header whose size is over the decoding limit (checked before decoding).
DecodedImage decodeImage(std::span<const std::uint8_t> data);

// The platform's image from data: the image, or nothing when the data holds
// no decodable image.
std::optional<PlatformImage> imageFromData(std::span<const std::uint8_t> data);
