/*
 * Turns captured bytes into files in the app's temporary folder and builds a result's thumbnail
 * and metadata. copyCaptureFile reads a source whole and goes through writeCaptureFile, and a file
 * that fails partway is removed, so no half-written path is returned.
 */
#include "plugins/files/camera/capture/CaptureMedia.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "plugins/files/camera/imaging/ImageOperations.h"

namespace {

// The thumbnail is fitted within 240 by 240 and encoded at 0.7 quality.
constexpr double kThumbnailSide = 240;
constexpr double kThumbnailQuality = 0.7;

}  // namespace

std::optional<std::filesystem::path> writeCaptureFile(const std::vector<std::uint8_t>& data, std::string_view extension) {
    auto container = AppContainer::current();
    if (!container) return std::nullopt;
    auto files = FileSystem::current();
    std::filesystem::path created;
    std::error_code error;
    // A new name of its own, unknown to anyone until the result names it.
    auto file = files->createUniqueFile(container->temporaryFolder(), "capture-", "." + std::string(extension), created,
                                        error);
    if (!file) return std::nullopt;
    file->write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
    // The sync runs only after a clean write, and close always runs so the handle is released even
    // on failure.
    if (!error) file->sync(error);
    std::error_code closing;
    file->close(closing);
    // A write, sync or close failure deletes the created file and yields nothing.
    if (error || closing) {
        files->remove(created, closing);
        return std::nullopt;
    }
    return created;
}

std::optional<std::filesystem::path> copyCaptureFile(const std::filesystem::path& source) {
    std::error_code error;
    // The whole source is read into memory before the copy is written.
    const auto text = FileSystem::current()->readFile(source, error);
    if (error) return std::nullopt;
    auto extension = source.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // A source ending in ".mov" gives a copy ending in ".mov"; a source with no extension gets
    // ".bin".
    return writeCaptureFile(std::vector<std::uint8_t>(text.begin(), text.end()), extension.empty() ? "bin" : extension);
}

std::optional<std::string> thumbnailOf(const PlatformImage& image) {
    auto preview = reformat(image, Size{kThumbnailSide, kThumbnailSide});
    auto data = jpegDataWithMetadata(preview, {}, kThumbnailQuality);
    if (!data) return std::nullopt;
    // No metadata is embedded, and the JPEG bytes come back as Base64 text.
    return base64Encode(*data);
}

MediaMetadata mediaMetadata(std::int64_t size, std::string format, std::optional<PixelSize> resolution) {
    MediaMetadata metadata;
    metadata.size = size;
    metadata.format = std::move(format);
    // A 4032 by 3024 image gives "4032x3024"; without a resolution the field stays unset.
    if (resolution) metadata.resolution = std::to_string(resolution->width) + "x" + std::to_string(resolution->height);
    // The creation date is the moment of this call, not of the capture.
    metadata.creationDate = std::chrono::system_clock::now();
    return metadata;
}
