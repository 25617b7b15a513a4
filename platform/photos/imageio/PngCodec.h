#pragma once
// PNG decoding over libpng's simplified interface (its errors come back as
// return values with a message; no jump through our frames).

#include <cstdint>
#include <span>

#include "platform/photos/PlatformImage.h"

// Decodes to RGBA when the image has any transparency (an alpha channel or a
// transparent colour), else to RGB; orientation up. The header's size is
// checked against the decoding limit before any pixel memory is taken.
// Throws ImageProcessingError.
PlatformImage decodePng(std::span<const std::uint8_t> data);
