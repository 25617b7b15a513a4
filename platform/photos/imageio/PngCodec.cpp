/*
 * Decodes PNG data held in memory through libpng's simplified reader. PngReader owns the png_image
 * so that png_image_free runs on every exit, including a throw from fail(). decodePng reads the
 * header, checks the size, picks RGB or RGBA by the source's alpha flag, sizes the buffer and
 * finishes the read.
 */
#include "platform/photos/imageio/PngCodec.h"

#include <png.h>

#include <string>
#include <vector>

#include "platform/photos/imageio/ImageProcessingError.h"

namespace {

// Owns the simplified reader's state from begin to end.
class PngReader {
public:
    // The simplified API needs version set before begin_read, and every other field zeroed.
    PngReader() { image_.version = PNG_IMAGE_VERSION; }
    ~PngReader() { png_image_free(&image_); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_image& image() { return image_; }

    [[noreturn]] void fail() const {
        throw ImageProcessingError(ImageProcessingError::Case::damagedData,
                                   std::string("The PNG data is damaged or incomplete (") + image_.message + ")");
    }

private:
    png_image image_{};
};

}  // namespace

PlatformImage decodePng(std::span<const std::uint8_t> data) {
    PngReader reader;
    auto& image = reader.image();
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) reader.fail();
    // libpng refuses sides over 2^31 - 1, so both fit an int.
    const PixelSize size{static_cast<int>(image.width), static_cast<int>(image.height)};
    requireDecodableSize(size);

    // Writing format before finish_read makes libpng convert to 8-bit RGB or RGBA, whatever the
    // stored colour type.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use the packed stride of the chosen format, matching
    // PNG_IMAGE_SIZE.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) reader.fail();
    return PlatformImage(size, alpha ? PixelFormat::rgba8 : PixelFormat::rgb8, std::move(pixels));
}
