#pragma once
// The capture library's media result: one photo or video it took, picked or
// edited, as it reports it to its delegate. Its JSON form:
//
//   {"type": "image" | "video",
//    "uri": file URL text (a file in the temporary folder; empty for an
//           edited image that only travels inline),
//    "thumbnail": Base64 JPEG (a small preview, or the edited image itself
//                 when there is no file),
//    "saved": whether it went to the gallery,
//    "metadata": {"size": bytes, "format": "jpeg" | "png" | file extension,
//                 "resolution": "WxH" (images), "creationDate": ISO 8601,
//                 "duration": seconds (videos, when known)}   (only when asked)}

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "plugins/files/camera/capture/CaptureLibraryResults.h"

enum class CaptureMediaType { image, video };

struct MediaMetadata {
    std::int64_t size = 0;
    std::string format;
    std::optional<std::string> resolution;
    std::chrono::system_clock::time_point creationDate;
    std::optional<double> duration;
};

struct MediaResult final : CaptureMediaResult {
    CaptureMediaType type = CaptureMediaType::image;
    std::optional<std::string> uri;
    std::optional<std::string> thumbnail;
    bool saved = false;
    std::optional<MediaMetadata> metadata;

    std::optional<std::string> jsonEncoded() const override;
};
