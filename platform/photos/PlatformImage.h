#pragma once
// A decoded image as the platform hands it around: 8-bit pixels, RGB or RGBA
// with straight (not premultiplied) alpha, rows top to bottom, and the
// orientation in which it is meant to be shown. Copies share the pixels, which
// never change once the image is made.
//
// The image's size is its oriented size: an image stored 40 x 30 whose
// orientation turns it a quarter is 30 x 40 wide and high.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The eight orientations, numbered as the EXIF "Orientation" tag numbers them.
enum class ImageOrientation {
    up = 1,             // stored as shown
    upMirrored = 2,     // mirrored left to right
    down = 3,           // turned half a turn
    downMirrored = 4,   // mirrored top to bottom
    leftMirrored = 5,   // mirrored along the main diagonal (transposed)
    right = 6,          // shown turned a quarter clockwise
    rightMirrored = 7,  // mirrored along the other diagonal
    left = 8,           // shown turned a quarter counter-clockwise
};

// The orientation of an EXIF "Orientation" number; nothing outside 1 to 8.
std::optional<ImageOrientation> orientationFromExif(std::int64_t value);
// True for the orientations that swap width and height.
bool swapsAxes(ImageOrientation orientation);

enum class PixelFormat { rgb8 = 3, rgba8 = 4 };  // the value is the bytes per pixel

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

class PlatformImage {
public:
    PlatformImage() = default;  // an empty image, 0 x 0
    // `pixels` holds exactly width x height x bytes-per-pixel bytes (checked: std::invalid_argument).
    PlatformImage(PixelSize stored, PixelFormat format, std::vector<std::uint8_t> pixels,
                  ImageOrientation orientation = ImageOrientation::up);

    PixelSize storedSize() const { return stored_; }
    PixelSize size() const;
    PixelFormat format() const { return format_; }
    int bytesPerPixel() const { return static_cast<int>(format_); }
    std::size_t rowBytes() const { return static_cast<std::size_t>(stored_.width) * bytesPerPixel(); }
    bool hasAlpha() const { return format_ == PixelFormat::rgba8; }
    bool isEmpty() const { return stored_.width == 0 || stored_.height == 0; }
    ImageOrientation orientation() const { return orientation_; }
    // The stored pixels (rowBytes() per row), not oriented.
    const std::uint8_t* pixels() const { return pixels_ ? pixels_->data() : nullptr; }
    std::size_t byteCount() const { return pixels_ ? pixels_->size() : 0; }

    // The same pixels shown in another orientation.
    PlatformImage withOrientation(ImageOrientation orientation) const;

private:
    PixelSize stored_;
    PixelFormat format_ = PixelFormat::rgba8;
    ImageOrientation orientation_ = ImageOrientation::up;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};
