/*
 * Enforces the size limit on a stored size before any pixel buffer for it is allocated.
 */
#include "platform/photos/imageio/ImageProcessingError.h"

void requireDecodableSize(PixelSize size) {
    if (size.width <= 0 || size.height <= 0)
        throw ImageProcessingError(ImageProcessingError::Case::damagedData, "The image has no pixels");
    // The 64-bit product cannot overflow: 20000 x 20000 x 4 = 1600000000 bytes, which is over the
    // 536870912-byte limit, so it gives imageTooLarge.
    const auto bytes = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * 4;
    if (bytes > kMaxDecodedImageBytes)
        throw ImageProcessingError(ImageProcessingError::Case::imageTooLarge,
                                   "The image is too large to decode (" + std::to_string(size.width) + " x " +
                                       std::to_string(size.height) + " pixels)");
}
