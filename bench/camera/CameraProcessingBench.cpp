// A 12-megapixel camera JPEG (4000 x 3000, shown turned a quarter) decoded,
// turned upright, fitted into 1024 x 1024 and encoded with its metadata:
// through processImage and jpegDataWithMetadata, and as the same steps
// written directly on libjpeg-turbo, stb_image_resize and exiv2. Prints the
// ratio of the two at the end.
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <stb_image_resize.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "plugins/files/camera/ProcessedImage.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "plugins/files/camera/imaging/ImageOperations.h"
#include "platform/photos/imageio/ImageProperties.h"
#include "platform/photos/imageio/JpegCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// kLimit bounds both sides of the shown image. Quality 90 goes to turbojpeg as a percent and to
// the plugin as 0.9.
constexpr int kWidth = 4000, kHeight = 3000, kLimit = 1024, kQualityPercent = 90;

// A photo-like 12-megapixel JPEG: gradients with some texture, EXIF naming
// orientation 6 and a few camera tags.
const Bytes& cameraJpeg() {
    // Built once, on the first call; both benchmarks call it before their timed loops, so the
    // synthetic encode is never measured.
    static const Bytes jpeg = [] {
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                auto* p = &pixels[(std::size_t(y) * kWidth + x) * 3];
                // Red rises left to right and green top to bottom (x = 2000 gives 2000 * 255 /
                // 4000 = 127). Blue repeats every 256 steps of 7x + 13y, giving texture to
                // compress.
                p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
                p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
                p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
            }
        // Encoded at quality 92 with no metadata; the properties are written into the bytes
        // afterwards.
        const auto plain = encodeJpeg(PlatformImage({kWidth, kHeight}, PixelFormat::rgb8, std::move(pixels)), 92);
        const BridgeObject metadata{
            {"Orientation", 6},
            {"{TIFF}", BridgeObject{{"Orientation", 6}, {"Make", "Pellora"}, {"Model", "Bench"}}},
            {"{Exif}", BridgeObject{{"ExposureTime", 0.008}, {"FNumber", 1.8}, {"DateTimeOriginal", "2024:05:06 07:08:09"},
                                    {"PixelXDimension", kWidth}, {"PixelYDimension", kHeight}}},
            {"{GPS}", BridgeObject{{"Latitude", 48.8584}, {"LatitudeRef", "N"}}},
        };
        return writeImageProperties(plain, metadata);
    }();
    return jpeg;
}

void BM_Process_Plugin(benchmark::State& state) {
    const auto& jpeg = cameraJpeg();
    CameraSettings settings;
    settings.shouldResize = true;
    settings.width = kLimit;
    settings.height = kLimit;
    // 90 / 100.0 = 0.9, the same quality the direct version passes as 90.
    settings.jpegQuality = kQualityPercent / 100.0;
    for (auto _ : state) {
        const auto decoded = decodeImage(jpeg);
        const auto processed = processImage(decoded.image, decoded.properties, settings);
        auto data = jpegDataWithMetadata(processed.image, processed.metadata, settings.jpegQuality);
        // Stored 4000 x 3000 under orientation 6 shows as 3000 x 4000. Fitting into 1024 scales by
        // 1024 / 4000 to 768 x 1024, which the plugin's output stores upright.
        if (!data || processed.image.storedSize() != PixelSize{768, 1024}) state.SkipWithError("processing failed");
        benchmark::DoNotOptimize(data);
    }
}

struct TurboDestroy {
    // Lets unique_ptr release the turbojpeg handles with tjDestroy.
    void operator()(void* handle) const { tjDestroy(handle); }
};

// The same steps by hand: read the orientation, decode, resample the stored
// pixels, turn them a quarter clockwise, encode, write the EXIF back with
// orientation 1 and this image's dimensions.
void BM_Process_Direct(benchmark::State& state) {
    const auto& jpeg = cameraJpeg();
    // The handles and exiv2's XMP setup are made once, outside the timed loop.
    std::unique_ptr<void, TurboDestroy> decoder(tjInitDecompress()), encoder(tjInitCompress());
    Exiv2::XmpParser::initialize();
    for (auto _ : state) {
        auto source = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        source->readMetadata();
        Exiv2::ExifData exif = source->exifData();
        const long orientation = exif["Exif.Image.Orientation"].toLong();

        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace);
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
        tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, TJPF_RGB,
                      TJFLAG_STOPONWARNING);

        // Shown 3000 x 4000 fits 1024 high: 768 x 1024 shown, 1024 x 768 stored.
        const int storedWidth = orientation == 6 ? 1024 : 768, storedHeight = orientation == 6 ? 768 : 1024;
        std::vector<std::uint8_t> small(std::size_t(storedWidth) * storedHeight * 3);
        // Resamples the stored 4000 x 3000 pixels straight to 1024 x 768 before the turn, so the
        // turn moves only the small image.
        stbir_resize_uint8_generic(pixels.data(), width, height, 0, small.data(), storedWidth, storedHeight, 0, 3,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        // The quarter turn swaps the sides: 768 x 1024 shown.
        const int shownWidth = storedHeight, shownHeight = storedWidth;
        std::vector<std::uint8_t> upright(small.size());
        // Upright pixel (x, y) comes from stored row storedHeight - 1 - x, column y. Upright (0,
        // 0) takes stored row 767, column 0, the bottom-left corner, as a clockwise turn needs.
        for (int y = 0; y < shownHeight; ++y)
            for (int x = 0; x < shownWidth; ++x)
                std::memcpy(&upright[(std::size_t(y) * shownWidth + x) * 3],
                            &small[(std::size_t(storedHeight - 1 - x) * storedWidth + y) * 3], 3);

        unsigned char* encoded = nullptr;
        unsigned long encodedSize = 0;
        // Pitch 0 means rows packed at width * 3, with 4:2:0 chroma at quality 90. turbojpeg
        // allocates the output, released by tjFree below.
        tjCompress2(encoder.get(), upright.data(), shownWidth, 0, shownHeight, TJPF_RGB, &encoded, &encodedSize,
                    TJSAMP_420, kQualityPercent, 0);
        auto target = Exiv2::ImageFactory::open(encoded, static_cast<long>(encodedSize));
        // The EXIF read from the source is reused with orientation 1, since the pixels are now
        // upright, and with the shown dimensions 768 x 1024.
        exif["Exif.Image.Orientation"] = std::uint16_t{1};
        exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(shownWidth);
        exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(shownHeight);
        target->setExifData(exif);
        target->writeMetadata();
        auto& io = target->io();
        // Rewinds so the read returns the whole rewritten file from its first byte.
        io.seek(0, Exiv2::BasicIo::beg);
        auto buffer = io.read(static_cast<long>(io.size()));
        // Copied out so the timed work ends with the bytes in an owned vector.
        Bytes data(buffer.pData_, buffer.pData_ + buffer.size_);
        tjFree(encoded);
        benchmark::DoNotOptimize(data);
    }
}

BENCHMARK(BM_Process_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Process_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Pairs the _Plugin and _Direct runs under this prefix for printRatios.
    RatioReporter reporter({"BM_Process"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
