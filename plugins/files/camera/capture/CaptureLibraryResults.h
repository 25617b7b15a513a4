#pragma once
// What the camera plugin reads of the capture library's media results: only
// their JSON form.

#include <optional>
#include <string>

class CaptureMediaResult {
public:
    virtual ~CaptureMediaResult() = default;
    // The record as JSON text, dates as ISO 8601 texts; nothing when it cannot be encoded.
    virtual std::optional<std::string> jsonEncoded() const = 0;
};
