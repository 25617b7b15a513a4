#pragma once
// The platform's uniform type identifiers: the preferred identifier for a tag
// of a tag class (a MIME type, a file name extension), with no conformance
// constraint.
//
// The stand-in knows the types of the device's media-type table
// (MediaTypeTable) and nothing else: a tag the table does not list has no
// identifier. Identifiers are derived from the media type, so that the MIME
// type and every extension of one type give the same identifier:
//
//   "org.iana." + the media type in lower case, with "/" turned into "." and
//   every character other than a-z, 0-9, "." and "-" into "-"
//   ("application/pdf" -> "org.iana.application.pdf",
//    "image/svg+xml" -> "org.iana.image.svg-xml").
//
// This derivation is the part a device adapter replaces with the platform's
// own type lookup; callers treat the identifier as opaque text.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types/MediaTypeTable.h"

enum class TypeTagClass { mimeType, filenameExtension };

class UniformTypes {
public:
    explicit UniformTypes(MediaTypeTable table) : table_(std::move(table)) {}

    // The device's types: the system's table (kSystemMediaTypesFile), read on
    // first use; constant after that.
    static const UniformTypes& current();
    static constexpr const char* kSystemMediaTypesFile = "/etc/mime.types";

    // Nothing for a tag the table does not list (an extension is given without its dot).
    std::optional<std::string> preferredIdentifier(TypeTagClass tagClass, std::string_view tag) const;
    // The identifier of a media type of the table.
    static std::string identifierForMediaType(std::string_view mediaType);

private:
    const MediaTypeTable table_;
};
