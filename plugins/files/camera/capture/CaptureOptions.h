#pragma once
// The capture library's option records, decoded from JSON text as the
// library's decoder reads them: each key has one JSON type (a number that
// must be whole for whole numbers, a boolean, a text of a fixed set), a key
// left out or null takes its default, a required key must be there, and keys
// the record does not know are ignored. Anything else fails the decoding
// (OptionsDecodingError), and so does a value outside its range.

#include <optional>
#include <stdexcept>
#include <string>

class OptionsDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CaptureCameraDirection { rear, front };       // "rear", "front"
enum class GalleryMediaType { photo, video, all };        // "photo", "video", "all"

struct TakePhotoOptions {
    int quality = 90;                    // "quality": JPEG quality, 1 to 100
    std::optional<int> targetWidth;      // "targetWidth", "targetHeight": fit within, at least 1
    std::optional<int> targetHeight;
    bool correctOrientation = true;      // "correctOrientation": drawn upright
    bool allowEditing = false;           // "allowEditing"
    bool saveToGallery = false;          // "saveToGallery"
    bool includeMetadata = false;        // "includeMetadata": the result's "metadata"
    CaptureCameraDirection cameraDirection = CaptureCameraDirection::rear;  // "cameraDirection"
};

struct GalleryOptions {
    GalleryMediaType mediaType = GalleryMediaType::photo;  // "mediaType"
    bool allowMultipleSelection = false;                   // "allowMultipleSelection"
    int limit = 0;                                         // "limit": with multiple selection, 0 = any number
    bool includeMetadata = false;                          // "includeMetadata"
};

struct PhotoEditOptions {
    std::string uri;               // "uri" (required): the file URL of the photo to edit
    bool saveToGallery = false;    // "saveToGallery"
    bool includeMetadata = false;  // "includeMetadata"
};

struct RecordVideoOptions {
    std::optional<int> duration;   // "duration": the longest recording in seconds, at least 1
    bool saveToGallery = false;    // "saveToGallery"
    bool includeMetadata = false;  // "includeMetadata"
    CaptureCameraDirection cameraDirection = CaptureCameraDirection::rear;  // "cameraDirection"
};

struct PlayVideoOptions {
    std::string uri;  // "uri" (required): the file URL of the video
};

// Decoders, one per record. Throw OptionsDecodingError.
template <class Options>
Options decodeCaptureOptions(const std::string& json);
template <>
TakePhotoOptions decodeCaptureOptions<TakePhotoOptions>(const std::string& json);
template <>
GalleryOptions decodeCaptureOptions<GalleryOptions>(const std::string& json);
template <>
PhotoEditOptions decodeCaptureOptions<PhotoEditOptions>(const std::string& json);
template <>
RecordVideoOptions decodeCaptureOptions<RecordVideoOptions>(const std::string& json);
template <>
PlayVideoOptions decodeCaptureOptions<PlayVideoOptions>(const std::string& json);
