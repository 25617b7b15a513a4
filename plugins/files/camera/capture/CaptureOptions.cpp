/*
 * Decodes each capture option record from JSON through JsonRecordReader, starting from the
 * struct's defaults and overriding only what the text supplies. Each field names its key, its
 * range and, for choices, the accepted texts, so the limits a record enforces are set here.
 */
#include "plugins/files/camera/capture/CaptureOptions.h"

#include <limits>

#include "plugins/files/camera/capture/JsonRecordReader.h"

namespace {

// Stands in as the open upper bound for whole numbers.
constexpr int kLargest = std::numeric_limits<int>::max();

// The only texts cameraDirection accepts.
constexpr std::array<std::pair<std::string_view, CaptureCameraDirection>, 2> kDirections{
    {{"rear", CaptureCameraDirection::rear}, {"front", CaptureCameraDirection::front}}};
constexpr std::array<std::pair<std::string_view, GalleryMediaType>, 3> kMediaTypes{
    {{"photo", GalleryMediaType::photo}, {"video", GalleryMediaType::video}, {"all", GalleryMediaType::all}}};

}  // namespace

template <>
TakePhotoOptions decodeCaptureOptions<TakePhotoOptions>(const std::string& json) {
    const JsonRecordReader reader(json);
    TakePhotoOptions options;
    // quality must fall between 1 and 100; when it is left out, the default 90 stays.
    options.quality = reader.wholeNumber("quality", 1, 100).value_or(options.quality);
    // Target sides have no default: left out, they stay empty and the picture keeps its size
    // unless correctOrientation redraws it.
    options.targetWidth = reader.wholeNumber("targetWidth", 1, kLargest);
    options.targetHeight = reader.wholeNumber("targetHeight", 1, kLargest);
    options.correctOrientation = reader.flag("correctOrientation", options.correctOrientation);
    options.allowEditing = reader.flag("allowEditing", options.allowEditing);
    options.saveToGallery = reader.flag("saveToGallery", options.saveToGallery);
    options.includeMetadata = reader.flag("includeMetadata", options.includeMetadata);
    options.cameraDirection = reader.choice("cameraDirection", kDirections, options.cameraDirection);
    return options;
}

template <>
GalleryOptions decodeCaptureOptions<GalleryOptions>(const std::string& json) {
    const JsonRecordReader reader(json);
    GalleryOptions options;
    options.mediaType = reader.choice("mediaType", kMediaTypes, options.mediaType);
    options.allowMultipleSelection = reader.flag("allowMultipleSelection", options.allowMultipleSelection);
    // The lower bound is 0 because a limit of 0 means any number of picked items.
    options.limit = reader.wholeNumber("limit", 0, kLargest).value_or(options.limit);
    options.includeMetadata = reader.flag("includeMetadata", options.includeMetadata);
    return options;
}

template <>
PhotoEditOptions decodeCaptureOptions<PhotoEditOptions>(const std::string& json) {
    const JsonRecordReader reader(json);
    PhotoEditOptions options;
    // uri has no default and is required, so a record without it fails to decode.
    options.uri = reader.requiredText("uri");
    options.saveToGallery = reader.flag("saveToGallery", options.saveToGallery);
    options.includeMetadata = reader.flag("includeMetadata", options.includeMetadata);
    return options;
}

template <>
RecordVideoOptions decodeCaptureOptions<RecordVideoOptions>(const std::string& json) {
    const JsonRecordReader reader(json);
    RecordVideoOptions options;
    // An absent duration stays empty, which leaves the recording length to the picker.
    options.duration = reader.wholeNumber("duration", 1, kLargest);
    options.saveToGallery = reader.flag("saveToGallery", options.saveToGallery);
    options.includeMetadata = reader.flag("includeMetadata", options.includeMetadata);
    options.cameraDirection = reader.choice("cameraDirection", kDirections, options.cameraDirection);
    return options;
}

template <>
PlayVideoOptions decodeCaptureOptions<PlayVideoOptions>(const std::string& json) {
    const JsonRecordReader reader(json);
    // The record has a single field, so it is built directly from the required uri.
    return {reader.requiredText("uri")};
}
