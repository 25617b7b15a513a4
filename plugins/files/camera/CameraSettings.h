#pragma once
// The settings of one photo flow of the camera plugin and the option
// enumerations it reads. A raw text names a case by exact, case-sensitive
// comparison ("camera" names no source; "CAMERA" does).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/PresentationController.h"

enum class CameraSource { prompt, camera, photos };
enum class CameraDirection { rear, front };
enum class CameraResultType { base64, uri, dataURL };
enum class CameraPermissionType { camera, photos };

// Every case of each enumeration in order, with its raw text.
template <class Enumeration>
struct RawTexts;
template <>
struct RawTexts<CameraSource> {
    static constexpr std::array<std::pair<CameraSource, std::string_view>, 3> cases{
        {{CameraSource::prompt, "PROMPT"}, {CameraSource::camera, "CAMERA"}, {CameraSource::photos, "PHOTOS"}}};
};
template <>
struct RawTexts<CameraDirection> {
    static constexpr std::array<std::pair<CameraDirection, std::string_view>, 2> cases{
        {{CameraDirection::rear, "REAR"}, {CameraDirection::front, "FRONT"}}};
};
template <>
struct RawTexts<CameraResultType> {
    static constexpr std::array<std::pair<CameraResultType, std::string_view>, 3> cases{
        {{CameraResultType::base64, "base64"}, {CameraResultType::uri, "uri"}, {CameraResultType::dataURL, "dataUrl"}}};
};
template <>
struct RawTexts<CameraPermissionType> {
    static constexpr std::array<std::pair<CameraPermissionType, std::string_view>, 2> cases{
        {{CameraPermissionType::camera, "camera"}, {CameraPermissionType::photos, "photos"}}};
};

template <class Enumeration>
constexpr std::string_view rawValue(Enumeration value) {
    for (const auto& [which, text] : RawTexts<Enumeration>::cases)
        if (which == value) return text;
    return {};
}

// The case whose raw text is exactly `text`; nothing for any other text.
template <class Enumeration>
constexpr std::optional<Enumeration> fromRawValue(std::string_view text) {
    for (const auto& [which, raw] : RawTexts<Enumeration>::cases)
        if (raw == text) return which;
    return std::nullopt;
}

// Every permission, in order: camera, photos.
inline constexpr std::array<CameraPermissionType, 2> allCameraPermissionTypes{CameraPermissionType::camera,
                                                                              CameraPermissionType::photos};

struct CameraPromptText {
    std::string title = "Photo";
    std::string photoAction = "From Photos";
    std::string cameraAction = "Take Picture";
    std::string cancelAction = "Cancel";

    bool operator==(const CameraPromptText&) const = default;
};

struct CameraSettings {
    CameraSource source = CameraSource::prompt;
    CameraDirection direction = CameraDirection::rear;
    CameraResultType resultType = CameraResultType::base64;
    CameraPromptText userPromptText;
    double jpegQuality = 1.0;  // 0 to 1
    double width = 0;          // 0: no limit
    double height = 0;         // 0: no limit
    bool allowEditing = false;
    bool shouldResize = false;
    bool shouldCorrectOrientation = true;
    bool saveToGallery = false;
    ModalPresentationStyle presentationStyle = ModalPresentationStyle::fullScreen;

    bool operator==(const CameraSettings&) const = default;
};
