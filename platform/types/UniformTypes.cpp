/*
 * Resolves a tag in two steps: the table turns it into a lower-case media type, then
 * identifierForMediaType spells that type out.
 */
#include "platform/types/UniformTypes.h"

#include "platform/foundation/AsciiText.h"

const UniformTypes& UniformTypes::current() {
    static const UniformTypes types(MediaTypeTable::load(kSystemMediaTypesFile));
    return types;
}

std::optional<std::string> UniformTypes::preferredIdentifier(TypeTagClass tagClass, std::string_view tag) const {
    auto mediaType = tagClass == TypeTagClass::mimeType ? table_.knownMediaType(tag) : table_.mediaTypeForExtension(tag);
    if (!mediaType) return std::nullopt;
    return identifierForMediaType(*mediaType);
}

std::string UniformTypes::identifierForMediaType(std::string_view mediaType) {
    std::string identifier = "org.iana.";
    // Lower-casing first means only "/" and other symbols reach the later branches:
    // "Application/Vnd.MS-Excel" gives "org.iana.application.vnd.ms-excel".
    for (char c : Ascii::lowerCased(mediaType)) {
        if (c == '/') identifier += '.';
        else if ((c >= 'a' && c <= 'z') || Ascii::isDigit(c) || c == '.' || c == '-') identifier += c;
        else identifier += '-';
    }
    return identifier;
}
