#pragma once
// JPEG decoding and encoding over libjpeg-turbo's TurboJPEG interface, which
// reports every codec error as a return value (no exit, no jump through our
// frames).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/photos/PlatformImage.h"

// The stored size from the JPEG header. Throws ImageProcessingError (damagedData).
PixelSize readJpegSize(std::span<const std::uint8_t> data);

// Decodes to RGB pixels, orientation up. The header's size is checked against
// the decoding limit before any pixel memory is taken; a file that ends early
// or holds damaged data is refused. Throws ImageProcessingError.
PlatformImage decodeJpeg(std::span<const std::uint8_t> data);

// Encodes the stored pixels of an RGB or RGBA image (alpha is ignored: flatten
// it first) at a quality of 1 to 100. Throws ImageProcessingError (encodingFailed).
std::vector<std::uint8_t> encodeJpeg(const PlatformImage& image, int quality);
