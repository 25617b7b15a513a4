/*
 * Turns stored pixels into an upright image, resized if asked. drawUpright resamples the stored
 * pixels to the target turned back into stored axes, and only then rotates or mirrors them, so the
 * costly resize never runs on a turned copy; applyOrientation only turns. The turn is a single
 * copy driven by an OrientationMap, which gives, for each orientation, where a shown pixel is read
 * from in the stored buffer. Buffers are taken as tightly packed rows of 3 or 4 bytes per pixel.
 */
#include "plugins/files/camera/imaging/ImageDrawing.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Where the shown pixel (x, y) lies in the stored image: stored column
// sx = cx + ax * x + bx * y and stored row sy = cy + ay * x + by * y.
struct OrientationMap {
    int cx, ax, bx;
    int cy, ay, by;
};

OrientationMap mapFor(ImageOrientation orientation, PixelSize stored) {
    const int w = stored.width - 1, h = stored.height - 1;
    switch (orientation) {
    // Example: for down with a 4x3 stored image, w = 3 and h = 2, so shown (0, 0) reads stored (3,
    // 2). For right, the shown image is 3x4 and shown (x, y) reads stored column y and row 2 - x.
    case ImageOrientation::up: return {0, 1, 0, 0, 0, 1};
    case ImageOrientation::upMirrored: return {w, -1, 0, 0, 0, 1};
    case ImageOrientation::down: return {w, -1, 0, h, 0, -1};
    case ImageOrientation::downMirrored: return {0, 1, 0, h, 0, -1};
    case ImageOrientation::leftMirrored: return {0, 0, 1, 0, 1, 0};
    case ImageOrientation::right: return {0, 0, 1, h, -1, 0};
    case ImageOrientation::rightMirrored: return {w, 0, -1, h, -1, 0};
    case ImageOrientation::left: return {w, 0, -1, 0, 1, 0};
    }
    // An orientation the switch does not list is read as up.
    return {0, 1, 0, 0, 0, 1};
}

template <int BytesPerPixel>
void copyOriented(const std::uint8_t* source, std::ptrdiff_t sourceRowBytes, const OrientationMap& map,
                  std::uint8_t* out, PixelSize shown) {
    // The map becomes byte offsets: stepX moves one shown column and stepY one shown row through
    // the source. For up they are one pixel and one row; for right they are minus one row and one
    // pixel.
    const std::ptrdiff_t origin = std::ptrdiff_t(map.cy) * sourceRowBytes + std::ptrdiff_t(map.cx) * BytesPerPixel;
    const std::ptrdiff_t stepX = std::ptrdiff_t(map.ay) * sourceRowBytes + std::ptrdiff_t(map.ax) * BytesPerPixel;
    const std::ptrdiff_t stepY = std::ptrdiff_t(map.by) * sourceRowBytes + std::ptrdiff_t(map.bx) * BytesPerPixel;
    const std::ptrdiff_t outRowBytes = std::ptrdiff_t(shown.width) * BytesPerPixel;
    // Tiles keep the column-wise reads of a quarter turn within the cache.
    constexpr int tile = 64;
    for (int top = 0; top < shown.height; top += tile) {
        const int bottom = std::min(top + tile, shown.height);
        for (int left = 0; left < shown.width; left += tile) {
            const int right = std::min(left + tile, shown.width);
            for (int y = top; y < bottom; ++y) {
                // The source address is computed afresh for each row of a tile and then advanced
                // by stepX along it, while the output is written in plain row order.
                const std::uint8_t* from = source + origin + std::ptrdiff_t(y) * stepY + std::ptrdiff_t(left) * stepX;
                std::uint8_t* to = out + std::ptrdiff_t(y) * outRowBytes + std::ptrdiff_t(left) * BytesPerPixel;
                for (int x = left; x < right; ++x, from += stepX, to += BytesPerPixel)
                    std::memcpy(to, from, BytesPerPixel);
            }
        }
    }
}

PlatformImage orient(const std::uint8_t* pixels, PixelSize stored, PixelFormat format, ImageOrientation orientation) {
    const PixelSize shown = swapsAxes(orientation) ? PixelSize{stored.height, stored.width} : stored;
    // The pixel format's value is its byte count per pixel; rgb8 takes the 3-byte copy and every
    // other format the 4-byte one.
    const int bytesPerPixel = static_cast<int>(format);
    std::vector<std::uint8_t> out(std::size_t(shown.width) * shown.height * bytesPerPixel);
    const auto map = mapFor(orientation, stored);
    const auto rowBytes = std::ptrdiff_t(stored.width) * bytesPerPixel;
    if (format == PixelFormat::rgb8) copyOriented<3>(pixels, rowBytes, map, out.data(), shown);
    else copyOriented<4>(pixels, rowBytes, map, out.data(), shown);
    return PlatformImage(shown, format, std::move(out));
}

std::optional<std::vector<std::uint8_t>> resample(const PlatformImage& image, PixelSize to) {
    const auto from = image.storedSize();
    // The output is packed, since an output stride of 0 tells the resampler to use width times
    // channels.
    std::vector<std::uint8_t> out(std::size_t(to.width) * to.height * image.bytesPerPixel());
    // Alpha is named only for images that have it, at channel 3, so the resampler weights colour
    // by it; other images resample every channel alike.
    const int alphaChannel = image.hasAlpha() ? 3 : STBIR_ALPHA_CHANNEL_NONE;
    if (!stbir_resize_uint8_generic(image.pixels(), from.width, from.height, static_cast<int>(image.rowBytes()),
                                    out.data(), to.width, to.height, 0, image.bytesPerPixel(), alphaChannel, 0,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<PlatformImage> drawUpright(const PlatformImage& image, PixelSize target) {
    if (target.width < 1 || target.height < 1 || image.isEmpty()) return std::nullopt;
    const auto orientation = image.orientation();
    // Resampling before turning gives the same pixels at far less cost when shrinking.
    const PixelSize storedTarget = swapsAxes(orientation) ? PixelSize{target.height, target.width} : target;
    // At the stored size no resampling is needed, and only the turn, if any, is applied.
    if (storedTarget == image.storedSize())
        return orientation == ImageOrientation::up ? image : applyOrientation(image);
    auto resampled = resample(image, storedTarget);
    if (!resampled) return std::nullopt;
    if (orientation == ImageOrientation::up) return PlatformImage(storedTarget, image.format(), std::move(*resampled));
    return orient(resampled->data(), storedTarget, image.format(), orientation);
}

PlatformImage applyOrientation(const PlatformImage& image) {
    // An empty image comes back with its orientation set to up, since it has no pixels to turn.
    if (image.orientation() == ImageOrientation::up || image.isEmpty()) return image.withOrientation(ImageOrientation::up);
    return orient(image.pixels(), image.storedSize(), image.format(), image.orientation());
}
