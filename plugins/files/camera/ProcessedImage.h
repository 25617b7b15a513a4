#pragma once
// A picked or taken image on its way to an answer: the image, its properties
// dictionary (imaging/ImageProperties.h) and where it came from.

#include <cstdint>
#include <optional>

#include "platform/values/BridgeValue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PlatformImage.h"
#include "plugins/files/camera/CameraSettings.h"

struct PhotoFlags {
    std::int64_t rawValue = 0;

    static constexpr PhotoFlags edited() { return {1}; }   // the camera picker delivered an edited image
    static constexpr PhotoFlags gallery() { return {2}; }  // no camera media metadata, or from the photo picker

    constexpr bool contains(PhotoFlags flags) const { return (rawValue & flags.rawValue) == flags.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr PhotoFlags operator|(PhotoFlags other) const { return {rawValue | other.rawValue}; }
    constexpr PhotoFlags& operator|=(PhotoFlags other) { return rawValue |= other.rawValue, *this; }
    bool operator==(const PhotoFlags&) const = default;
};

struct ProcessedImage {
    PlatformImage image;
    BridgeObject metadata;
    PhotoFlags flags;
};

// The image as the flow's settings want it, with an empty flag set:
//   - resizing asked (shouldResize, and a width or height above 0): drawn
//     upright within width x height, and every "Orientation" of the metadata 1;
//   - else correcting the orientation asked: drawn upright at its own size,
//     every "Orientation" 1;
//   - else image and metadata as they are.
// No metadata counts as an empty dictionary.
ProcessedImage processImage(const PlatformImage& image, const std::optional<BridgeObject>& metadata,
                            const CameraSettings& settings);

// The properties of a library asset's image data, read with a synchronous
// request (no network, no resizing, the current version); empty when the
// library gives no data or it holds no readable image.
BridgeObject assetMetadata(const PhotoLibrary& library, const PhotoAsset& asset);
