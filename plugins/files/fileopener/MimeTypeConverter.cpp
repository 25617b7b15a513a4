/*
 * Both lookups ask the current platform type registry, differing only in the tag class. A tag the
 * device does not know yields nothing.
 */
#include "plugins/files/fileopener/MimeTypeConverter.h"

#include "platform/types/UniformTypes.h"

std::optional<std::string> MimeTypeConverter::uniformTypeForMimeType(std::string_view mimeType) const {
    return UniformTypes::current().preferredIdentifier(TypeTagClass::mimeType, mimeType);
}

std::optional<std::string> MimeTypeConverter::uniformTypeForExtension(std::string_view extension) const {
    return UniformTypes::current().preferredIdentifier(TypeTagClass::filenameExtension, extension);
}
