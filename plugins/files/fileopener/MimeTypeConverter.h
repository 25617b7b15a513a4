#pragma once
// The uniform type identifier of a file, from its MIME type or from its file
// name extension: the platform's preferred identifier for that tag class,
// with no conformance constraint (UniformTypes). Nothing when the device
// knows no such type.

#include <optional>
#include <string>
#include <string_view>

struct MimeTypeConverter {
    std::optional<std::string> uniformTypeForMimeType(std::string_view mimeType) const;
    // The extension without its dot ("pdf").
    std::optional<std::string> uniformTypeForExtension(std::string_view extension) const;
};
