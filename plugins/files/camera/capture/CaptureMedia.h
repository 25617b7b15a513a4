#pragma once
// The capture library's media files and the parts of a media result made
// from an image: files in the app's temporary folder named "capture-" + six
// random letters and digits + an extension, each created exclusively and
// written and synced before any result names it, through the file-system seam.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/photos/PlatformImage.h"
#include "plugins/files/camera/capture/MediaResult.h"

// Nothing when there is no temporary folder or the file cannot be written.
std::optional<std::filesystem::path> writeCaptureFile(const std::vector<std::uint8_t>& data, std::string_view extension);
// A copy of a file; nothing when it cannot be read or written.
std::optional<std::filesystem::path> copyCaptureFile(const std::filesystem::path& source);

// A small JPEG preview, as Base64; nothing when it cannot be encoded.
std::optional<std::string> thumbnailOf(const PlatformImage& image);
// The metadata of a file of `size` bytes made now.
MediaMetadata mediaMetadata(std::int64_t size, std::string format, std::optional<PixelSize> resolution);
