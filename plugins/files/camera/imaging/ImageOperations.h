#pragma once
// The camera's image operations on images and their properties dictionaries
// (ImageProperties.h): resizing and turning upright, orientation reset,
// metadata of image data, JPEG encoding with metadata and the "exif"
// dictionary of an answer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "platform/photos/PlatformImage.h"
#include "platform/ui/Geometry.h"

// The size `reformat` draws at, for an image of shown size W x H and a limit:
//   limit width  = the limit's width when given and above 0, else W (height likewise);
//   width  = min(limit width, W), height = H x width / W;
//   when the limit height is below that height: width = W x limit height / H,
//   height = limit height.
// Each side is then rounded to the nearest whole pixel (halves up) and is at
// least 1 pixel. A 4000 x 3000 image limited to 1000 x 500 is 667 x 500.
PixelSize reformatSize(PixelSize imageSize, std::optional<Size> limit);

// The image drawn upright at reformatSize: never larger than the image, never
// larger than the limit. An image with no width or height comes back as it
// is, and so does the image when drawing fails.
PlatformImage reformat(const PlatformImage& image, std::optional<Size> limit);

// Sets every integer "Orientation" entry to 1, in nested dictionaries too.
void resetOrientation(BridgeObject& metadata);

// The properties of image data (the platform reads image 0 of it); an empty
// dictionary when there is no data or it holds no readable image.
BridgeObject imageDataProperties(const std::optional<std::vector<std::uint8_t>>& data);

// JPEG quality 0 to 1 as the encoder's 1 to 100: rounded, then clamped.
int jpegQualityPercent(double quality);

// The image as JPEG data at the quality, carrying the metadata's EXIF (and
// the image's own orientation when the metadata names none). Transparent
// pixels are flattened onto white first. Nothing when encoding fails; the
// plain JPEG when only adding the metadata fails.
std::optional<std::vector<std::uint8_t>> jpegDataWithMetadata(const PlatformImage& image, const BridgeObject& metadata,
                                                              double quality);

// The answer's "exif": a copy of the metadata's "{Exif}" with "Orientation"
// set from the top-level "Orientation" and "GPS" from "{GPS}" (each removed
// when its source is absent); empty when the metadata has no "{Exif}" dictionary.
BridgeObject exifDictionary(const BridgeObject& metadata);

// The same built from a file's properties: starts from an empty dictionary
// when "{Exif}" is absent; nothing when the result is empty.
std::optional<BridgeObject> exifOfFileProperties(const BridgeObject& properties);

// The image with its alpha laid onto white, as RGB; an RGB image as it is.
PlatformImage flattenedOntoWhite(const PlatformImage& image);
