/*
 * Implements the EXIF orientation helpers, the image's checked construction, its oriented size and
 * re-orientation. Pixels are held once, in a shared immutable buffer.
 */
#include "platform/photos/PlatformImage.h"

#include <stdexcept>

std::optional<ImageOrientation> orientationFromExif(std::int64_t value) {
    if (value < 1 || value > 8) return std::nullopt;
    return static_cast<ImageOrientation>(value);
}

// This relies on the EXIF numbering, in which 5 to 8 are exactly the orientations that transpose
// the image.
bool swapsAxes(ImageOrientation orientation) { return static_cast<int>(orientation) >= 5; }

PlatformImage::PlatformImage(PixelSize stored, PixelFormat format, std::vector<std::uint8_t> pixels,
                             ImageOrientation orientation)
    : stored_(stored), format_(format), orientation_(orientation) {
    // The byte count is worked out in `size_t`; for example, a 40 x 30 rgb8 image needs exactly
    // 3600 bytes.
    if (stored.width < 0 || stored.height < 0 ||
        pixels.size() != static_cast<std::size_t>(stored.width) * stored.height * bytesPerPixel())
        throw std::invalid_argument("pixel buffer does not match the image size");
    pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
}

PixelSize PlatformImage::size() const {
    // For example, a 40 x 30 stored image with orientation right (6) reports 30 x 40.
    return swapsAxes(orientation_) ? PixelSize{stored_.height, stored_.width} : stored_;
}

PlatformImage PlatformImage::withOrientation(ImageOrientation orientation) const {
    // The copy shares the pixel buffer, and only the orientation differs.
    PlatformImage copy = *this;
    copy.orientation_ = orientation;
    return copy;
}
