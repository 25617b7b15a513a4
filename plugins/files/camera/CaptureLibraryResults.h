#pragma once
// What the camera plugin needs of the capture library's answers: its errors
// (a numeric code, the error's place in the library's list, and a text) and
// its media results, which the plugin reads only through their JSON form.

#include <optional>
#include <string>

struct CaptureLibraryError {
    int code = 0;
    std::string localizedDescription;
};

class CaptureMediaResult {
public:
    virtual ~CaptureMediaResult() = default;
    // The record as JSON text, dates as ISO 8601 texts; nothing when it cannot be encoded.
    virtual std::optional<std::string> jsonEncoded() const = 0;
};

// The library's error for a media result that cannot be converted.
inline CaptureLibraryError mediaResultConversionError() {
    return {18, "The media result could not be converted"};
}
