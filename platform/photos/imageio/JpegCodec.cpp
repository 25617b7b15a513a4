/*
 * Wraps TurboJPEG to read a JPEG header, decode to RGB and encode. Handles and output buffers are
 * held by unique_ptr deleters, so each throw path releases them. Decoding reads the header, checks
 * the size limit and rejects CMYK before allocating width x height x 3 bytes.
 */
#include "platform/photos/imageio/JpegCodec.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "platform/photos/imageio/ImageProcessingError.h"

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TurboBuffer = std::unique_ptr<unsigned char, BufferFree>;

TurboHandle makeHandle(tjhandle handle) {
    // A null handle from tjInitDecompress or tjInitCompress is reported as encodingFailed, even on
    // the decoding path.
    if (!handle) throw ImageProcessingError(ImageProcessingError::Case::encodingFailed, "The JPEG codec could not start");
    return TurboHandle(handle);
}

std::string codecMessage(void* handle) {
    // The message is asked of this handle, so it describes this handle's last failure.
    const char* text = tjGetErrorStr2(handle);
    return text ? text : "unknown error";
}

[[noreturn]] void throwDamaged(void* handle) {
    throw ImageProcessingError(ImageProcessingError::Case::damagedData,
                               "The JPEG data is damaged or incomplete (" + codecMessage(handle) + ")");
}

struct Header {
    PixelSize size;
    int colorspace = 0;
};

Header readHeader(void* handle, std::span<const std::uint8_t> data) {
    Header header;
    int subsampling = 0;
    // Empty data is refused before TurboJPEG sees it, and any header failure is damagedData.
    if (data.empty() ||
        tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &header.size.width,
                            &header.size.height, &subsampling, &header.colorspace) != 0)
        throwDamaged(handle);
    return header;
}

}  // namespace

PixelSize readJpegSize(std::span<const std::uint8_t> data) {
    auto handle = makeHandle(tjInitDecompress());
    return readHeader(handle.get(), data).size;
}

PlatformImage decodeJpeg(std::span<const std::uint8_t> data) {
    auto handle = makeHandle(tjInitDecompress());
    const auto header = readHeader(handle.get(), data);
    requireDecodableSize(header.size);
    if (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK)
        throw ImageProcessingError(ImageProcessingError::Case::unsupportedFormat, "CMYK JPEG images are not supported");
    // TJPF_RGB needs 3 bytes per pixel; requireDecodableSize has already bounded width x height x
    // 4.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(header.size.width) * header.size.height * 3);
    // A warning (such as a premature end of the data) stops decoding: half an image is no image.
    if (tjDecompress2(handle.get(), data.data(), static_cast<unsigned long>(data.size()), pixels.data(),
                      header.size.width, 0, header.size.height, TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
        throwDamaged(handle.get());
    return PlatformImage(header.size, PixelFormat::rgb8, std::move(pixels));
}

std::vector<std::uint8_t> encodeJpeg(const PlatformImage& image, int quality) {
    if (image.isEmpty())
        throw ImageProcessingError(ImageProcessingError::Case::encodingFailed, "An empty image has no JPEG form");
    auto handle = makeHandle(tjInitCompress());
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // With alpha, RGBX reads 4 bytes per pixel and ignores the fourth, so alpha is dropped.
    const int format = image.hasAlpha() ? TJPF_RGBX : TJPF_RGB;
    const int result = tjCompress2(handle.get(), image.pixels(), image.storedSize().width,
                                   static_cast<int>(image.rowBytes()), image.storedSize().height, format, &output,
                                   &outputSize, TJSAMP_420, quality, 0);
    // The buffer is owned before the result is checked, so it is freed on failure too.
    TurboBuffer owned(output);
    if (result != 0 || !output)
        throw ImageProcessingError(ImageProcessingError::Case::encodingFailed,
                                   "The image could not be encoded as JPEG (" + codecMessage(handle.get()) + ")");
    // The bytes are copied into the vector before owned frees the TurboJPEG buffer.
    return std::vector<std::uint8_t>(output, output + outputSize);
}
